// SPDX-License-Identifier: GPL-3.0-or-later
// Cost per stereo frame of the macro chain's drive, lo-fi, filter, delay and speaker effects against
// plain framework references in the same run, and the aliasing of the distortion stages and the bit
// crusher. The whole chain through its handler is the processor's benchmark. Prints figures;
// asserts nothing.

#include "Dsp/Algos/DistortionStages.h"
#include "Dsp/Effects/VelmoBitCrusher.h"
#include "Dsp/Effects/VelmoDelay.h"
#include "Dsp/Effects/VelmoFilter.h"
#include "Dsp/Effects/VelmoSaturation.h"
#include "Dsp/Effects/VelmoSpeaker.h"
#include "Resources/EmbeddedResources.h"
#include "EffectTiming.h"
#include "SpurMeasurement.h"

#include <juce_dsp/juce_dsp.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
// Without the valgrind header the dumps expand to nothing, so the benchmarks below need no
// conditions of their own.
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

using namespace EffectTiming;

namespace
{
// Measures a bare tanh shaper first, then the saturation at two settings on the same material, so
// that the rows can be read as multiples of a known cost rather than as figures of this machine
// alone.
void benchSaturation(const juce::AudioBuffer<float>& material)
{
    std::printf("Saturation\n");
    // The function type is a plain pointer, to which a lambda without captures converts. The same
    // type and curve stand in waveShaperReference, which must stay equal to this one for the two
    // parts to be comparable.
    juce::dsp::WaveShaper<float, float (*)(float)> shaper{[](float x) { return std::tanh(x); }};
    shaper.prepare(spec(2));
    const double reference =
        measure(material,
                [&shaper](float* const* channels, int numSamples)
                {
                    // The block only wraps the channel pointers, so the shaper works in place and
                    // no copy is added to the reference's cost.
                    juce::dsp::AudioBlock<float> block(channels, 2, static_cast<size_t>(numSamples));
                    shaper.process(juce::dsp::ProcessContextReplacing<float>(block));
                });
    printReference("reference: juce::dsp::WaveShaper with std::tanh", reference);

    struct Setting
    {
        const char* name;
        float drive;
        float blend;
        double goal;
    };
    // Under callgrind each setting's row gets a profile part of its own.
    CALLGRIND_DUMP_STATS_AT("before the saturation rows");
    for (const auto& s : {Setting{"tube, drive 0, blend 0 (chain start)", 0.0f, 0.0f, 4.0},
                          Setting{"tube, drive 80, blend 33 (Drive and Slap Delay at top)", 80.0f, 33.0f, 4.0}})
    {
        // A new effect for each row, so no filter state, ramp or setting carries over from the row
        // before.
        VelmoSaturation saturation;
        saturation.prepare(k_rate, 2, k_block);
        saturation.setMix(100.0);
        saturation.setType(1);
        saturation.setDrive(s.drive);
        saturation.setBlend(s.blend);
        saturation.setCrushRate(20.0f);
        saturation.setDynamics(0.0f);
        saturation.setTone(40.0f);
        printLine(s.name, measure(material, effectProcess(saturation)), reference, s.goal);
        // A dump also sets callgrind's counters back to zero, so this part holds the row's
        // construction, setup and runs. The dump ahead of the loop takes the reference's cost out
        // of the first row in the same way.
        CALLGRIND_DUMP_STATS_AT(s.name);
    }
}

// The reference comes in as an argument because benchSaturation keeps its own to itself, and this
// part can be asked for alone.
void benchStages(const juce::AudioBuffer<float>& material, double reference)
{
    std::printf("Distortion stages alone at drive 100 (against the same WaveShaper reference)\n");
    // The generic parameter lets one lambda serve four different stage types, so they share the
    // same preparation, drive and material.
    const auto run = [&](const char* name, auto& stage)
    {
        stage.prepare(k_rate, 2, k_block);
        stage.setDrive(100.0);
        printLine(name, measure(material, effectProcess(stage)), reference, 0.0);
    };
    Tolvane::Algos::Tape tape;
    Tolvane::Algos::Tube tube;
    Tolvane::Algos::FuzzPedal fuzz;
    Tolvane::Algos::Rectify rectify;
    run("Tape", tape);
    run("Tube", tube);
    run("FuzzPedal", fuzz);
    run("Rectify", rectify);
}

// Measures the shaper of benchSaturation again, for a run in which that part may not have been
// asked for.
double waveShaperReference(const juce::AudioBuffer<float>& material)
{
    juce::dsp::WaveShaper<float, float (*)(float)> shaper{[](float x) { return std::tanh(x); }};
    shaper.prepare(spec(2));
    return measure(material,
                   [&shaper](float* const* channels, int numSamples)
                   {
                       juce::dsp::AudioBlock<float> block(channels, 2, static_cast<size_t>(numSamples));
                       shaper.process(juce::dsp::ProcessContextReplacing<float>(block));
                   });
}

using IirFilter = juce::dsp::IIR::Filter<float>;

// Filters per channel, run on each channel's samples in turn.
double measureIir(const juce::AudioBuffer<float>& material, std::vector<std::vector<IirFilter>>& perChannel)
{
    return measure(material,
                   [&perChannel](float* const* channels, int numSamples)
                   {
                       // The filters are in series, each taking the whole block before the next
                       // one starts. As each has its own state and none feeds back into an earlier
                       // one, the samples equal those of running the full chain sample by sample.
                       for (size_t channel = 0; channel < 2; ++channel)
                           for (auto& filter : perChannel[channel])
                               for (int i = 0; i < numSamples; ++i)
                                   channels[channel][i] = filter.processSample(channels[channel][i]);
                   });
}

// Builds the same series of filters for both channels. The state is separate per filter, but the
// coefficient objects are shared through their reference-counted pointers, so altering a design
// afterwards would alter it in both channels.
std::vector<std::vector<IirFilter>> iirChain(const std::vector<juce::dsp::IIR::Coefficients<float>::Ptr>& designs)
{
    std::vector<std::vector<IirFilter>> perChannel(2);
    for (auto& chain : perChannel)
        for (const auto& design : designs)
        {
            chain.emplace_back(design);
            // An IIR::Filter handles a single channel, hence the one-channel spec and the outer
            // vector with an entry per channel.
            chain.back().prepare(spec(1));
        }
    return perChannel;
}

// Compares the filter effect with a fixed cascade of standard second-order sections, which has
// neither an envelope nor parameters that move.
void benchFilter(const juce::AudioBuffer<float>& material)
{
    std::printf("Filter\n");
    const auto lowPass = juce::dsp::IIR::Coefficients<float>::makeLowPass(k_rate, 2900.0f, 0.84f);
    // The same design four times gives eight filters over the two channels. Their shared cutoff is
    // that of the second and third rows.
    auto stages = iirChain({lowPass, lowPass, lowPass, lowPass});
    const double reference = measureIir(material, stages);
    printReference("reference: four juce::dsp::IIR::Filter stages per channel", reference);

    struct Setting
    {
        const char* name;
        int slope;
        float cutoff;
        float amount;
    };
    // The first two rows differ in cutoff alone. The third changes slope and envelope amount
    // together, so its extra cost cannot be put down to either one.
    for (const auto& s : {Setting{"low-pass, slope 0, 20 kHz (chain start)", 0, 20000.0f, 0.0f},
                          Setting{"low-pass, slope 0, 2900 Hz (Lo-Fi at top)", 0, 2900.0f, 0.0f},
                          Setting{"low-pass, slope 3, envelope on", 3, 2900.0f, 50.0f}})
    {
        VelmoFilter filter;
        filter.prepare(k_rate, 2, k_block);
        filter.setType(1);
        filter.setResonance(0.7f);
        filter.setSlope(s.slope);
        filter.setEnvelopeAttack(1.0f);
        filter.setEnvelopeRelease(100.0f);
        filter.setEnvelopeSensitivity(-30.0f);
        filter.setEnvelopeAmount(s.amount);
        filter.setCutoff(s.cutoff, true);
        printLine(s.name, measure(material, effectProcess(filter)), reference, 1.5);
    }
}

// Sets the delay effect against a minimal feedback loop for each channel: an interpolated delay
// line whose output is filtered, returned as the wet signal and fed back.
void benchDelay(const juce::AudioBuffer<float>& material)
{
    std::printf("Delay\n");
    std::vector<juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Thiran>> lines(2);
    for (auto& line : lines)
    {
        // At 48 kHz this is 768000 samples, well above the 36000 read below. The maximum must
        // cover the longest read, and its size also decides how much memory the line spans.
        line.setMaximumDelayInSamples(static_cast<int>(16.0 * k_rate));
        line.prepare(spec(1));
    }
    auto filters = iirChain({juce::dsp::IIR::Coefficients<float>::makeHighPass(k_rate, 20.0f),
                             juce::dsp::IIR::Coefficients<float>::makeLowPass(k_rate, 12000.0f)});
    const double reference = measure(material,
                                     [&](float* const* channels, int numSamples)
                                     {
                                         for (size_t channel = 0; channel < 2; ++channel)
                                             for (int i = 0; i < numSamples; ++i)
                                             {
                                                 // The read comes before the write because the new
                                                 // input depends on what leaves the line. At 48 kHz,
                                                 // 36000 samples are 0.75 s.
                                                 float y = lines[channel].popSample(0, 36000.0f);
                                                 y = filters[channel][0].processSample(y);
                                                 y = filters[channel][1].processSample(y);
                                                 // The filtered output goes back in, so every repeat
                                                 // is filtered once more. Leaving the filters' effect
                                                 // aside, an impulse of 1 comes out as 1, then 0.6,
                                                 // then 0.36.
                                                 lines[channel].pushSample(0, channels[channel][i] + 0.6f * y);
                                                 // Only the delayed signal is kept, as in the
                                                 // effect's rows with their mix of 100.
                                                 channels[channel][i] = y;
                                             }
                                     });
    printReference("reference: DelayLine pop/push and two IIR::Filters per channel", reference);

    struct Setting
    {
        const char* name;
        int routing;
        int division;
        float feedback;
    };
    // The second and third rows differ in division alone and the last two in routing alone, so
    // those pairs show what each choice costs.
    for (const auto& s : {Setting{"synced 3/4, feedback 29.7, stereo (chain start)", 0, 14, 29.7f},
                          Setting{"synced 1/16, feedback 60, stereo (Multi Delay at top)", 0, 4, 60.0f},
                          Setting{"synced 3/4, feedback 60, stereo", 0, 14, 60.0f},
                          Setting{"synced 3/4, feedback 60, ping-pong", 1, 14, 60.0f}})
    {
        VelmoDelay delay;
        delay.prepare(k_rate, 2, k_block);
        delay.setMix(100.0);
        delay.setType(s.routing);
        delay.setTempoSync(true);
        // The division is set once for each value of the flag, so neither keeps its default.
        delay.setSyncDivision(s.division, true);
        delay.setSyncDivision(s.division, false);
        delay.setFeedback(s.feedback);
        delay.setLowCut(20.0f);
        delay.setHighCut(12000.0f);
        delay.setDuck(0.0f);
        // No host runs here to report a tempo, so a position with only a tempo is made up for the
        // synced times. At 120 BPM a quarter note lasts 0.5 s.
        juce::AudioPlayHead::PositionInfo position;
        position.setBpm(120.0);
        delay.setPositionInfo(position);
        printLine(s.name, measure(material, effectProcess(delay)), reference, 1.5);
    }
}

// The crusher as the chain leaves it with Lo-Fi at x %: from the host rate, where it holds
// nothing back, down to the chain's lowest rate (its handler's k_lowestCrushRate, 6.8 kHz).
void setLoFi(VelmoBitCrusher& crusher, float loFi, float codec)
{
    constexpr float lowestCrushRate = 6800.0f;
    const auto top = static_cast<float>(k_rate);
    // Keeps the sweep from turning upwards: at a host rate below 6.8 kHz the lowest rate becomes
    // the host rate, and the power below then gives 1 throughout.
    const float lowest = std::min(lowestCrushRate, top);
    crusher.setMix(100.0);
    // A straight line from 100 at Lo-Fi 0 through 77.5 at 50 down to 55 at 100.
    crusher.setBitDepth((100.0f - loFi) / 100.0f * 45.0f + 55.0f);
    // Geometric, so equal steps of the macro lower the rate by equal ratios. At 48 kHz, Lo-Fi 0
    // gives 48000 Hz, 50 about 18070 Hz and 100 gives 6800 Hz.
    crusher.setTargetSampleRate(top * std::pow(lowest / top, loFi / 100.0f));
    crusher.setCodecAmount(codec);
    crusher.setDynamics(9.1f);
    crusher.setTone(56.4f);
}

// Takes only a pair of shelves as the reference, so what the rows cost beyond it is the crushing,
// the codec and the other stages.
void benchBitCrusher(const juce::AudioBuffer<float>& material)
{
    std::printf("Bit crusher\n");
    // The gains are factors, not dB: 1.2 is about +1.6 dB above 750 Hz and 0.83 about -1.6 dB
    // below it, which makes a gentle tilt.
    auto shelves = iirChain({juce::dsp::IIR::Coefficients<float>::makeHighShelf(k_rate, 750.0f, 0.33f, 1.2f),
                             juce::dsp::IIR::Coefficients<float>::makeLowShelf(k_rate, 750.0f, 0.33f, 0.83f)});
    const double reference = measureIir(material, shelves);
    printReference("reference: its two shelves as IIR::Filters per channel", reference);
    // Under callgrind each setting's row gets a profile part of its own, as the saturation's.
    CALLGRIND_DUMP_STATS_AT("before the crusher rows");
    struct Setting
    {
        const char* name;
        float loFi;
        float codec;
    };
    // The rows cover the four pairings of Lo-Fi and codec at their ends, so the cost of either can
    // be read with the other held still.
    for (const auto& s :
         {Setting{"Lo-Fi 0, codec 0 (chain start)", 0.0f, 0.0f}, Setting{"Lo-Fi 0, codec 100", 0.0f, 100.0f},
          Setting{"Lo-Fi 100, codec 0", 100.0f, 0.0f}, Setting{"Lo-Fi 100, codec 100", 100.0f, 100.0f}})
    {
        VelmoBitCrusher crusher;
        crusher.prepare(k_rate, 2, k_block);
        setLoFi(crusher, s.loFi, s.codec);
        printLine(s.name, measure(material, effectProcess(crusher)), reference, 5.0);
        CALLGRIND_DUMP_STATS_AT(s.name);
    }
}

// Processes silence until the speaker's engines hold their responses.
bool waitForResponses(VelmoSpeaker& speaker, int blockSize)
{
    juce::AudioBuffer<float> silence(2, blockSize);
    // Bounded so that a response that fails to arrive cannot hang the run: with a sleep of 1 ms,
    // 10000 attempts last at least ten seconds.
    for (int attempt = 0; attempt < 10000 && !speaker.getIRMixer().holdsResponses(); ++attempt)
    {
        // The speaker processes in place, so without clearing, its last output would become the
        // next input.
        silence.clear();
        speaker.process(silence.getArrayOfWritePointers(), 2, blockSize);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Asked again because the loop ends both on success and on running out of attempts.
    return speaker.getIRMixer().holdsResponses();
}

// Runs types 0 to 2 at two block sizes, each against two bare convolutions of the same responses,
// then type 3 against plain filters. The block size matters here because a convolution's cost per
// sample depends on it.
void benchSpeaker(const juce::AudioBuffer<float>& material)
{
    using juce::dsp::Convolution;
    // VELMO_BENCH_SPEAKER_ONLY="type,block" runs that one case and its reference alone, for callgrind.
    int onlyType = -1;
    int onlyBlock = -1;
    // "1,128" runs type 1 in blocks of 128. Text that does not begin with a number leaves the type
    // at -1, which counts as no filter, while a type without a block size matches neither size and
    // runs nothing.
    if (const char* only = std::getenv("VELMO_BENCH_SPEAKER_ONLY"))
        std::sscanf(only, "%d,%d", &onlyType, &onlyBlock);
    const bool filtered = onlyType >= 0;
    for (const int blockSize : {128, 1024})
    {
        if (filtered && blockSize != onlyBlock)
            continue;
        std::printf("Speaker, blocks of %d (the rooms' filters in %s-lane steps)\n", blockSize,
                    MicMixer::Room::wideLanesAvailable() ? "four" : "two");
        const juce::dsp::ProcessSpec blockSpec{k_rate, static_cast<juce::uint32>(blockSize), 2};
        for (const int type : {0, 1, 2})
        {
            if (filtered && type != onlyType)
                continue;
            // Two bare engines holding the same responses, each on its own copy of the block.
            std::array<Convolution, 2> engines;
            for (int index = 0; index < 2; ++index)
            {
                const auto& response = Velmo::Resources::impulseResponse(type, index);
                // Loading comes before prepare, which takes a pending response over, so the first
                // measured block is already convolved with it. The 4096 asks for a response of
                // that many samples.
                engines[static_cast<std::size_t>(index)].loadImpulseResponse(
                    response.data(), response.size(), Convolution::Stereo::yes, Convolution::Trim::yes, 4096,
                    Convolution::Normalise::yes);
                engines[static_cast<std::size_t>(index)].prepare(blockSpec);
            }
            juce::AudioBuffer<float> copyA(2, blockSize);
            juce::AudioBuffer<float> copyB(2, blockSize);
            const double reference = measure(
                material,
                [&](float* const* channels, int numSamples)
                {
                    // Both engines need the untouched input, but each overwrites its block, so the
                    // input is copied for each. These copies count towards the reference.
                    for (auto* copy : {&copyA, &copyB})
                    {
                        // The last flag reuses the existing memory, so a shorter block allocates
                        // nothing while the buffer still reports exactly numSamples. The blocks
                        // made from it below take their length from there.
                        copy->setSize(2, numSamples, false, false, true);
                        for (int channel = 0; channel < 2; ++channel)
                            copy->copyFrom(channel, 0, channels[channel], numSamples);
                    }
                    juce::dsp::AudioBlock<float> blockA(copyA);
                    juce::dsp::AudioBlock<float> blockB(copyB);
                    engines[0].process(juce::dsp::ProcessContextReplacing<float>(blockA));
                    engines[1].process(juce::dsp::ProcessContextReplacing<float>(blockB));
                    for (int channel = 0; channel < 2; ++channel)
                    {
                        // The first result replaces the input and the second is added, giving the
                        // plain sum of the two engines.
                        juce::FloatVectorOperations::copy(channels[channel], copyA.getReadPointer(channel), numSamples);
                        juce::FloatVectorOperations::add(channels[channel], copyB.getReadPointer(channel), numSamples);
                    }
                },
                blockSize);
            const auto referenceName = "reference: two bare juce::dsp::Convolution, type " + std::to_string(type);
            printReference(referenceName.c_str(), reference);

            VelmoSpeaker speaker;
            speaker.setMix(100.0);
            speaker.setType(type);
            speaker.setMicBlend(50.0f);
            speaker.setRoom(50.0f);
            speaker.setAge(50.0f);
            speaker.setTone(0.0f);
            speaker.setCrossover(20.0f);
            speaker.prepare(k_rate, 2, blockSize);
            // Measuring earlier would time a speaker that does not convolve yet. Running out of
            // time only prints a message, and the row that follows it is then not comparable with
            // the reference.
            if (!waitForResponses(speaker, blockSize))
                std::printf("  the responses did not arrive\n");
            const auto name = "type " + std::to_string(type) + ", blend 50, room 50, age 50";
            printLine(name.c_str(), measure(material, effectProcess(speaker), blockSize), reference, 1.3);
        }

        // The remaining case has type 3, which a filtered run leaves out, so that its profile
        // holds the chosen case and its reference only.
        if (filtered)
            continue;
        // The Lo-Fi macro's top: no responses, mix 100, age 100, room 0.
        Tolvane::Algos::ToneFilter tone;
        tone.prepare(k_rate, 2, blockSize);
        std::array<StereoBiquad, 2> band;
        // Type and frequency are set before prepare because that is where StereoBiquad designs its
        // coefficients; set afterwards, they would need a call to update. Together the two filters
        // pass about 216 Hz to 8.1 kHz.
        band[0].type = BiquadType::LowPass;
        band[0].frequency = 8100.0;
        band[1].type = BiquadType::HighPass;
        band[1].frequency = 216.0;
        for (auto& filter : band)
            filter.prepare(k_rate);
        const double reference = measure(
            material,
            [&](float* const* channels, int numSamples)
            {
                tone.process(channels, 2, numSamples);
                for (int i = 0; i < numSamples; ++i)
                {
                    // StereoBiquad works in double on one frame at a time, so the conversions both
                    // ways are part of the reference's cost.
                    double left = static_cast<double>(channels[0][i]);
                    double right = static_cast<double>(channels[1][i]);
                    band[0].processStereo(left, right);
                    band[1].processStereo(left, right);
                    channels[0][i] = static_cast<float>(left);
                    channels[1][i] = static_cast<float>(right);
                }
            },
            blockSize);
        printReference("reference: ToneFilter and two StereoBiquads", reference);

        // No wait for responses here, since this case uses none.
        VelmoSpeaker speaker;
        speaker.prepare(k_rate, 2, blockSize);
        speaker.setMix(100.0);
        speaker.setType(3);
        speaker.setMicBlend(0.0f);
        speaker.setRoom(0.0f);
        speaker.setAge(100.0f);
        speaker.setTone(0.0f);
        speaker.setCrossover(20.0f);
        printLine("type 3, mix 100, age 100, room 0 (Lo-Fi at top)",
                  measure(material, effectProcess(speaker), blockSize), reference, 3.0);
    }
}

// A -6 dBFS 5 kHz sine through a processor; the strongest component off the harmonic series.
template <typename Effect>
void printAliasing(const char* name, Effect& effect)
{
    // 131072 samples, about 2.7 s at 48 kHz. The loop below hands over whole blocks only, so the
    // length must stay a multiple of k_block; blocks of 128 make 1024 calls.
    const int length = 1 << 17;
    // The phase step per sample in radians, about 0.654 at 48 kHz. It is kept in double so that
    // the phase stays exact over the whole length and the test tone adds no spurs of its own.
    const double w = 2.0 * std::numbers::pi * 5000.0 / k_rate;
    juce::AudioBuffer<float> buffer(2, length);
    for (int n = 0; n < length; ++n)
        for (int channel = 0; channel < 2; ++channel)
            buffer.setSample(channel, n, 0.5f * static_cast<float>(std::sin(w * n)));
    for (int offset = 0; offset < length; offset += k_block)
    {
        float* channels[] = {buffer.getWritePointer(0) + offset, buffer.getWritePointer(1) + offset};
        effect.process(channels, 2, k_block);
    }
    // The left channel is enough, since both were given the same sine.
    const std::vector<float> output(buffer.getReadPointer(0), buffer.getReadPointer(0) + length);
    // Harmonics above half the rate fold back off the series: at 48 kHz the fifth, 25 kHz, lands
    // at 23 kHz and the seventh, 35 kHz, at 13 kHz. Neither is a multiple of 5 kHz, so they show
    // up as spurs, while the third at 15 kHz does not.
    const auto reading = DspTesting::readSpurs(output, 5000.0, k_rate);
    std::printf("  %-30s strongest non-harmonic %7.1f dB re the fundamental (at %6.0f Hz)\n", name,
                reading.strongestSpurDb, reading.spurFrequency);
}

void aliasing()
{
    std::printf("Aliasing: -6 dBFS 5 kHz sine at 48 kHz, no oversampling\n");
    for (const double drive : {80.0, 100.0})
    {
        const auto label = [drive](const char* stage)
        { return std::string(stage) + " at drive " + std::to_string(static_cast<int>(drive)); };
        // Built anew for each drive, so the run at 100 does not start from the state left by the
        // run at 80.
        Tolvane::Algos::Tape tape;
        Tolvane::Algos::Tube tube;
        Tolvane::Algos::FuzzPedal fuzz;
        Tolvane::Algos::Rectify rectify;
        const auto run = [&](const std::string& name, auto& stage)
        {
            stage.prepare(k_rate, 2, k_block);
            stage.setDrive(drive);
            printAliasing(name.c_str(), stage);
        };
        run(label("Tape"), tape);
        run(label("Tube"), tube);
        run(label("FuzzPedal"), fuzz);
        run(label("Rectify"), rectify);
    }
    for (const float loFi : {0.0f, 100.0f})
    {
        VelmoBitCrusher crusher;
        crusher.prepare(k_rate, 2, k_block);
        // With the codec at 0, the two readings differ through bit depth and target rate alone.
        setLoFi(crusher, loFi, 0.0f);
        printAliasing(loFi == 0.0f ? "Bit crusher at Lo-Fi 0" : "Bit crusher at Lo-Fi 100", crusher);
    }
}
} // namespace

// Arguments name the parts to run ("saturation", "stages", "filter", "delay", "crusher", "speaker",
// "aliasing"); none runs them all.
int main(int argc, char** argv)
{
    // A name must match exactly. An unknown one matches no part, so the program then prints its
    // heading and ends.
    const auto wanted = [argc, argv](const char* part)
    {
        return argc < 2 ||
               std::any_of(argv + 1, argv + argc, [part](const char* arg) { return std::strcmp(arg, part) == 0; });
    };
    // One signal serves all the timed parts, which take it by const reference, so their rows rest
    // on the same input. The aliasing part makes its own sine instead.
    const auto material = makeMaterial();
    std::printf("Cost per stereo frame at 48 kHz in blocks of 128, the speaker also in blocks of 1024 (best of %d runs "
                "over %.2f s)\n",
                k_runs, k_frames / k_rate);
    if (wanted("saturation"))
        benchSaturation(material);
    // The reference is an argument of the call, so it is measured only when this part is wanted.
    if (wanted("stages"))
        benchStages(material, waveShaperReference(material));
    if (wanted("filter"))
        benchFilter(material);
    if (wanted("delay"))
        benchDelay(material);
    if (wanted("crusher"))
        benchBitCrusher(material);
    if (wanted("speaker"))
        benchSpeaker(material);
    if (wanted("aliasing"))
        aliasing();
    return 0;
}
