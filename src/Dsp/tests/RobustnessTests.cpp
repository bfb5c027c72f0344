// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/Compressor.h"
#include "Dsp/Algos/DelayNormal.h"
#include "Dsp/Algos/Gate.h"
#include "Dsp/Algos/MPEGCombFilter.h"
#include "Dsp/Algos/ToneFilter.h"
#include "Dsp/Algos/VolumeStereo.h"
#include "Dsp/Algos/Biquad.h"
#include "Dsp/Algos/EnvelopeFollower.h"
#include "Dsp/Algos/OnePoleFilter.h"
#include "Dsp/Algos/StereoBiquad.h"
#include "Dsp/Algos/DistortionStages.h"
#include "Dsp/Effects/VelmoBitCrusher.h"
#include "Dsp/Effects/VelmoDelay.h"
#include "Dsp/Effects/VelmoFilter.h"
#include "Dsp/Effects/VelmoSaturation.h"
#include "Dsp/Effects/VelmoSpeaker.h"
#include "Dsp/Algos/MultiVerb.h"
#include "Dsp/Effects/VelmoReverb.h"
#include "Dsp/VelmoDspBase.h"
#include "RobustnessHarness.h"
#include "ReverbRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace DspTesting;

namespace
{
// Wraps a whole effect as a case. Effect must be named by the caller, because apply and visit have
// types that depend on it and so cannot be used to deduce it; in return plain lambdas convert to
// them. The subject is prepared for 2 channels, the default of RobustnessCase::numChannels, so the
// two numbers have to change together. An empty visit is allowed: EffectSubject then reports no
// state.
template <typename Effect, typename... Args>
RobustnessCase effectCase(std::string name, double peakBound, typename EffectSubject<Effect>::Apply apply,
                          typename EffectSubject<Effect>::Visit visit, Args... args)
{
    RobustnessCase robustnessCase;
    robustnessCase.name = std::move(name);
    robustnessCase.peakBound = peakBound;
    // Everything is captured by value because the factory outlives this call. Each call of make
    // constructs a new Effect from the stored args, so no filter memory or smoothing carries over
    // from one subject to the next.
    robustnessCase.make = [apply, visit, args...]
    { return std::make_unique<EffectSubject<Effect>>(std::make_unique<Effect>(args...), 2, apply, visit); };
    return robustnessCase;
}

// Counterpart of effectCase for a block that handles one sample pair at a time. Block must be
// default-constructible, since StepSubject holds it as a member, and anything that depends on the
// rate belongs in prepare. Unlike in effectCase, visit must not be empty: StepSubject calls it
// without a test, and calling an empty std::function throws.
template <typename Block>
RobustnessCase stepCase(std::string name, double peakBound, typename StepSubject<Block>::Prepare prepare,
                        typename StepSubject<Block>::Step step, typename StepSubject<Block>::Apply apply,
                        typename StepSubject<Block>::Visit visit)
{
    RobustnessCase robustnessCase;
    robustnessCase.name = std::move(name);
    robustnessCase.peakBound = peakBound;
    robustnessCase.make = [prepare, step, apply, visit]
    { return std::make_unique<StepSubject<Block>>(prepare, step, apply, visit); };
    return robustnessCase;
}

// Adds no processing of its own, so a run of it exercises what the base class does around an
// effect: the gains, the mix and the enabled switch.
class Transparent : public VelmoDspBase
{
public:
    juce::String getName() const override { return "Transparent"; }

protected:
    void processInternal(juce::AudioBuffer<float>&) override {}
};

// The four labels are the same for every filter and channel that passes through here. Where a case
// visits several filters, the order of the calls in its visitor tells them apart, not the name.
void visitBiquad(const BiquadHistory& history, const StateVisitor& visit)
{
    visit("x1", history.x1);
    visit("x2", history.x2);
    visit("y1", history.y1);
    visit("y2", history.y2);
}

// Has exactly the signature of StepSubject's Visit for a StereoBiquad, so it can be handed to
// stepCase as it stands, and it also serves the visitors of effects that contain such filters.
void visitStereoBiquad(const StereoBiquad& filter, const StateVisitor& visit)
{
    for (const auto& side : filter.history)
        visitBiquad(side, visit);
}

// Works for BiquadFilter and StereoBiquad alike, as both have these three fields and update(). The
// fields are plain assignments, so update() has to come last, once all three hold their new
// values; calling it earlier would work from a mix of old and new settings.
template <typename Filter>
void setFilter(Filter& filter, Setting setting)
{
    // Up to the widest corner any caller passes, far above Nyquist at 32 kHz.
    filter.frequency = pick(setting, 20.0, 1000.0, 44100.0);
    filter.q = pick(setting, 0.2, 0.5, 12.0);
    filter.gainDb = pick(setting, -24.0, 0.0, 24.0);
    filter.update();
}

// Indexed by the integer value of BiquadType, so the order has to follow the enumerators. A new
// type needs an entry here as well as a place in the loop below, or the lookup reads past the end.
const char* const k_filterTypeNames[] = {"peak", "low shelf", "high shelf", "low-pass", "high-pass"};

// Each biquad type is run through both implementations with the same settings and the same bound,
// so a failure in just one of them points at that implementation rather than at the settings.
void addFilterCases(std::vector<RobustnessCase>& cases)
{
    for (const BiquadType type :
         {BiquadType::Peak, BiquadType::LowShelf, BiquadType::HighShelf, BiquadType::LowPass, BiquadType::HighPass})
    {
        // The bound of 64 is about 36 dB, which leaves room above the 24 dB (a factor of about
        // 15.8) that setFilter asks for at the maximum setting.
        cases.push_back(stepCase<BiquadFilter>(
            std::string("BiquadFilter ") + k_filterTypeNames[static_cast<int>(type)], 64.0,
            [type](BiquadFilter& filter, double sampleRate)
            {
                // The type is captured by value, since this lambda runs long after the loop has
                // moved on. init() comes first, so that the type and rate set after it are the
                // ones update() sees.
                filter.init();
                filter.type = type;
                filter.sampleRate = sampleRate;
                filter.update();
            },
            [](BiquadFilter& filter, double& left, double& right)
            {
                filter.channels[0].processSample(left);
                filter.channels[1].processSample(right);
            },
            [](BiquadFilter& filter, Setting setting) { setFilter(filter, setting); },
            [](const BiquadFilter& filter, const StateVisitor& visit)
            {
                for (const auto& channel : filter.channels)
                    visitBiquad(channel, visit);
            }));

        cases.push_back(stepCase<StereoBiquad>(
            std::string("StereoBiquad ") + k_filterTypeNames[static_cast<int>(type)], 64.0,
            [type](StereoBiquad& filter, double sampleRate)
            {
                filter.init();
                filter.type = type;
                filter.prepare(sampleRate);
            },
            [](StereoBiquad& filter, double& left, double& right) { filter.processStereo(left, right); },
            [](StereoBiquad& filter, Setting setting) { setFilter(filter, setting); }, visitStereoBiquad));
    }

    for (const bool highPass : {false, true})
    {
        // A OnePoleFilter handles a single channel, while StepSubject owns one block and feeds it
        // two samples. The pair gives left and right a filter each, so their histories stay
        // separate.
        struct Pair
        {
            OnePoleFilter left;
            OnePoleFilter right;
        };
        // Chooses the design once for both lambdas below. It captures highPass by value and is
        // itself copied into them, so nothing refers back to the loop variable when the case runs.
        const auto design = [highPass](OnePoleFilter& filter, double cutoff)
        {
            if (highPass)
                filter.designHighPass(cutoff);
            else
                filter.designLowPass(cutoff);
        };
        cases.push_back(stepCase<Pair>(
            highPass ? "OnePoleFilter high-pass" : "OnePoleFilter low-pass", 2.0,
            [design](Pair& pair, double sampleRate)
            {
                for (auto* filter : {&pair.left, &pair.right})
                {
                    design(*filter, 1000.0);
                    filter->setSampleRate(sampleRate);
                }
            },
            [](Pair& pair, double& left, double& right)
            {
                left = pair.left.process(left);
                right = pair.right.process(right);
            },
            [design](Pair& pair, Setting setting)
            {
                // The same sweep of corners as in setFilter: at 32 kHz Nyquist is 16 kHz, so the
                // maximum of 44100 Hz asks for a corner well beyond what the rate can represent.
                for (auto* filter : {&pair.left, &pair.right})
                    design(*filter, pick(setting, 20.0, 1000.0, 44100.0));
            },
            [](const Pair& pair, const StateVisitor& visit)
            {
                visit("left y1", pair.left.y1);
                visit("right y1", pair.right.y1);
            }));
    }
}

void addFollowerCases(std::vector<RobustnessCase>& cases)
{
    // One case per detection mode, with the number in the name so that a failure says which mode
    // it was. A follower of a full-scale signal should not exceed that signal, hence the bound of
    // 1.
    for (const int mode : {0, 1, 2, 3})
        cases.push_back(stepCase<EnvelopeFollower>(
            "EnvelopeFollower mode " + std::to_string(mode), 1.0,
            [mode](EnvelopeFollower& follower, double sampleRate)
            {
                follower.mode = mode;
                follower.prepare(sampleRate);
            },
            [](EnvelopeFollower& follower, double& left, double& right)
            {
                // The follower takes a level, not a signal, so the sample is rectified first. One
                // follower serves both outputs: the right input is ignored and the envelope of the
                // left goes to both sides, which puts it under the output checks.
                double level = std::abs(left);
                follower.process(level);
                left = right = level;
            },
            [](EnvelopeFollower& follower, Setting setting)
            {
                // Times of 0 at the minimum test the limit where a time constant vanishes and a
                // coefficient computed by dividing by it would become infinite or NaN.
                follower.setAttack(pick(setting, 0.0, 10.0, 2000.0));
                follower.setRelease(pick(setting, 0.0, 100.0, 5000.0));
            },
            [](const EnvelopeFollower& follower, const StateVisitor& visit)
            {
                visit("value", follower.value);
                visit("peak", follower.peak);
            }));

    for (const double range : {36.0, 48.0})
    {
        // Like the one-pole pair above, one detector for each side, as process takes a single
        // sample and returns a single value.
        struct Detectors
        {
            TransientDetector left;
            TransientDetector right;
        };
        cases.push_back(stepCase<Detectors>(
            "TransientDetector " + std::to_string(static_cast<int>(range)) + " dB", 1.0,
            [](Detectors& detectors, double sampleRate)
            {
                detectors.left.prepare(sampleRate);
                detectors.right.prepare(sampleRate);
            },
            [](Detectors& detectors, double& left, double& right)
            {
                left = detectors.left.process(left);
                right = detectors.right.process(right);
            },
            [range](Detectors& detectors, Setting setting)
            {
                for (auto* detector : {&detectors.left, &detectors.right})
                {
                    *detector = TransientDetector{range};
                    // At the default the two followers differ in attack alone, 50 against 0.1,
                    // with a release of 50 for both. At the minimum all four times are 0 and the
                    // followers have identical settings; at the maximum the attacks are 1000 and
                    // 10.
                    detector->slow.setAttack(pick(setting, 0.0, 50.0, 1000.0));
                    detector->slow.setRelease(pick(setting, 0.0, 50.0, 1000.0));
                    detector->fast.setAttack(pick(setting, 0.0, 0.1, 10.0));
                    detector->fast.setRelease(pick(setting, 0.0, 50.0, 1000.0));
                }
            },
            [](const Detectors& detectors, const StateVisitor& visit)
            {
                for (const auto* detector : {&detectors.left, &detectors.right})
                {
                    visit("slow", detector->slow.value);
                    visit("fast", detector->fast.value);
                }
            }));
    }
}

// Shared by CompressorStereo, DuckerStereo and the ducker inside VelmoReverb, which all have these
// members. The smoothers are read as well as the envelope because a value gliding towards its
// target can pass through subnormals even when the audio path does not. GateStereo has no ratio or
// gain read here and brings its own visitor.
template <typename Computer>
void visitGainComputer(const Computer& computer, const StateVisitor& visit)
{
    visit("envelope", computer.envelope.value);
    visit("gain", computer.gainDb);
    visit("ratio", computer.ratioSmoother.getCurrent());
    visit("threshold", computer.thresholdSmoother.getCurrent());
    visit("mix", computer.mixSmoother.getCurrent());
}

void addDynamicsCases(std::vector<RobustnessCase>& cases)
{
    using Tolvane::Compression::CompressorStereo;
    using Tolvane::Compression::DuckerStereo;
    using Tolvane::Gate::GateStereo;

    // Downward and gating processors never raise a level.
    cases.push_back(stepCase<CompressorStereo>(
        "CompressorStereo", 1.0, [](CompressorStereo& compressor, double rate) { compressor.prepare(rate); },
        [](CompressorStereo& compressor, double& left, double& right) { compressor.process(left, right); },
        [](CompressorStereo& compressor, Setting setting)
        {
            compressor.setTimeConstant(-1.00239343);
            compressor.setKneeFraction(pick(setting, 0.0, 0.5, 0.5));
            // Threshold, ratio and mix work together. The minimum has a ratio of 1 and a mix of 0,
            // so it asks for no compression at all. The maximum works hardest: a 0 dB level lies
            // 24 dB over the threshold, and a ratio of 6 leaves 4 dB of that, about 20 dB of
            // reduction.
            compressor.setThreshold(pick(setting, 0.0, 0.0, -24.0));
            compressor.setRatio(pick(setting, 1.0, 4.0, 6.0));
            compressor.setAttack(pick(setting, 0.0, 10.0, 200.0));
            compressor.setRelease(pick(setting, 10.0, 100.0, 500.0));
            compressor.setMix(pick(setting, 0.0, 1.0, 1.0));
        },
        visitGainComputer<CompressorStereo>));

    // The ducker is keyed by its own input. With both channels at full scale the key is 1 + 0.5 =
    // 1.5, about 3.5 dB above full scale, so the detector is also driven beyond the range of the
    // audio itself.
    cases.push_back(stepCase<DuckerStereo>(
        "DuckerStereo", 1.0, [](DuckerStereo& ducker, double rate) { ducker.prepare(rate); },
        [](DuckerStereo& ducker, double& left, double& right)
        { ducker.process(left, right, std::abs(left) + 0.5 * std::abs(right)); },
        [](DuckerStereo& ducker, Setting setting)
        {
            // Ratio and attack stay the same in all three settings; threshold, hold and release
            // are what vary.
            ducker.setRatio(10.0);
            ducker.setThreshold(pick(setting, 0.0, -24.0, -48.0));
            ducker.setAttack(0.0);
            ducker.setHold(pick(setting, 0.0, 10.0, 10.0));
            ducker.setRelease(pick(setting, 0.0, 90.0, 90.0));
        },
        [](const DuckerStereo& ducker, const StateVisitor& visit)
        {
            visitGainComputer(ducker, visit);
            // Reported on top of the shared values, because the hold stage keeps a second memory
            // next to the envelope's own value.
            visit("held", ducker.envelope.held);
        }));

    cases.push_back(stepCase<GateStereo>(
        "GateStereo", 1.0, [](GateStereo& gate, double rate) { gate.prepare(rate); },
        [](GateStereo& gate, double& left, double& right) { gate.process(left, right); },
        [](GateStereo& gate, Setting setting)
        {
            // The threshold rises from -96 to 0 dB and the gate is inverted at the maximum alone,
            // so both senses of the gate are run. At the minimum, hysteresis, attack, hold and
            // release are all 0, which leaves nothing to soften a change of state.
            gate.setThreshold(pick(setting, -96.0, -96.0, 0.0));
            gate.setHysteresis(pick(setting, 0.0, 6.0, 6.0));
            gate.setInvert(setting == Setting::Maximum);
            gate.setAttack(pick(setting, 0.0, 0.3, 0.3));
            gate.setRelease(pick(setting, 0.0, 200.0, 200.0));
            gate.setHold(pick(setting, 0.0, 25.0, 25.0));
        },
        [](const GateStereo& gate, const StateVisitor& visit)
        {
            visit("envelope", gate.envelope.value);
            visit("held", gate.envelope.held);
            visit("threshold", gate.thresholdSmoother.getCurrent());
            visit("mix", gate.mixSmoother.getCurrent());
        }));
}

void addEffectCases(std::vector<RobustnessCase>& cases)
{
    // +6 dB in and +6 dB out around a transparent effect.
    cases.push_back(effectCase<Transparent>("VelmoDspBase", 4.0,
                                            [](Transparent& effect, Setting setting)
                                            {
                                                // 6 dB is a factor of about 1.995, so both gains
                                                // together give about 3.98, just under the bound of
                                                // 4. pick deduces one type from its three values, so
                                                // they must match: floats for the gains, doubles for
                                                // the mix.
                                                effect.setInputGain(pick(setting, -100.0f, 0.0f, 6.0f));
                                                effect.setOutputGain(pick(setting, -6.0f, 0.0f, 6.0f));
                                                effect.setMix(pick(setting, 0.0, 100.0, 100.0));
                                                // The minimum switches the effect off, so the
                                                // disabled path is checked for bad values and
                                                // allocations too.
                                                effect.setEnabled(setting != Setting::Minimum);
                                            },
                                            {}));

    using Tolvane::Algos::VolumeStereo;
    // The bound has no headroom: a gain of 2 on a full-scale input peaks at 2, which passes
    // because a run fails only above its bound. A smoothed gain that overshot its target would
    // show up here.
    cases.push_back(effectCase<VolumeStereo>(
        "VolumeStereo", 2.0,
        [](VolumeStereo& volume, Setting setting) { volume.setGain(pick(setting, 0.0, 1.0, 2.0)); },
        [](const VolumeStereo& volume, const StateVisitor& visit) { visit("gain", volume.getCurrentGain()); }));

    using Tolvane::Algos::ToneFilter;
    cases.push_back(effectCase<ToneFilter>(
        "ToneFilter", 16.0, [](ToneFilter& tone, Setting setting) { tone.setTilt(pick(setting, -100.0, 0.0, 100.0)); },
        [](const ToneFilter& tone, const StateVisitor& visit)
        {
            visitStereoBiquad(tone.getHighShelf(), visit);
            visitStereoBiquad(tone.getLowShelf(), visit);
        }));

    using Tolvane::Algos::MPEGCombFilter;
    cases.push_back(effectCase<MPEGCombFilter>(
        "MPEGCombFilter", 8.0,
        [](MPEGCombFilter& comb, Setting setting)
        {
            // The mix follows the square root of the amount, up to 50 percent: amounts of 0, 0.5
            // and 1 give mixes of 0, about 35.4 and 50.
            const double amount = pick(setting, 0.0, 0.5, 1.0);
            comb.setAmount(amount);
            comb.setMix(std::sqrt(amount) * 50.0);
        },
        [](const MPEGCombFilter& comb, const StateVisitor& visit)
        {
            visitStereoBiquad(comb.getLowPass(), visit);
            for (const int channel : {0, 1})
            {
                visit("slow", comb.getDetector(channel).slow.value);
                visit("fast", comb.getDetector(channel).fast.value);
            }
        }));

    using Comb = Tolvane::Algos::DelayNormal<50>;
    // One comb per side, because process works in place on a single sample.
    struct CombPair
    {
        Comb left;
        Comb right;
    };
    // The bound comes from the feedback. A constant input of 1 in a loop with a gain of 0.99
    // builds up towards 1 / (1 - 0.99) = 100 and approaches it from below. The visitor reports
    // nothing but still has to be a callable, since StepSubject calls it untested; the outputs are
    // checked all the same.
    cases.push_back(stepCase<CombPair>(
        "DelayNormal", 100.0,
        [](CombPair& pair, double rate)
        {
            pair.left.prepare(rate);
            pair.right.prepare(rate);
        },
        [](CombPair& pair, double& left, double& right)
        {
            pair.left.process(left);
            pair.right.process(right);
        },
        [](CombPair& pair, Setting setting)
        {
            for (auto* comb : {&pair.left, &pair.right})
            {
                // The longest delay stays just under 50, the template argument of Comb. The
                // shortest is 0, where there is no distance between writing and reading.
                comb->setDelay(pick(setting, 0.0, 10.0, 49.9));
                comb->setFeedback(pick(setting, 0.0, 0.65, 0.99));
            }
        },
        [](const CombPair&, const StateVisitor&) {}));
}

// For stages that offer setDrive, getDcBlocker and getVolume. Tape is added separately because its
// state is read through different getters, in visitTape.
template <typename Stage>
void addStageCase(std::vector<RobustnessCase>& cases, const char* name)
{
    cases.push_back(effectCase<Stage>(
        name, 8.0, [](Stage& stage, Setting setting) { stage.setDrive(pick(setting, 0.0, 50.0, 100.0)); },
        [](const Stage& stage, const StateVisitor& visit)
        {
            visitStereoBiquad(stage.getDcBlocker(), visit);
            visit("gain", stage.getVolume().getCurrentGain());
        }));
}

// Used for Tape on its own and for the one inside VelmoSaturation, so a state added here is
// checked in both places.
void visitTape(const Tolvane::Algos::Tape& tape, const StateVisitor& visit)
{
    visitStereoBiquad(tape.getHighPass(), visit);
    visitStereoBiquad(tape.getHighShelf(), visit);
    visit("follower", tape.getSaturator().follower.value);
}

// The delay with the host tempo changing before every block, invalid tempos included.
class TempoChangingDelay : public RobustnessSubject
{
public:
    void prepare(double sampleRate, int maxBlockSize) override { m_delay.prepare(sampleRate, 2, maxBlockSize); }
    void apply(Setting setting) override
    {
        // Fully wet in all settings, so the dry signal cannot hide what the delay line puts out.
        m_delay.setMix(100.0);
        m_delay.setType(pick(setting, 0, 0, 1));
        m_delay.setTempoSync(setting != Setting::Minimum);
        // At the maximum the two sides are driven to opposite ends, 16000 against 1, so a long and
        // a short delay run at once. These free times matter when sync is off, which is the case
        // at the minimum; the other two settings take their time from the tempo.
        m_delay.setTimeLeft(pick(setting, 0.0f, 23.4f, 16000.0f));
        m_delay.setTimeRight(pick(setting, 0.0f, 23.4f, 1.0f));
        m_delay.setSyncDivision(pick(setting, 0, 14, 4), true);
        m_delay.setSyncDivision(pick(setting, 0, 14, 17), false);
        m_delay.setFeedback(pick(setting, 0.0f, 29.7f, 100.0f));
        m_delay.setLowCut(pick(setting, 20.0f, 20.0f, 5000.0f));
        m_delay.setHighCut(pick(setting, 20.0f, 12000.0f, 44100.0f));
        m_delay.setDuck(pick(setting, 0.0f, 0.0f, 100.0f));
    }
    void process(juce::AudioBuffer<float>& block) override
    {
        // One tempo per block, starting over after ten. The invalid values sit between valid ones:
        // 0, NaN and -5 are followed by 90, and infinity wraps round to 120. A bad tempo that
        // leaves a lasting mark on the delay time therefore still shows in the blocks after it.
        static constexpr double tempos[] = {120.0,  60.0,
                                            20.0,   300.0,
                                            0.0,    std::numeric_limits<double>::quiet_NaN(),
                                            -5.0,   90.0,
                                            1000.0, std::numeric_limits<double>::infinity()};
        // Built anew for each block with nothing but the tempo set, and handed over before process
        // so that this block already runs with it.
        juce::AudioPlayHead::PositionInfo position;
        position.setBpm(tempos[m_block++ % std::size(tempos)]);
        m_delay.setPositionInfo(position);
        m_delay.process(block.getArrayOfWritePointers(), block.getNumChannels(), block.getNumSamples());
    }
    void visitState(const StateVisitor& visit) const override
    {
        visit("ducker", m_delay.getDucker().envelope.value);
        // The current time is visited because an invalid tempo would reach it first, perhaps
        // before any damage can be heard in the output.
        visit("time", static_cast<double>(m_delay.getCurrentTimeMs(true)));
        for (const auto* filter : {&m_delay.getLowCut(), &m_delay.getHighCut()})
            for (const auto& channel : filter->channels)
                visitBiquad(channel, visit);
    }

private:
    VelmoDelay m_delay;
    size_t m_block = 0;
};

// Per-sample powers and logarithms make these costly: shorter runs keep the suite's time.
constexpr double k_macroChainSeconds = 3.0;

void addMacroChainCases(std::vector<RobustnessCase>& cases)
{
    // An index rather than an iterator, because the push_backs below can reallocate the vector and
    // would leave an iterator dangling.
    const size_t first = cases.size();
    using namespace Tolvane::Algos;
    addStageCase<Tube>(cases, "Tube");
    addStageCase<FuzzPedal>(cases, "FuzzPedal");
    addStageCase<Rectify>(cases, "Rectify");
    cases.push_back(effectCase<Tape>(
        "Tape", 8.0, [](Tape& tape, Setting setting) { tape.setDrive(pick(setting, 0.0, 50.0, 100.0)); }, visitTape));

    cases.push_back(effectCase<VelmoSaturation>(
        "VelmoSaturation", 64.0,
        [](VelmoSaturation& saturation, Setting setting)
        {
            saturation.setType(pick(setting, 0, 1, 3));
            saturation.setDrive(pick(setting, 0.0f, 0.0f, 100.0f));
            saturation.setBlend(pick(setting, 0.0f, 0.0f, 100.0f));
            // The numbers run downwards here, 20000, 20 and 1, so the minimum setting gets the
            // largest crush rate.
            saturation.setCrushRate(pick(setting, 20000.0f, 20.0f, 1.0f));
            saturation.setDynamics(pick(setting, 0.0f, 0.0f, 100.0f));
            saturation.setTone(pick(setting, 0.0f, 40.0f, 100.0f));
        },
        [](const VelmoSaturation& saturation, const StateVisitor& visit)
        {
            visit("slow", saturation.getDetector().slow.value);
            visit("fast", saturation.getDetector().fast.value);
            visitTape(saturation.getDirt().getTape(), visit);
            visitStereoBiquad(saturation.getDirt().getTube().getTone(), visit);
            // Reads two of the shelves, and of those the one at index 1. What a visitor leaves out
            // is not checked directly and can be noticed only through the output.
            for (const auto shelf : {VelmoSaturation::PreHigh, VelmoSaturation::PostLow})
                visitBiquad(saturation.getShelf(shelf, 1).channel, visit);
        }));

    cases.push_back(effectCase<VelmoBitCrusher>(
        "VelmoBitCrusher", 32.0,
        [](VelmoBitCrusher& crusher, Setting setting)
        {
            crusher.setBitDepth(pick(setting, 0.0f, 100.0f, 100.0f));
            // The target runs from 1 Hz, where one held value would span a whole second of input,
            // to 1 MHz, which is above every rate in the default options, so the device never runs
            // as fast as the target.
            crusher.setTargetSampleRate(pick(setting, 1.0f, 44100.0f, 1.0e6f));
            crusher.setCodecAmount(pick(setting, 0.0f, 0.0f, 100.0f));
            crusher.setDynamics(pick(setting, 0.0f, 9.1f, 100.0f));
            crusher.setTone(pick(setting, 0.0f, 56.4f, 100.0f));
        },
        [](const VelmoBitCrusher& crusher, const StateVisitor& visit)
        {
            for (const int channel : {0, 1})
            {
                visitBiquad(crusher.getHighShelf(channel).channel, visit);
                visitBiquad(crusher.getLowShelf(channel).channel, visit);
                visit("slow", crusher.getDetector(channel).slow.value);
            }
        }));

    cases.push_back(effectCase<VelmoFilter>(
        "VelmoFilter", 64.0,
        [](VelmoFilter& filter, Setting setting)
        {
            filter.setType(pick(setting, 0, 1, 2));
            filter.setCutoff(pick(setting, 20.0f, 20000.0f, 20000.0f), true);
            filter.setResonance(pick(setting, 0.2f, 0.7f, 12.0f));
            filter.setSlope(pick(setting, 0, 0, 3));
            filter.setGain(pick(setting, -24.0f, 0.0f, 24.0f));
            filter.setEnvelopeAmount(pick(setting, -100.0f, 0.0f, 100.0f));
            filter.setEnvelopeSensitivity(pick(setting, -96.0f, 0.0f, -30.0f));
            filter.setEnvelopeAttack(pick(setting, 0.0f, 1.0f, 1000.0f));
            filter.setEnvelopeRelease(pick(setting, 0.0f, 100.0f, 1000.0f));
        },
        [](const VelmoFilter& filter, const StateVisitor& visit)
        {
            visit("position", filter.getEnvelopePosition());
            // Walks through all stages whatever slope is set, so stages that a setting leaves idle
            // are checked as well as those in use.
            for (int stage = 0; stage < VelmoFilter::k_numStages; ++stage)
                for (const auto& channel : filter.getStage(stage).channels)
                    visitBiquad(channel, visit);
            for (const auto& channel : filter.getPeakFilter().channels)
                visitBiquad(channel, visit);
        }));

    // Filled in by hand, since TempoChangingDelay is a subject in its own right and needs no
    // effect or callbacks passed to it.
    RobustnessCase delay;
    delay.name = "VelmoDelay with a changing tempo";
    delay.peakBound = 256.0;
    delay.make = [] { return std::make_unique<TempoChangingDelay>(); };
    cases.push_back(delay);

    // Reaches exactly the cases added since first was taken. A case pushed anywhere above gets the
    // shorter length without further work, while those added by earlier functions keep theirs.
    for (size_t i = first; i < cases.size(); ++i)
        cases[i].seconds = k_macroChainSeconds;
}

// Fully wet at each setting, like the delay. The type is left alone here, because SpeakerSubject
// decides it in prepare and, when switching, before each block.
void applySpeaker(VelmoSpeaker& speaker, Setting setting)
{
    speaker.setMix(100.0);
    speaker.setMicBlend(pick(setting, 0.0f, 50.0f, 100.0f));
    speaker.setRoom(pick(setting, 0.0f, 50.0f, 100.0f));
    speaker.setAge(pick(setting, 0.0f, 50.0f, 100.0f));
    speaker.setTone(pick(setting, -100.0f, 0.0f, 100.0f));
    // Up to a split far above Nyquist at 32 kHz.
    speaker.setCrossover(pick(setting, 20.0f, 150.0f, 44100.0f));
}

// Covers the ageing filters and their dropout gain, the tone shelves and both rooms of the mic
// mixer. The rooms report their own state through the same visitor.
void visitSpeaker(const VelmoSpeaker& speaker, const StateVisitor& visit)
{
    const auto& age = speaker.getAgeFilter();
    visitStereoBiquad(age.getLowPass(), visit);
    visitStereoBiquad(age.getHighPass(), visit);
    visit("dropout gain", age.getDropout().getGain());
    visitStereoBiquad(speaker.getToneFilter().getHighShelf(), visit);
    visitStereoBiquad(speaker.getToneFilter().getLowShelf(), visit);
    speaker.getMicMixer().getRoomA().visitState(visit);
    speaker.getMicMixer().getRoomB().visitState(visit);
}

// The speaker of one type, its responses given before prepare so that every run convolves from
// its first sample, or with its type moving on before every block through all four.
class SpeakerSubject : public RobustnessSubject
{
public:
    explicit SpeakerSubject(int type) : m_type(type) {}

