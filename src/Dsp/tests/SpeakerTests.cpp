// SPDX-License-Identifier: GPL-3.0-or-later
#include "AllocationCounter.h"
#include "Dsp/Algos/AgeFilter.h"
#include "Dsp/Algos/Biquad.h"
#include "Dsp/Algos/IRMixer.h"
#include "Dsp/Algos/MicMixer.h"
#include "Dsp/Effects/VelmoSpeaker.h"
#include "Resources/EmbeddedResources.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <utility>
#include <vector>

using namespace DspTesting;

namespace
{
constexpr int k_speakerBlock = 256;

// Stereo noise at -20 dBFS peak, different on each side.
juce::AudioBuffer<float> noise(int length, int seed = 3)
{
    juce::AudioBuffer<float> buffer(2, length);
    // One generator fills the left side and then goes on into the right, which makes the sides
    // differ. The same seed gives the same buffer again, so tests can build matching inputs and
    // pick another seed for fresh sound.
    juce::Random random(seed);
    for (int channel = 0; channel < 2; ++channel)
        for (int n = 0; n < length; ++n)
            buffer.setSample(channel, n, 0.1f * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

// Runs a whole buffer through an effect in blocks, in place.
template <typename Effect>
void render(Effect& effect, juce::AudioBuffer<float>& audio, int blockSize = k_speakerBlock)
{
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        // The last block is shorter when the buffer is not a whole number of blocks. Two channels
        // are taken for granted, so callers must pass stereo buffers.
        const int length = std::min(blockSize, audio.getNumSamples() - start);
        float* channels[] = {audio.getWritePointer(0) + start, audio.getWritePointer(1) + start};
        effect.process(channels, 2, length);
    }
}

// Feeds silence until the mixer holds its responses; the loader thread builds them meanwhile.
template <typename Effect>
bool waitForResponses(Effect& effect, const IRMixer& mixer)
{
    juce::AudioBuffer<float> silence(2, k_speakerBlock);
    // At most 5000 rounds with a sleep of a millisecond each, so a load that never finishes ends
    // in a false result after some seconds and not in a hang.
    for (int attempt = 0; attempt < 5000 && !mixer.holdsResponses(); ++attempt)
    {
        // render works in place, so the buffer holds the effect's output after a round and must be
        // cleared to be silence again.
        silence.clear();
        render(effect, silence);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The engines' own crossfade and the fade to the convolved sound.
    juce::AudioBuffer<float> settle(2, static_cast<int>(k_testRate * 0.2));
    settle.clear();
    render(effect, settle);
    // Asked again at the end, so false means the responses did not arrive within the attempts.
    // Callers assert on it, since a comparison without responses would test nothing.
    return mixer.holdsResponses();
}

// Sums the squares of one channel from the given sample to the end, in double so that long buffers
// of small floats add up without much loss.
double energy(const juce::AudioBuffer<float>& audio, int channel, int from = 0)
{
    double sum = 0.0;
    for (int n = from; n < audio.getNumSamples(); ++n)
        sum += std::pow(static_cast<double>(audio.getSample(channel, n)), 2.0);
    return sum;
}

// Gives the energy of the difference relative to that of b, in decibels, so an error a thousandth
// the size of b is -60. The length comes from a: b must be at least as long, and must not be
// silent in the span, as its energy is the divisor.
double differenceDb(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel, int from = 0)
{
    double error = 0.0;
    for (int n = from; n < a.getNumSamples(); ++n)
        error += std::pow(static_cast<double>(a.getSample(channel, n) - b.getSample(channel, n)), 2.0);
    // The floor of 1e-300 keeps the logarithm finite when the two buffers are identical.
    return 10.0 * std::log10(std::max(error, 1e-300) / energy(b, channel, from));
}

// Takes the larger magnitude of the two sides, so a jump on either one is seen.
float peak(const juce::AudioBuffer<float>& audio)
{
    return std::max(audio.getMagnitude(0, 0, audio.getNumSamples()), audio.getMagnitude(1, 0, audio.getNumSamples()));
}

// The speaker with everything but the chosen stage out of the way.
void makeTransparent(VelmoSpeaker& speaker)
{
    speaker.setMix(100.0);
    // Type 3 passes the signal unconvolved, as its own test below shows, so a test that wants the
    // responses has to choose another type afterwards.
    speaker.setType(3);
    speaker.setMicBlend(0.0f);
    speaker.setRoom(0.0f);
    speaker.setAge(0.0f);
    speaker.setTone(0.0f);
    // At 20 Hz the crossover does not split the signal, so all of it goes through the simulation
    // and none goes round it.
    speaker.setCrossover(20.0f);
}

// A transparent speaker of type 0 with its responses in.
bool prepareConvolving(VelmoSpeaker& speaker)
{
    makeTransparent(speaker);
    // Replaces the type 3 that makeTransparent chose. The type is in place before prepare, and the
    // wait that follows also lets the fades run out.
    speaker.setType(0);
    speaker.prepare(k_testRate, 2, k_speakerBlock);
    return waitForResponses(speaker, speaker.getIRMixer());
}

// Renders input through subject and reference in the same blocks, cycling through the sizes that
// take every path, with settle(block, effect) applied to both before each block, and says at which
// sample the two first differ by a single bit, if they do.
template <typename Effect, typename Settle>
void expectSameBits(Effect& subject, Effect& reference, const juce::AudioBuffer<float>& input, Settle&& settle)
{
    // Five blocks add up to 2160 samples, and the list starts over after that. 1024 is the
    // largest, so both effects must have been prepared for blocks of at least that size.
    constexpr std::array<int, 5> blocks{1, 7, 128, 1000, 1024};
    auto subjectOut = input;
    auto referenceOut = input;
    for (int start = 0, block = 0; start < input.getNumSamples(); ++block)
    {
        // The change is made by block index and before either effect runs, so both see it at the
        // same sample. Settle must do the same thing to both, or they would part for a reason that
        // is not under test.
        settle(block, subject);
        settle(block, reference);
        const int count =
            std::min(blocks[static_cast<std::size_t>(block) % blocks.size()], input.getNumSamples() - start);
        float* subjectChannels[] = {subjectOut.getWritePointer(0) + start, subjectOut.getWritePointer(1) + start};
        float* referenceChannels[] = {referenceOut.getWritePointer(0) + start, referenceOut.getWritePointer(1) + start};
        subject.process(subjectChannels, 2, count);
        reference.process(referenceChannels, 2, count);
        for (int channel = 0; channel < 2; ++channel)
            for (int n = start; n < start + count; ++n)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(subjectOut.getSample(channel, n)),
                          std::bit_cast<std::uint32_t>(referenceOut.getSample(channel, n)))
                    << "channel " << channel << ", sample " << n << ", block " << block;
        start += count;
    }
}

// The returned function holds a reference to the speaker, which therefore has to outlive it, and
// its state carries over from one measurement to the next.
BlockProcess processOf(VelmoSpeaker& speaker)
{
    return [&speaker](juce::AudioBuffer<float>& block)
    { speaker.process(block.getArrayOfWritePointers(), block.getNumChannels(), block.getNumSamples()); };
}

// ----------------------------------------------------------------------------------------------
// Responses

TEST(SpeakerResponses, EachEngineTellsItsThreeResponsesApartByLength)
{
    // Resampling changes the lengths with the rate, so lengths that are distinct at one rate could
    // meet at another. That is why each rate is checked by itself.
    for (const double rate : {32000.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        const auto sizes = IRMixer::loadedSizesAt(rate);
        for (std::size_t engine = 0; engine < 2; ++engine)
        {
            // An engine without a response holds a unit impulse.
            std::vector<int> seen{1};
            for (const auto& type : sizes)
            {
                // A length seen before, the impulse's 1 included, would make two responses look
                // the same to anything that tells them apart by length.
                EXPECT_EQ(std::count(seen.begin(), seen.end(), type[engine]), 0)
                    << rate << " Hz, engine " << engine << ": " << type[engine];
                // The limit is given in frames at 44.1 kHz and grows with the rate, so at 96 kHz
                // it is about 2.18 times as long. The one extra frame allows for rounding.
                EXPECT_LE(type[engine], static_cast<int>(IRMixer::k_maxResponseFrames * rate / 44100.0) + 1);
                seen.push_back(type[engine]);
            }
        }
    }
}

// At resting gains both engines' outputs are weighed, summed and lifted in one pass; it gives the
// samples of the general passes, each gain on its own, as the blend glides and rests.
TEST(SpeakerResponses, TheOnePassMixGivesTheBitsOfTheEnginesMixedInTurn)
{
    for (const int type : {0, 1, 2})
    {
        IRMixer subject;
        IRMixer reference;
        // Only the reference is taken off the one-pass form. The two mixers are otherwise set up
        // alike, so a difference in bits can come only from the way they mix.
        reference.setOnePassMixing(false);
        for (auto* mixer : {&subject, &reference})
        {
            mixer->setBlend(0.5);
            mixer->loadType(type);
            mixer->prepare(k_testRate, 2, 1024);
        }
        ASSERT_TRUE(waitForResponses(subject, subject));
        ASSERT_TRUE(waitForResponses(reference, reference));
        // Prepared again the engines hold their responses from fresh histories, both alike.
        for (auto* mixer : {&subject, &reference})
        {
            // The two waits above may take different numbers of blocks. Preparing both again
            // brings them back to the same starting point before the comparison.
            mixer->prepare(k_testRate, 2, 1024);
            ASSERT_TRUE(mixer->holdsResponses());
        }
        const auto input = noise(static_cast<int>(k_testRate * 1.0), 31);
        expectSameBits(
            subject, reference, input,
            [](int block, IRMixer& mixer)
            {
                // A glide to one side, to only engine B, back to a blend, and a mix.
                constexpr std::array<std::pair<int, double>, 4> blends{{{12, 0.2}, {22, 1.0}, {30, 0.7}, {40, 0.5}}};
                // The indices choose block sizes too: block 12 is 12 % 5 = 2 in the cycle, a block
                // of 128 samples, while block 30 is a single sample. The blocks in between give
                // each glide time to come to rest.
                for (const auto& [at, blend] : blends)
                    if (block == at)
                        mixer.setBlend(blend);
                // The mix moves last, after the final blend change at block 40, and brings the dry
                // signal into the sum.
                if (block == 46)
                    mixer.setMix(70.0);
            });
        // Leaves the test at the first type that differs, as a failure inside expectSameBits
        // returns only from that helper.
        if (HasFatalFailure())
            return;
    }
}

// A type with one end of the blend. The ends matter because only one engine is heard there, so a
// single convolution can stand as the reference.
struct BlendCase
{
    int type;
    double blend;
};

// GoogleTest finds this function through the argument's type and uses it to print the parameter in
// a readable form, where it would otherwise fall back on raw bytes.
void PrintTo(const BlendCase& blendCase, std::ostream* out)
{
    *out << "type " << blendCase.type << ", blend " << blendCase.blend;
}

class SpeakerBlend : public testing::TestWithParam<BlendCase>
{
};

TEST_P(SpeakerBlend, GivesOneResponseAsABareConvolutionTimesTheOutputGain)
{
    const auto [type, blend] = GetParam();
    IRMixer mixer;
    // Type and blend are chosen before prepare, so the responses are there without the wait that
    // other tests need. The assertion below holds the mixer to that.
    mixer.loadType(type);
    mixer.setBlend(blend);
    mixer.prepare(k_testRate, 2, k_speakerBlock);
    ASSERT_TRUE(mixer.holdsResponses());

    juce::dsp::Convolution bare;
    // Blend 0 is compared with the first response and blend 1 with the second. A value in between
    // would have no single response to be compared with.
    const auto& response = Velmo::Resources::impulseResponse(type, blend == 0.0 ? 0 : 1);
    // Trimming and normalising change the response's start and level, so these options have to
    // agree with those of the mixer for the two outputs to match. Loading ahead of prepare makes
    // the response ready for the first block.
    bare.loadImpulseResponse(response.data(), response.size(), juce::dsp::Convolution::Stereo::yes,
                             juce::dsp::Convolution::Trim::yes, 4096, juce::dsp::Convolution::Normalise::yes);
    bare.prepare({k_testRate, static_cast<juce::uint32>(k_speakerBlock), 2});

    auto output = noise(static_cast<int>(k_testRate * 0.5));
    auto expected = output;
    render(mixer, output);
    // The bare convolution runs in the same blocks as render uses, and like it works in place, on
    // its own copy of the input.
    for (int start = 0; start < expected.getNumSamples(); start += k_speakerBlock)
    {
        const int length = std::min(k_speakerBlock, expected.getNumSamples() - start);
        juce::dsp::AudioBlock<float> block(expected.getArrayOfWritePointers(), 2, static_cast<size_t>(start),
                                           static_cast<size_t>(length));
        bare.process(juce::dsp::ProcessContextReplacing<float>(block));
    }
    // 10^0.9 is about 7.94, a gain of 18 dB. It is applied to the finished convolution so that the
    // comparison covers the mixer's output gain as well.
    expected.applyGain(std::pow(10.0f, 0.9f));
    // The limit of -60 dB allows for rounding in float but not for a wrong response, a shift in
    // time or a wrong gain.
    for (const int channel : {0, 1})
        EXPECT_LT(differenceDb(output, expected, channel), -60.0) << "channel " << channel;
}

INSTANTIATE_TEST_SUITE_P(TypesAndEnds, SpeakerBlend,
                         testing::Values(BlendCase{0, 0.0}, BlendCase{0, 1.0}, BlendCase{1, 0.0}, BlendCase{1, 1.0},
                                         BlendCase{2, 0.0}, BlendCase{2, 1.0}),
                         [](const testing::TestParamInfo<BlendCase>& test) {
                             // Test names may not hold a decimal point, so the blend is written as
                             // one of two words and not printed as a number.
                             return "Type" + std::to_string(test.param.type) +
                                    (test.param.blend == 0.0 ? "Blend0" : "Blend1");
                         });

TEST(SpeakerResponses, AMonoResponseGivesIdenticalChannelsAndAStereoOneDoesNot)
{
    // Type 0: the first response is mono, the second stereo.
    for (const double blend : {0.0, 1.0})
    {
        IRMixer mixer;
        mixer.loadType(0);
        mixer.setBlend(blend);
        mixer.prepare(k_testRate, 2, k_speakerBlock);
        auto audio = noise(static_cast<int>(k_testRate * 0.25));
        // The right side becomes a copy of the left, so a difference in the output can come only
        // from the response's own two channels.
        audio.copyFrom(1, 0, audio, 0, 0, audio.getNumSamples());
        render(mixer, audio);
        const bool identical = std::equal(audio.getReadPointer(0), audio.getReadPointer(0) + audio.getNumSamples(),
                                          audio.getReadPointer(1));
        // The comparison is sample for sample, so at blend 0 the sides must be exactly equal and
        // at blend 1 at least one sample must differ.
        EXPECT_EQ(identical, blend == 0.0) << "blend " << blend;
    }
}

TEST(SpeakerResponses, TypeThreePassesTheSignalUnconvolvedOnceItsFadeIsOver)
{
    VelmoSpeaker speaker;
    ASSERT_TRUE(prepareConvolving(speaker));

    speaker.setType(3);
    // 35 ms and one more block cover the fade away from the convolved sound. Its output is
    // dropped, and only what follows is compared with the input.
    auto fade = noise(static_cast<int>(k_testRate * 0.035) + k_speakerBlock);
    render(speaker, fade);
    EXPECT_TRUE(speaker.getIRMixer().isSilent());

    // Another seed gives new noise, so convolved sound left over from the fade could not pass for
    // the input.
    const auto input = noise(static_cast<int>(k_testRate * 0.2), 9);
    auto output = input;
    render(speaker, output);
    for (const int channel : {0, 1})
        EXPECT_LT(differenceDb(output, input, channel), -100.0) << "channel " << channel;
}

// A looped input through a speaker of type 0 in blocks: the block peaks, and the block at which
// the responses were in. Asked for after prepare, the type loads while the blocks run; asked for
// before, the responses are there from the first block.
struct LoadTransition
{
    std::vector<float> blockPeaks;
    // Stays at -1 until the responses are in, so a negative value at the end means they never
    // arrived.
    int heldAtBlock = -1;
};

// With numBlocks at 0 the run ends 100 blocks after the responses arrive, and otherwise after
// exactly that many blocks. The first form finds out how long a load takes, and the second renders
// a matching run.
LoadTransition renderLoad(const juce::AudioBuffer<float>& input, bool typeAfterPrepare, int numBlocks = 0)
{
    VelmoSpeaker speaker;
    makeTransparent(speaker);
    if (!typeAfterPrepare)
        speaker.setType(0);
    speaker.prepare(k_testRate, 2, k_speakerBlock);
    // This is the request that starts the load when the type was held back. In the other case it
    // names the type already chosen before prepare.
    speaker.setType(0);

    LoadTransition transition;
    auto& peaks = transition.blockPeaks;
    juce::AudioBuffer<float> block(2, k_speakerBlock);
    const auto done = [&]
    {
        if (numBlocks > 0)
            return static_cast<int>(peaks.size()) >= numBlocks;
        // The 100 further blocks take in the crossfade that follows the arrival, which is where a
        // jump would be heard.
        return transition.heldAtBlock >= 0 && static_cast<int>(peaks.size()) >= transition.heldAtBlock + 100;
    };
    // The limit of 4000 blocks ends the loop even if the responses never arrive, and the caller
    // then sees the -1.
    for (int n = 0; n < 4000 && !done(); ++n)
    {
        // The input starts over at its end. Its length has to be a whole number of blocks, or the
        // copy of the last one would run past the buffer.
        const int offset = (n * k_speakerBlock) % input.getNumSamples();
        for (const int channel : {0, 1})
            block.copyFrom(channel, 0, input, channel, offset, k_speakerBlock);
        render(speaker, block);
        peaks.push_back(peak(block));
        if (transition.heldAtBlock < 0 && speaker.getIRMixer().holdsResponses())
            transition.heldAtBlock = n;
        // While the load is pending the thread sleeps briefly, so that the loader gets time and
        // the blocks do not run out before it is done.
        if (transition.heldAtBlock < 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return transition;
}

TEST(SpeakerResponses, ALoadOnAPreparedSpeakerNeverJumpsAboveEitherSide)
{
    const auto input = noise(1000 * k_speakerBlock);
    const auto [peaks, heldAtBlock] = renderLoad(input, true);
    ASSERT_GE(heldAtBlock, 0) << "the responses never arrived";
    // The settled convolved sound of the same blocks, from a speaker that had its responses at once.
    const auto settled = renderLoad(input, false, static_cast<int>(peaks.size())).blockPeaks;
    // The peaks are compared block by block, so both runs must have the same number of them and
    // read the same input at each index.
    ASSERT_EQ(settled.size(), peaks.size());
    for (std::size_t n = 0; n < peaks.size(); ++n)
    {
        // The same offset as in renderLoad, so this is the peak of the very block that went in.
        const auto offset = static_cast<int>(n) * k_speakerBlock % input.getNumSamples();
        const float inputPeak =
            std::max(input.getMagnitude(0, offset, k_speakerBlock), input.getMagnitude(1, offset, k_speakerBlock));
        // A crossfade between the dry and the convolved sound should stay near the louder of the
        // two. The allowance is 1 dB, a factor of about 1.12.
        EXPECT_LE(peaks[n], std::max(inputPeak, settled[n]) * std::pow(10.0f, 1.0f / 20.0f))
            << "block " << n << " of " << peaks.size() << ", held at " << heldAtBlock;
    }
}

// An engine that stood still must not bring back what it heard before its pause.
struct PauseCase
{
    const char* name;
    void (*pause)(VelmoSpeaker&);
    void (*resume)(VelmoSpeaker&);
};

void PrintTo(const PauseCase& pauseCase, std::ostream* out)
{
    *out << pauseCase.name;
}

class SpeakerPause : public testing::TestWithParam<PauseCase>
{
};

TEST_P(SpeakerPause, ResumesWithoutStaleHistory)
{
    VelmoSpeaker speaker;
    ASSERT_TRUE(prepareConvolving(speaker));

    auto sound = noise(static_cast<int>(k_testRate * 0.2));
    // Fills the convolution's history with sound, which is what must not come back at the end.
    render(speaker, sound);
    GetParam().pause(speaker);
    // Sound keeps arriving during the pause, so the engine is left behind by a stream that goes on
    // and does not simply stop.
    auto more = noise(static_cast<int>(k_testRate * 0.2), 5);
    render(speaker, more);
    // Long enough for every response still running to ring out.
    juce::AudioBuffer<float> silence(2, static_cast<int>(k_testRate * 0.2));
    silence.clear();
    render(speaker, silence);

    GetParam().resume(speaker);
    silence.clear();
    render(speaker, silence);
    // Only silence has gone in since the pause ended and before it, so anything heard here would
    // be old history. The limit of 1e-6 is -120 dB relative to full scale.
    EXPECT_LT(peak(silence), 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P(Pauses, SpeakerPause,
                         testing::Values(PauseCase{"BlendAway", [](VelmoSpeaker& s) { s.setMicBlend(100.0f); },
                                                   [](VelmoSpeaker& s) { s.setMicBlend(0.0f); }},
                                         PauseCase{"TypeThree", [](VelmoSpeaker& s) { s.setType(3); },
                                                   [](VelmoSpeaker& s) { s.setType(0); }}),
                         [](const testing::TestParamInfo<PauseCase>& test) { return std::string(test.param.name); });

// ----------------------------------------------------------------------------------------------
// Age

TEST(SpeakerAge, StartsAtTypeThreeSoAnAgeBeforeAnyTypeUsesItsScale)
{
    VelmoSpeaker speaker;
    EXPECT_EQ(speaker.getName(), "Speaker");
    EXPECT_EQ(speaker.getType(), 3);
    speaker.setAge(100.0f);
    // Full age is scaled by 0.7 held as a float, which as a double is about 0.69999999. The
    // expected value takes the same route, since a double 0.7 would be too far off for this
    // comparison.
    EXPECT_DOUBLE_EQ(speaker.getAgeFilter().getAmount(), static_cast<double>(0.7f));
}

struct AgeCase
{
    int type;
    double lowPassHz;
    double highPassHz;
    double mixPercent;
};

void PrintTo(const AgeCase& ageCase, std::ostream* out)
{
    *out << "type " << ageCase.type;
}

class SpeakerAgeBand : public testing::TestWithParam<AgeCase>
{
};

TEST_P(SpeakerAgeBand, FullAgeLimitsTheBandAsDesigned)
{
    const auto param = GetParam();
    VelmoSpeaker speaker;
    speaker.prepare(k_testRate, 2, k_speakerBlock);
    // The type comes before the age here, and both come after prepare, so the designs must follow
    // from setters on a running speaker.
    speaker.setType(param.type);
    speaker.setAge(100.0f);
    const auto& age = speaker.getAgeFilter();
    EXPECT_NEAR(age.getLowPass().frequency, param.lowPassHz, 0.01);
    EXPECT_NEAR(age.getHighPass().frequency, param.highPassHz, 0.01);
    EXPECT_NEAR(age.getMix(), param.mixPercent, 0.05);

    // The two filters as the age filter runs them, against the designs.
    for (const double frequency : {100.0, 300.0, 1000.0, 3000.0, 8000.0, 15000.0})
    {
        // The filters are copied because running a sine through them changes their state, and each
        // frequency should start from the filters as the speaker holds them.
        StereoBiquad lowPass = age.getLowPass();
        StereoBiquad highPass = age.getHighPass();
        const double measured = measureSineGain(
            [&](double x)
            {
                double right = x;
                lowPass.processStereo(x, right);
                highPass.processStereo(x, right);
                return x;
            },
            frequency, k_testRate);
        // Filters in series multiply their magnitudes, so the design to compare with is the
        // product of the two.
        const double designed =
            biquadMagnitude(designBiquad(BiquadType::LowPass, param.lowPassHz, 0.5, 0.0, k_testRate), frequency,
                            k_testRate) *
            biquadMagnitude(designBiquad(BiquadType::HighPass, param.highPassHz, 0.5, 0.0, k_testRate), frequency,
                            k_testRate);
        EXPECT_NEAR(toDecibels(measured), toDecibels(designed), 0.2) << frequency << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P(Types, SpeakerAgeBand,
                         testing::Values(AgeCase{0, 3000.0, 300.0, 100.0},
                                         AgeCase{1, 8100.0, 216.0, 100.0 * std::pow(0.7, 0.3)}),
                         [](const testing::TestParamInfo<AgeCase>& test)
                         { return "Type" + std::to_string(test.param.type); });

// The age filter's band limits alone, as a reference: the same designs, the same glide in.
struct BandReference
{
    StereoBiquad lowPass;
    StereoBiquad highPass;
    // The dropout gain starts at 0 after prepare and rises to 1. The reference has to repeat that
    // rise to match the first samples.
    Tolvane::Smoothing::SmootherGeneric<double> glide{0.0, DropoutFilter::k_glideMs};

    // Copies the filters as they stand, coefficients and history together. It must therefore be
    // built after the age filter is prepared and before it has processed a sample.
    explicit BandReference(const AgeFilter& age) : lowPass(age.getLowPass()), highPass(age.getHighPass())
    {
        glide.setSampleRate(k_testRate);
    }
};

TEST(SpeakerAge, BelowSixtyPercentThereIsNeitherCrackleNorDropout)
{
    // 0.599 lies just under the limit of 0.6. The different seeds show that the result does not
    // hang on one lucky run of draws.
    for (const double fraction : {0.0, 0.3, 0.599})
        for (const juce::int64 seed : {1, 77, 20261216})
        {
            AgeFilter age;
            age.setRandomSeed(seed);
            age.setAge(fraction);
            age.prepare(k_testRate, 2, k_speakerBlock);
            BandReference reference(age);
            juce::Random input(5);
            bool differs = false;
            for (int n = 0; n < static_cast<int>(k_testRate); ++n)
            {
                const double x = input.nextDouble() - 0.5;
                // The sides carry opposite signs, so a side that was swapped or fed from its
                // neighbour would not match.
                double left = x, right = -x;
                age.processSample(left, right);
                const double gain = reference.glide.getNext(1.0);
                double expectedLeft = x * gain, expectedRight = -x * gain;
                // The gain is applied ahead of the low pass and the high pass. The comparison is
                // exact, and another order would round differently even though it sounds the same.
                reference.lowPass.processStereo(expectedLeft, expectedRight);
                reference.highPass.processStereo(expectedLeft, expectedRight);
                // The differences are gathered into one flag, so a fault gives a single message
                // and not one for each sample.
                differs = differs || left != expectedLeft || right != expectedRight || age.getDropout().isDropping();
            }
            EXPECT_FALSE(differs) << "age " << fraction << ", seed " << seed;
            EXPECT_EQ(age.getDropout().getGain(), 1.0);
        }
}

// Below 0.6 a block skips over the draws its samples would take, so crackle that comes later
// falls on the same samples as when every sample draws.
TEST(SpeakerAge, BlocksBelowSixtyPercentLeaveTheDrawsWhereSamplesWould)
{
    for (const double young : {0.0, 0.45})
    {
        AgeFilter blockWise;
        AgeFilter sampleWise;
        for (auto* age : {&blockWise, &sampleWise})
        {
            // Both filters get the same seed, so their draws agree for as long as they use up the
            // same number of them.
            age->setRandomSeed(31);
            age->setAge(young);
            age->prepare(k_testRate, 2, k_speakerBlock);
        }
        auto audio = noise(static_cast<int>(k_testRate));
        auto expected = audio;
        const int half = audio.getNumSamples() / 2;
        const auto renderSamples = [&sampleWise, &expected](int from, int to)
        {
            // Flushes subnormal numbers to zero while the samples run. The comparison below is
            // exact, so both forms have to treat such tiny values alike.
            const juce::ScopedNoDenormals noDenormals;
            for (int n = from; n < to; ++n)
            {
                double left = expected.getSample(0, n);
                double right = expected.getSample(1, n);
                sampleWise.processSample(left, right);
                expected.setSample(0, n, static_cast<float>(left));
                expected.setSample(1, n, static_cast<float>(right));
            }
        };
        renderSamples(0, half);
        // The age rises halfway through, where crackle sets in. Were the skipped draws miscounted
        // in the first half, the crackle of the second would fall on other samples.
        sampleWise.setAge(1.0);
        renderSamples(half, audio.getNumSamples());
        for (int start = 0; start < audio.getNumSamples(); start += 100)
        {
            // The block loop reaches the change only if half is a multiple of the 100 samples in a
            // block, since start must meet it exactly. A new rate or block size has to keep to
            // that.
            if (start == half)
                blockWise.setAge(1.0);
            float* channels[] = {audio.getWritePointer(0) + start, audio.getWritePointer(1) + start};
            blockWise.process(channels, 2, std::min(100, audio.getNumSamples() - start));
        }
        for (int channel = 0; channel < 2; ++channel)
            for (int n = 0; n < audio.getNumSamples(); ++n)
                ASSERT_EQ(audio.getSample(channel, n), expected.getSample(channel, n))
                    << "age " << young << ", channel " << channel << ", sample " << n;
    }
}

TEST(SpeakerAge, AtFullAgeCrackleAndDropoutsFollowTheirThresholds)
{
    constexpr juce::int64 seed = 4242;
    AgeFilter age;
    age.setRandomSeed(seed);
    age.setAge(1.0);
    age.prepare(k_testRate, 2, k_speakerBlock);
    // The crackle threshold is 10^-0.5, about 0.316, and a draw between 0 and 1 lies above it
    // about 68 % of the time.
    EXPECT_NEAR(age.getCrackleThreshold(), std::pow(10.0, -0.5), 1e-12);
    EXPECT_NEAR(age.getDropoutThreshold(), 3.98e-5, 1e-7);

    BandReference reference(age);
    // This generator has the same seed as the age filter and so repeats its draws. The input uses
    // a generator of its own, as taking from this one would shift the sequence.
    juce::Random draws(seed);
    juce::Random input(11);
    int starts = 0, restartsBeforeOne = 0, crackled = 0, mismatches = 0;
    bool wasDropping = false;
    double previousGain = 0.0, lowest = 1.0;
    std::vector<double> dips;
    const int length = static_cast<int>(60.0 * k_testRate);
    for (int n = 0; n < length; ++n)
    {
        const double x = input.nextDouble() - 0.5;
        double left = x, right = x;
        age.processSample(left, right);

        // The same draws: crackle scales a side by its draw when the draw is above the threshold.
        const double d = draws.nextDouble();
        const double g = draws.nextDouble();
        const double threshold = age.getCrackleThreshold();
        crackled += d > threshold ? 1 : 0;
        // Read after processSample, so this is the gain that was applied to the current sample.
        const double gain = age.getDropout().getGain();
        // With a threshold of 0.316, a draw of 0.8 scales the side by 0.8 and a draw of 0.2 leaves
        // it alone. Crackle, gain and filters follow in this order because the comparison is
        // exact.
        double expectedLeft = x * (d > threshold ? d : 1.0) * gain;
        double expectedRight = x * (g > threshold ? g : 1.0) * gain;
        reference.lowPass.processStereo(expectedLeft, expectedRight);
        reference.highPass.processStereo(expectedLeft, expectedRight);
        mismatches += left != expectedLeft || right != expectedRight ? 1 : 0;

        const bool dropping = age.getDropout().isDropping();
        if (dropping && !wasDropping)
        {
            ++starts;
            // A new dip may begin only once the gain has come all the way back to 1, so the gain
            // of the sample before is looked at.
            restartsBeforeOne += previousGain == 1.0 ? 0 : 1;
            lowest = 1.0;
        }
        if (dropping)
            lowest = std::min(lowest, gain);
        // A dip is recorded when it ends, with its lowest gain. One still running when the minute
        // is over is left out, as it may not have reached its floor.
        if (!dropping && wasDropping)
            dips.push_back(lowest);
        wasDropping = dropping;
        previousGain = gain;
    }
    EXPECT_EQ(mismatches, 0);
    // Only the left side's draws are counted, and their share should be 1 - 0.316 = 0.684.
    EXPECT_NEAR(static_cast<double>(crackled) / length, 1.0 - std::pow(10.0, -0.5), 0.002);
    // The number of starts depends on the draws, so it is held to a range. At 48 kHz a chance of
    // 3.98e-5 a sample would give about 115 in the 60 seconds.
    EXPECT_GE(starts, 70);
    EXPECT_LE(starts, 160);
    EXPECT_EQ(restartsBeforeOne, 0);
    ASSERT_FALSE(dips.empty());
    // Each dip has to land exactly on its floor before it turns back, and not just come near it.
    for (const double dip : dips)
        EXPECT_EQ(dip, DropoutFilter::k_dropGain);
    EXPECT_NEAR(toDecibels(DropoutFilter::k_dropGain), -48.0, 0.01);
}

TEST(SpeakerAge, ADipGlidesDownOverOnePointFiveMilliseconds)
{
    DropoutFilter dropout;
    dropout.prepare(k_testRate, 2, k_speakerBlock);
    // Runs through the rise from 0 that follows prepare. It ends because the glide lands exactly
    // on 1, and the dip then starts from a known level.
    while (dropout.nextGain() != 1.0)
    {
    }
    dropout.trigger();
    const int glide = static_cast<int>(k_testRate * DropoutFilter::k_glideMs / 1000.0);
    double gain = 1.0;
    for (int n = 0; n < glide; ++n)
        gain = dropout.nextGain();
    // A one-pole glide leaves 1 % of its way after its time.
    EXPECT_NEAR(gain, DropoutFilter::k_dropGain + 0.01 * (1.0 - DropoutFilter::k_dropGain), 0.002);
    // A trigger while dropping does not restart the dip.
    dropout.trigger();
    // A restart would not go on falling from here. The gain must drop a little further, on its way
    // from about 1 % above the floor.
    EXPECT_LT(dropout.nextGain(), gain);
}

TEST(SpeakerAge, TheSameSeedRendersTheSameAndAnotherSeedDiffers)
{
    const auto renderWith = [](std::optional<juce::int64> seed)
    {
        VelmoSpeaker speaker;
        makeTransparent(speaker);
        speaker.setType(0);
        speaker.setAge(100.0f);
        // Without a seed the setter is not called at all, so the speaker keeps whatever it starts
        // with.
        if (seed)
            speaker.setRandomSeed(*seed);
        speaker.prepare(k_testRate, 2, k_speakerBlock);
        auto audio = noise(static_cast<int>(k_testRate));
        render(speaker, audio);
        return audio;
    };
    const auto first = renderWith(7);
    const auto again = renderWith(7);
    const auto other = renderWith(8);
    // Unseeded, every instance ages alike: an offline render repeats to the byte.
    const auto plain = renderWith(std::nullopt);
    const auto plainAgain = renderWith(std::nullopt);
    for (const int channel : {0, 1})
    {
        const auto* a = first.getReadPointer(channel);
        EXPECT_TRUE(std::equal(a, a + first.getNumSamples(), again.getReadPointer(channel)));
        // The output with the other seed must differ somewhere, which shows that the seed reaches
        // the sound and that the equality above means something.
        EXPECT_FALSE(std::equal(a, a + first.getNumSamples(), other.getReadPointer(channel)));
        const auto* p = plain.getReadPointer(channel);
        EXPECT_TRUE(std::equal(p, p + plain.getNumSamples(), plainAgain.getReadPointer(channel)));
    }
}

// ----------------------------------------------------------------------------------------------
// Rooms

TEST(SpeakerRooms, RoomZeroPassesTheInputThroughOnceTheFadesAreOver)
{
    MicMixer mixer;
    mixer.setRoom(0.0);
    mixer.prepare(k_testRate, 2, k_speakerBlock);
    // At room 0 the first microphone has the whole level and the second none, and the first room
    // adds nothing of its own.
    EXPECT_EQ(mixer.getGainATarget(), 1.0f);
    EXPECT_EQ(mixer.getGainBTarget(), 0.0f);
    EXPECT_EQ(mixer.getRoomA().getMix(), 0.0);

    // 50 ms let the gains and the mix come to rest. After that the output has to equal the input
    // sample for sample, without any tolerance.
    auto fade = noise(static_cast<int>(k_testRate * 0.05));
    render(mixer, fade);
    const auto input = noise(static_cast<int>(k_testRate * 0.2), 13);
    auto output = input;
    render(mixer, output);
    for (const int channel : {0, 1})
        EXPECT_TRUE(std::equal(output.getReadPointer(channel), output.getReadPointer(channel) + output.getNumSamples(),
                               input.getReadPointer(channel)));
}

TEST(SpeakerRooms, RoomHundredMovesLevelToTheDistantMicrophone)
{
    MicMixer mixer;
    // The mixer is not prepared here. The targets and the rooms' settings must follow from setRoom
    // alone.
    mixer.setRoom(100.0);
    EXPECT_DOUBLE_EQ(mixer.getRoomAmount(), 0.8);
    // The room amount of 0.8 is taken from the first microphone, which leaves 1 - 0.8 = 0.2.
    EXPECT_NEAR(mixer.getGainATarget(), 0.2f, 1e-7f);
    // 0.5^0.3 is about 0.812, and times 50 it gives the 40.6 that the next line checks on its own.
    EXPECT_NEAR(mixer.getRoomA().getMix(), std::pow(0.5, 0.3) * 50.0, 1e-9);
    EXPECT_NEAR(mixer.getRoomA().getMix(), 40.6, 0.05);
    // 3.25 dB is a factor of about 1.454, 10^-0.2 is about 0.631, and with the amount of 0.8 the
    // product is about 0.734.
    EXPECT_NEAR(mixer.getGainBTarget(), std::pow(10.0, 3.25 / 20.0) * std::pow(10.0, -0.2) * 0.8, 1e-6);
    EXPECT_NEAR(mixer.getGainBTarget(), 0.73, 0.005);
    EXPECT_NEAR(mixer.getRoomA().getLength(), 50.0 / 3.0, 1e-9);
    EXPECT_NEAR(mixer.getRoomA().getDecay(), 1.2, 1e-9);
    EXPECT_NEAR(mixer.getRoomB().getLength(), 37.5, 1e-9);
    EXPECT_NEAR(mixer.getRoomB().getDecay(), 50.0 / 5.9 + 3.2, 1e-9);
}

TEST(SpeakerRooms, ASkippedRoomIsClearedBeforeItIsHeardAgain)
{
    MicMixer mixer;
    mixer.setRoom(100.0);
    mixer.prepare(k_testRate, 2, k_speakerBlock);
    auto sound = noise(static_cast<int>(k_testRate * 0.5));
    // Fills both rooms with reverberation, which must be gone when they are heard again.
    render(mixer, sound);

    // Room 0: the distant microphone's gain is 0 and the close room's mix is 0.
    mixer.setRoom(0.0);
    auto more = noise(static_cast<int>(k_testRate * 0.2), 17);
    // The sound goes on for 0.2 seconds so that the gains reach zero and the rooms are really
    // skipped before the room is turned up again.
    render(mixer, more);

    mixer.setRoom(100.0);
    juce::AudioBuffer<float> silence(2, static_cast<int>(k_testRate * 0.2));
    silence.clear();
    render(mixer, silence);
    // Silence goes in, so the output must be exactly zero. The slightest rest of the old
    // reverberation would show.
    EXPECT_EQ(peak(silence), 0.0f);
}

// At resting gains the rooms' outputs are weighed and summed in one pass, room A in place; it gives
// the samples of the rooms run on copies, each weighed, then summed, as gains glide and rest.
TEST(SpeakerRooms, TheOnePassMixGivesTheBitsOfTheRoomsMixedInTurn)
{
    MicMixer subject;
    MicMixer reference;
    reference.setOnePassMixing(false);
    for (auto* mixer : {&subject, &reference})
    {
        // Room 50 starts both mixers with both rooms sounding, so the first blocks already compare
        // a real sum.
        mixer->setRoom(50.0);
        mixer->prepare(k_testRate, 2, 1024);
    }
    const auto input = noise(static_cast<int>(k_testRate * 1.5), 23);
    expectSameBits(subject, reference, input,
                   [](int block, MicMixer& mixer)
                   {
                       // Glides up, to room 0 (room B skipped, room A at mix 0) and back, and a mix.
                       constexpr std::array<std::pair<int, double>, 5> rooms{
                           {{12, 100.0}, {20, 0.0}, {30, 35.0}, {42, 50.0}, {50, 80.0}}};
                       // The steps lie at least eight blocks apart, so the gains can rest between
                       // them and both the gliding and the resting way of mixing are compared.
                       for (const auto& [at, room] : rooms)
                           if (block == at)
                               mixer.setRoom(room);
                       // The mix changes last, after the final room change at block 50, so that
                       // the dry signal joins the comparison too.
                       if (block == 56)
                           mixer.setMix(60.0);
                   });
}

// ----------------------------------------------------------------------------------------------
// Crossover and tone

TEST(SpeakerCrossover, BelowTwentyTwoHertzNothingIsSplit)
{
    // Tone 100 cuts 10 Hz by about 12 dB inside the simulation; split at 22 Hz, 10 Hz goes round it.
    for (const float crossover : {20.0f, 22.0f})
    {
        VelmoSpeaker speaker;
        makeTransparent(speaker);
        speaker.setTone(100.0f);
        speaker.setCrossover(crossover);
        speaker.prepare(k_testRate, 2, k_speakerBlock);
        const double gainDb = toDecibels(measureBlockSineGain(processOf(speaker), 10.0, k_testRate));
        const auto& tone = speaker.getToneFilter();
        // The magnitudes of the two shelves multiply, and their product is what 10 Hz meets when
        // all of the signal goes through the simulation.
        const double shelvesDb = toDecibels(biquadMagnitude(tone.getLowShelf().coefficients, 10.0, k_testRate) *
                                            biquadMagnitude(tone.getHighShelf().coefficients, 10.0, k_testRate));
        // At 20 Hz the speaker gives just the shelves' gain. At 22 Hz most of the 10 Hz tone goes
        // round them, but a split is gradual, so the tolerance is 1 dB and not 0.1.
        if (crossover == 20.0f)
            EXPECT_NEAR(gainDb, shelvesDb, 0.1);
        else
            EXPECT_NEAR(gainDb, 0.0, 1.0);
    }
}

TEST(SpeakerCrossover, TheTwoBandsSumToFlatMagnitude)
{
    // A sample rate with a split frequency, so that each split can be tried at a rate that puts it
    // in a different place relative to Nyquist.
    struct Case
    {
        double rate;
        float crossover;
    };
    // The last split is above Nyquist and is kept below it.
    for (const auto [rate, crossover] :
         {Case{48000.0, 22.0f}, Case{48000.0, 1000.0f}, Case{192000.0, 5000.0f}, Case{32000.0, 30000.0f}})
    {
        VelmoSpeaker speaker;
        makeTransparent(speaker);
        speaker.setCrossover(crossover);
        speaker.prepare(rate, 2, k_speakerBlock);
        // The highest frequency, 12 kHz, stays below the 16 kHz Nyquist limit of the lowest rate.
        // Only the magnitude is compared, so the sum of the bands may still turn the phase.
        for (const double frequency : {30.0, 200.0, 1000.0, 5000.0, 12000.0})
            EXPECT_NEAR(toDecibels(measureBlockSineGain(processOf(speaker), frequency, rate)), 0.0, 0.05)
                << crossover << " Hz split at " << rate << " Hz, " << frequency << " Hz";
    }
}

TEST(SpeakerTone, ToneHundredTiltsTwelveDecibelsEitherWayAt635Hz)
{
    VelmoSpeaker speaker;
    makeTransparent(speaker);
    speaker.setTone(100.0f);
    speaker.prepare(k_testRate, 2, k_speakerBlock);
    const auto& tone = speaker.getToneFilter();
    // The shelves share one corner and take opposite gains, so the highs rise by as much as the
    // lows fall.
    EXPECT_EQ(tone.getHighShelf().gainDb, 12.0);
    EXPECT_EQ(tone.getLowShelf().gainDb, -12.0);
    EXPECT_EQ(tone.getHighShelf().frequency, 635.0);
    EXPECT_EQ(tone.getLowShelf().frequency, 635.0);
    // The whole speaker is measured against the two designs multiplied, at both ends of the range
    // and at the corner itself.
    for (const double frequency : {20.0, 635.0, 18000.0})
    {
        const double designed =
            biquadMagnitude(designBiquad(BiquadType::HighShelf, 635.0, 0.5, 12.0, k_testRate), frequency, k_testRate) *
            biquadMagnitude(designBiquad(BiquadType::LowShelf, 635.0, 0.5, -12.0, k_testRate), frequency, k_testRate);
        EXPECT_NEAR(toDecibels(measureBlockSineGain(processOf(speaker), frequency, k_testRate)), toDecibels(designed),
                    0.05)
            << frequency << " Hz";
    }
    // Each shelf is then looked at by itself, far from the corner, where it has nearly reached its
    // full gain. The half decibel allows for what is still missing at 20 Hz and 18 kHz.
    EXPECT_NEAR(toDecibels(biquadMagnitude(tone.getLowShelf().coefficients, 20.0, k_testRate)), -12.0, 0.5);
    EXPECT_NEAR(toDecibels(biquadMagnitude(tone.getHighShelf().coefficients, 18000.0, k_testRate)), 12.0, 0.5);
}

// ----------------------------------------------------------------------------------------------
// Audio thread

TEST(SpeakerAudioThread, SettersTypeChangesAndProcessingAllocateNothing)
{
    VelmoSpeaker speaker;
    makeTransparent(speaker);
    speaker.prepare(k_testRate, 2, k_speakerBlock);
    juce::AudioBuffer<float> block(2, k_speakerBlock);
    std::size_t allocations = 0;
    for (int round = 0; round < 40; ++round)
    {
        // noise allocates a buffer, so the input is made ready before the counter starts and only
        // the speaker's own work is counted.
        block.copyFrom(0, 0, noise(k_speakerBlock, round), 0, 0, k_speakerBlock);
        block.copyFrom(1, 0, block, 0, 0, k_speakerBlock);
        AllocationCounter::start();
        // The settings repeat after 4, 3, 5 and 2 rounds, which together is only after 60, so no
        // two of the 40 rounds use the same combination.
        speaker.setType(round % 4);
        speaker.setMicBlend(static_cast<float>(round % 3) * 50.0f);
        speaker.setRoom(static_cast<float>(round % 5) * 25.0f);
        speaker.setAge(static_cast<float>(round % 2) * 100.0f);
        speaker.setTone(static_cast<float>(round % 3) * 50.0f - 50.0f);
        speaker.setCrossover(round % 2 == 0 ? 20.0f : 150.0f);
        speaker.process(block.getArrayOfWritePointers(), 2, k_speakerBlock);
        allocations += AllocationCounter::stop();
        // The pause gives responses asked for in one round time to be built, so that a later round
        // can take them over while the counter runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(allocations, 0u);
}
} // namespace
