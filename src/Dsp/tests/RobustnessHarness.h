// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/MixableEffectBase.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The robustness run every effect goes through: its minimum, default and maximum settings
// over silence, an impulse, a full-scale DC step and full-scale noise, at several rates and
// block sizes, with flush-to-zero off. A run fails on NaN, infinity or a subnormal value in
// the output or in the state the subject exposes, on a peak above the stated bound, and on
// any allocation while processing.
namespace DspTesting
{
enum class Setting
{
    Minimum,
    Default,
    Maximum
};

enum class Signal
{
    Silence,
    Impulse,
    DcStep,
    Noise
};

using StateVisitor = std::function<void(const char* name, double value)>;

class RobustnessSubject
{
public:
    virtual ~RobustnessSubject() = default;

    virtual void prepare(double sampleRate, int maxBlockSize) = 0;
    virtual void apply(Setting setting) = 0;
    virtual void process(juce::AudioBuffer<float>& block) = 0;
    virtual void visitState(const StateVisitor& visit) const = 0;
    // Subjects whose real output is double precision check it themselves (see StepSubject).
    virtual bool putsOutFloats() const { return true; }
};

struct RobustnessCase
{
    std::string name;
    std::function<std::unique_ptr<RobustnessSubject>()> make;
    double peakBound = 1.0;
    int numChannels = 2;
    // Seconds of each run when above 0, for subjects too costly for the options' length.
    double seconds = 0.0;
    // Seconds of the runs in blocks of one sample when above 0, for subjects costly per call.
    double singleSampleSeconds = 0.0;
};

// Test logs name a case rather than dump its bytes.
inline void PrintTo(const RobustnessCase& robustnessCase, std::ostream* out)
{
    *out << robustnessCase.name;
}

struct RobustnessOptions
{
    double seconds = 10.0;
    std::vector<double> sampleRates{32000.0, 44100.0, 48000.0, 96000.0, 192000.0};
    std::vector<int> blockSizes{1, 64, 511, 4096};
    std::vector<Setting> settings{Setting::Minimum, Setting::Default, Setting::Maximum};
    std::vector<Signal> signals{Signal::Silence, Signal::Impulse, Signal::DcStep, Signal::Noise};
};

// One line per failed run; empty when every run passed.
std::vector<std::string> runRobustness(const RobustnessCase& robustnessCase, const RobustnessOptions& options = {});

// Any effect of the system, driven through its own prepare and process.
template <typename Effect>
class EffectSubject : public RobustnessSubject
{
public:
    using Apply = std::function<void(Effect&, Setting)>;
    using Visit = std::function<void(const Effect&, const StateVisitor&)>;

    EffectSubject(std::unique_ptr<Effect> effect, int numChannels, Apply apply, Visit visit = {})
        : m_effect(std::move(effect)), m_numChannels(numChannels), m_apply(std::move(apply)), m_visit(std::move(visit))
    {
    }

    void prepare(double sampleRate, int maxBlockSize) override
    {
        m_effect->prepare(sampleRate, m_numChannels, maxBlockSize);
    }
    void apply(Setting setting) override { m_apply(*m_effect, setting); }
    void process(juce::AudioBuffer<float>& block) override
    {
        m_effect->process(block.getArrayOfWritePointers(), block.getNumChannels(), block.getNumSamples());
    }
    void visitState(const StateVisitor& visit) const override
    {
        if (m_visit)
            m_visit(*m_effect, visit);
    }

private:
    std::unique_ptr<Effect> m_effect;
    int m_numChannels;
    Apply m_apply;
    Visit m_visit;
};

// A per-sample-pair block (filter, follower, gain computer) run directly, outside any effect's
// no-denormals guard, so that its own flushing is what keeps it clean. Its outputs are doubles
// and are checked as doubles; the block handed back only carries them for the peak check.
template <typename Block>
class StepSubject : public RobustnessSubject
{
public:
    using Prepare = std::function<void(Block&, double sampleRate)>;
    using Step = std::function<void(Block&, double& left, double& right)>;
    using Apply = std::function<void(Block&, Setting)>;
    using Visit = std::function<void(const Block&, const StateVisitor&)>;

    StepSubject(Prepare prepareBlock, Step step, Apply apply, Visit visit)
        : m_prepare(std::move(prepareBlock)),
          m_step(std::move(step)),
          m_apply(std::move(apply)),
          m_visit(std::move(visit))
    {
    }

    void prepare(double sampleRate, int) override { m_prepare(m_block, sampleRate); }
    void apply(Setting setting) override { m_apply(m_block, setting); }
    void process(juce::AudioBuffer<float>& buffer) override
    {
        const int numChannels = buffer.getNumChannels();
        float* left = buffer.getWritePointer(0);
        float* right = numChannels > 1 ? buffer.getWritePointer(1) : nullptr;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            double l = left[i];
            double r = right != nullptr ? static_cast<double>(right[i]) : l;
            m_step(m_block, l, r);
            noteOutput(l);
            noteOutput(r);
            left[i] = static_cast<float>(l);
            if (right != nullptr)
                right[i] = static_cast<float>(r);
        }
    }
    void visitState(const StateVisitor& visit) const override
    {
        visit("first bad output", m_firstBadOutput);
        m_visit(m_block, visit);
    }
    bool putsOutFloats() const override { return false; }

private:
    void noteOutput(double value) noexcept
    {
        if (m_firstBadOutput == 0.0 && (!std::isfinite(value) || std::fpclassify(value) == FP_SUBNORMAL))
            m_firstBadOutput = value;
    }

    Block m_block{};
    Prepare m_prepare;
    Step m_step;
    Apply m_apply;
    Visit m_visit;
    double m_firstBadOutput = 0.0;
};

// Picks the value of a setting from a (minimum, default, maximum) triple.
template <typename T>
T pick(Setting setting, T minimum, T standard, T maximum)
{
    switch (setting)
    {
        case Setting::Minimum:
            return minimum;
        case Setting::Maximum:
            return maximum;
        case Setting::Default:
            break;
    }
    return standard;
}
} // namespace DspTesting