    void prepare(double sampleRate, int maxBlockSize) override
    {
        // The switching case carries a type of -1, which is raised to 0 here so that it starts
        // from a real type.
        m_speaker.setType(std::max(m_type, 0));
        m_speaker.prepare(sampleRate, 2, maxBlockSize);
    }
    void apply(Setting setting) override { applySpeaker(m_speaker, setting); }
    void process(juce::AudioBuffer<float>& block) override
    {
        // Counts 0, 1, 2, 3 and round again. The first block asks for type 0, which prepare has
        // already set, so the first actual change comes with the second block. Changing ahead of
        // process makes the switch part of the checked work, allocations included.
        if (m_type < 0)
            m_speaker.setType(static_cast<int>(m_block++ % 4));
        m_speaker.process(block.getArrayOfWritePointers(), block.getNumChannels(), block.getNumSamples());
    }
    void visitState(const StateVisitor& visit) const override { visitSpeaker(m_speaker, visit); }

    // Has to stay negative: process recognises switching by a type below 0, and 0 to 3 are real
    // types.
    static constexpr int k_switching = -1;

private:
    VelmoSpeaker m_speaker;
    int m_type;
    std::size_t m_block = 0;
};

// The zero-latency convolution costs far more per sample in blocks of one sample (about 50 s for
// a second at 192 kHz): short runs there.
constexpr double k_convolvingSeconds = 0.25;
// By the estimate above, 0.01 s at 192 kHz is 1920 calls and takes about half a second. With three
// settings and four signals that is still some 6 s for that rate alone, so raising this value is
// felt quickly.
constexpr double k_singleSampleConvolvingSeconds = 0.01;
constexpr double k_speakerPeak = 64.0;

void addSpeakerCases(std::vector<RobustnessCase>& cases)
{
    for (const int type : {0, 1, 2, 3, SpeakerSubject::k_switching})
    {
        RobustnessCase speaker;
        speaker.name = type == SpeakerSubject::k_switching ? "VelmoSpeaker switching types"
                                                           : "VelmoSpeaker type " + std::to_string(type);
        speaker.peakBound = k_speakerPeak;
        speaker.make = [type] { return std::make_unique<SpeakerSubject>(type); };
        // Type 3 gets the longer runs and no special length for single samples, unlike the types
        // treated as convolving. The switching case passes through all four types, so it has to
        // take the short lengths.
        speaker.seconds = type == 3 ? k_macroChainSeconds : k_convolvingSeconds;
        speaker.singleSampleSeconds = type == 3 ? 0.0 : k_singleSampleConvolvingSeconds;
        cases.push_back(std::move(speaker));
    }
}

// The reverbs' own cut filters at their extremes, far above Nyquist at 32 kHz included.
template <typename Reverb>
void setReverbCuts(Reverb& reverb, Setting setting)
{
    // The two cuts move together, so the band closes from either end: at the minimum the high cut
    // comes down to 20 Hz, where the low cut also sits, and at the maximum the low cut goes up to
    // 20 kHz, beyond the 16 kHz Nyquist of the lowest rate.
    reverb.setLowCut(pick(setting, 20.0, 80.0, 20000.0));
    reverb.setHighCut(pick(setting, 20.0, 7500.0, 44100.0));
}

// Turns the member function into the free function form that StepSubject's Visit expects, so each
// reverb can be passed as visitReverb with its type.
template <typename Reverb>
void visitReverb(const Reverb& reverb, const StateVisitor& visit)
{
    reverb.visitState(visit);
}

// A reverb tail at full feedback takes seconds to build up; its length is tested on its own.
constexpr double k_reverbSeconds = 2.0;
// Bound of a reverb by itself. VelmoReverb adds its own gains around one, so its cases multiply
// this.
constexpr double k_reverbPeak = 64.0;

void addReverbCases(std::vector<RobustnessCase>& cases)
{
    using Hall = Quarrow::HallVerb<2, 4, 2>;
    using Plate = Quarrow::ReverbFDN8;
    // Generic lambdas, so one pair serves all three reverb types. StepSubject passes on the rate
    // but not the block size, so 4096, the largest of the default block sizes, is given here as a
    // fixed value.
    const auto prepare = [](auto& reverb, double rate) { reverb.prepare(rate, 2, 4096); };
    const auto step = [](auto& reverb, double& left, double& right) { reverb.processSample(left, right); };

    cases.push_back(stepCase<Hall>(
        "HallVerb", k_reverbPeak, prepare, step,
        [](Hall& hall, Setting setting)
        {
            hall.setDecay(pick(setting, 0.0, 50.0, 100.0));
            hall.setLength(pick(setting, 15.0, 47.5, 80.0));
            hall.setModulation(2.5f, 0.25f);
            setReverbCuts(hall, setting);
        },
        visitReverb<Hall>));
    cases.push_back(stepCase<Plate>(
        "ReverbFDN8", k_reverbPeak, prepare, step,
        [](Plate& plate, Setting setting)
        {
            plate.setSize(pick(setting, 0.0, 50.0, 100.0));
            plate.setDecay(pick(setting, 0.0, 40.0, 80.0));
            plate.setModDepth(5.0);
            plate.setModRate(0.25);
            setReverbCuts(plate, setting);
        },
        visitReverb<Plate>));
    cases.push_back(stepCase<BPBReverb>(
        "BPBReverb", k_reverbPeak, prepare, step,
        [](BPBReverb& spring, Setting setting)
        {
            spring.setDecayTime(pick(setting, 0.0, 2500.0, 5000.0));
            spring.setSize(pick(setting, 0.2, 0.5253, 1.3797));
            setReverbCuts(spring, setting);
        },
        visitReverb<BPBReverb>));
    // Counts back over the three cases just pushed. The 3 has to match their number: with a fourth
    // and no change here, the first one would run for the default 10 s. The iterator is taken
    // after the last push_back, so it is valid.
    for (auto c = cases.end() - 3; c != cases.end(); ++c)
        c->seconds = k_reverbSeconds;

    auto selector = effectCase<MultiVerb>(
        "MultiVerb", k_reverbPeak,
        [](MultiVerb& multi, Setting setting)
        {
            // The type moves with the setting: 0 at the minimum, 1 at the default, 2 at the
            // maximum. The parameters of all three reverbs are set each time and all three states
            // are visited, so the ones not selected are checked too.
            multi.setType(pick(setting, 0, 1, 2));
            multi.getHall().setDecay(pick(setting, 0.0, 50.0, 100.0));
            multi.getPlate().setSize(pick(setting, 0.0, 50.0, 100.0));
            multi.getSpring().setDecayTime(pick(setting, 0.0, 2500.0, 5000.0));
        },
        [](const MultiVerb& multi, const StateVisitor& visit)
        {
            multi.getHall().visitState(visit);
            multi.getPlate().visitState(visit);
            multi.getSpring().visitState(visit);
        });
    selector.seconds = k_reverbSeconds;
    cases.push_back(std::move(selector));

    // Here the type is fixed per case, so each reverb goes through all three settings, which the
    // MultiVerb case does not do.
    for (const int type : {0, 1, 2})
    {
        // +6 dB in and out around the reverb.
        auto effect = effectCase<VelmoReverb>(
            std::string("VelmoReverb ") + k_reverbTypeNames[type], 4.0 * k_reverbPeak,
            [type](VelmoReverb& reverb, Setting setting)
            {
                // Stays enabled even at the minimum, unlike the VelmoDspBase case. The minimum has
                // a mix of 0, so a fault in the reverb might not reach the output there and has to
                // be found in the visited state.
                reverb.setEnabled(true);
                reverb.setType(type);
                reverb.setLength(pick(setting, 0.0f, 50.0f, 100.0f));
                reverb.setSize(pick(setting, 0.0f, 50.0f, 100.0f));
                reverb.setPreDelay(pick(setting, 0.0f, 13.7f, 100.0f));
                reverb.setDuck(pick(setting, 0.0f, 0.0f, 100.0f));
                reverb.setLowCut(pick(setting, 20.0f, 20.0f, 20000.0f));
                reverb.setHighCut(pick(setting, 20.0f, 20000.0f, 20000.0f));
                reverb.setMix(pick(setting, 0.0, 100.0, 100.0));
                // With 6 dB on either side the level grows by about 3.98, which is why the bound
                // is 4 times that of a bare reverb, 256.
                reverb.setInputGain(pick(setting, -6.0f, 0.0f, 6.0f));
                reverb.setOutputGain(pick(setting, -6.0f, 0.0f, 6.0f));
            },
            [](const VelmoReverb& reverb, const StateVisitor& visit)
            {
                const auto& algorithms = reverb.getSelector();
                algorithms.getHall().visitState(visit);
                algorithms.getPlate().visitState(visit);
                algorithms.getSpring().visitState(visit);
                visitGainComputer(reverb.getDucker(), visit);
            });
        effect.seconds = k_reverbSeconds;
        cases.push_back(std::move(effect));
    }
}

// Runs when GoogleTest builds its list of tests. The cases hold factories and not subjects, so
// this allocates no delay lines or filters; those are made when a case calls make. A new group of
// cases has to be called from here to run at all.
std::vector<RobustnessCase> allCases()
{
    std::vector<RobustnessCase> cases;
    addFilterCases(cases);
    addFollowerCases(cases);
    addDynamicsCases(cases);
    addEffectCases(cases);
    addMacroChainCases(cases);
    addSpeakerCases(cases);
    addReverbCases(cases);
    return cases;
}

// Empty on purpose: it ties the test to its parameter type, and a test keeps nothing between
// cases.
class Robustness : public testing::TestWithParam<RobustnessCase>
{
};
} // namespace

TEST_P(Robustness, StaysFiniteNormalAndBounded)
{
    // Runs with the default options: five rates, four block sizes, three settings and four
    // signals, 240 combinations for a case. They all report into one list, so a failure in one
    // does not hide the others.
    const auto failures = runRobustness(GetParam());
    // At most ten messages are printed, since one fault can fail most combinations. The check
    // after the loop still gives the full count and also decides the result when the list is
    // longer.
    for (size_t i = 0; i < failures.size() && i < 10; ++i)
        ADD_FAILURE() << failures[i];
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed runs";
}

// Makes one test per case and names it after the case, so a single block can be picked with a test
// filter.
INSTANTIATE_TEST_SUITE_P(EveryBlock, Robustness, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<RobustnessCase>& param)
                         {
                             // GoogleTest wants unique names without spaces or punctuation, so
                             // each other character becomes an underscore: "VelmoSpeaker type 0"
                             // turns into "VelmoSpeaker_type_0". Two case names that differ only
                             // in such characters would collide.
                             std::string name;
                             // The cast matters because std::isalnum has undefined behaviour for
                             // negative values, and a plain char can be negative.
                             for (const char c : param.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });
