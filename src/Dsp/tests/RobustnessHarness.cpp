// SPDX-License-Identifier: GPL-3.0-or-later
#include "RobustnessHarness.h"

#include "AllocationCounter.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace DspTesting
{
namespace
{
// The switch has no default, so compilers that warn about unhandled enumerators will point here
// when one is added. The final return covers values outside the enumeration.
const char* nameOf(Setting setting)
{
    switch (setting)
    {
        case Setting::Minimum:
            return "minimum";
        case Setting::Default:
            return "default";
        case Setting::Maximum:
            return "maximum";
    }
    return "?";
}

const char* nameOf(Signal signal)
{
    switch (signal)
    {
        case Signal::Silence:
            return "silence";
        case Signal::Impulse:
            return "impulse";
        case Signal::DcStep:
            return "DC step";
        case Signal::Noise:
            return "noise";
    }
    return "?";
}

// Zero passes, while NaN, infinities and subnormals do not.
bool isBadValue(double value)
{
    return !std::isfinite(value) || std::fpclassify(value) == FP_SUBNORMAL;
}

// Output samples are tested as floats because widening hides the fault: 1e-40f is subnormal, but
// the same value held in a double is normal.
bool isBadSample(float value)
{
    return !std::isfinite(value) || std::fpclassify(value) == FP_SUBNORMAL;
}

// Generates the test input block by block. Noise draws from a running generator, so blocks must be
// filled in order from the start, while the other signals depend only on the sample index. The
// fixed seed gives each new source the same sequence, and drawing channel by channel within a
// sample keeps it independent of the block size.
class SignalSource
{
public:
    // The step comes 10 ms in, at sample 480 for 48 kHz, so the subject first runs on silence.
    SignalSource(Signal signal, double sampleRate) : m_signal(signal), m_stepStart(static_cast<long>(sampleRate * 0.01))
    {
    }

    void fill(juce::AudioBuffer<float>& block, long firstSample)
    {
        auto* const* channels = block.getArrayOfWritePointers();
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            // Counting from the start of the run rather than of the block makes the impulse fire
            // once, not in each block.
            const long n = firstSample + i;
            for (int channel = 0; channel < block.getNumChannels(); ++channel)
                channels[channel][i] = next(n);
        }
    }

private:
    float next(long n)
    {
        switch (m_signal)
        {
            case Signal::Silence:
                return 0.0f;
            case Signal::Impulse:
                return n == 0 ? 1.0f : 0.0f;
            case Signal::DcStep:
                return n >= m_stepStart ? 1.0f : 0.0f;
            case Signal::Noise:
                return m_random.nextFloat() * 2.0f - 1.0f;
        }
        return 0.0f;
    }

    Signal m_signal;
    long m_stepStart;
    juce::Random m_random{20261215};
};

std::string describeRun(const RobustnessCase& robustnessCase, Setting setting, Signal signal, double sampleRate,
                        int blockSize)
{
    std::ostringstream text;
    text << robustnessCase.name << ", " << nameOf(setting) << " settings, " << nameOf(signal) << ", " << sampleRate
         << " Hz, blocks of " << blockSize;
    return text.str();
}

// The first fault of one run, or an empty text.
std::string runOnce(const RobustnessCase& robustnessCase, Setting setting, Signal signal, double sampleRate,
                    int blockSize, double seconds)
{
    // Subnormals have to be enabled before the subject runs. Otherwise they would be flushed
    // before the checks see them, and the later test for a flag left on would fail without the
    // subject having touched it.
    juce::FloatVectorOperations::disableDenormalisedNumberSupport(false);

    // A fresh subject per run keeps state from leaking between combinations. Settings are applied
    // after preparing and before the first block.
    auto subject = robustnessCase.make();
    subject->prepare(sampleRate, blockSize);
    subject->apply(setting);

    juce::AudioBuffer<float> block(robustnessCase.numChannels, blockSize);
    SignalSource source(signal, sampleRate);
    const long total = static_cast<long>(seconds * sampleRate);
    std::string stateFault;
    const bool checkSubnormals = subject->putsOutFloats();

    for (long start = 0; start < total; start += blockSize)
    {
        // The last block may be shorter: 1000 samples in blocks of 512 run as 512 and 488. The
        // final argument of setSize lets the buffer keep its storage when it shrinks.
        const int length = static_cast<int>(std::min<long>(blockSize, total - start));
        block.setSize(robustnessCase.numChannels, length, false, false, true);
        source.fill(block, start);
        // Counting covers the process call alone, since filling the source and building fault
        // texts are not held to the same rule.
        AllocationCounter::start();
        subject->process(block);
        if (const auto allocations = AllocationCounter::stop(); allocations > 0)
            return "allocated " + std::to_string(allocations) + " times while processing";

        if (juce::FloatVectorOperations::areDenormalsDisabled())
            return "flush-to-zero left on after processing";

        for (int channel = 0; channel < block.getNumChannels(); ++channel)
        {
            const float* samples = block.getReadPointer(channel);
            for (int i = 0; i < length; ++i)
            {
                const float sample = samples[i];
                const bool bad = checkSubnormals ? isBadSample(sample) : !std::isfinite(sample);
                // A magnitude equal to the bound still passes. Subnormal outputs count as bad only
                // for subjects that report float output, whereas NaN and infinities count for all.
                if (!bad && std::abs(static_cast<double>(sample)) <= robustnessCase.peakBound)
                    continue;
                std::ostringstream where;
                if (bad)
                    where << "bad output " << sample;
                else
                    where << "peak " << sample << " above " << robustnessCase.peakBound;
                where << " at sample " << start + i << ", channel " << channel;
                return where.str();
            }
        }

        // The visitor cannot be stopped midway, so the callback keeps the first bad value and
        // ignores the rest.
        subject->visitState(
            [&stateFault](const char* name, double value)
            {
                if (stateFault.empty() && isBadValue(value))
                {
                    std::ostringstream text;
                    text << "bad state " << name << " = " << value;
                    stateFault = text.str();
                }
            });
        // State is inspected only between blocks, so the number tells how many samples had been
        // processed, not where the value first went bad.
        if (!stateFault.empty())
            return stateFault + " after sample " + std::to_string(start + length);
    }
    return {};
}

// The sanitizer stage sets VELMO_ROBUSTNESS_SECONDS: it looks for memory faults on every path,
// which a shorter run still takes, while a full run under the sanitizers would not fit the budget.
double runLength(double seconds)
{
    // Read once, on the first call, so later changes to the variable have no effect. Unset,
    // non-numeric, zero, negative and non-finite values all become 0, which means no cap.
    static const double cap = []
    {
        const char* text = std::getenv("VELMO_ROBUSTNESS_SECONDS");
        const double value = text != nullptr ? std::atof(text) : 0.0;
        return std::isfinite(value) && value > 0.0 ? value : 0.0;
    }();
    // The cap can only shorten a run: with 0.5, a run of 2 s becomes 0.5 s and one of 0.2 s stays
    // as it is.
    return cap > 0.0 ? std::min(seconds, cap) : seconds;
}
} // namespace

// Runs the full cross product of the options and returns one text per failing combination, so an
// empty result means no fault was found. A fault ends only its own run. An empty option list
// leaves nothing to run and also returns no failures.
std::vector<std::string> runRobustness(const RobustnessCase& robustnessCase, const RobustnessOptions& options)
{
    std::vector<std::string> failures;
    for (const auto setting : options.settings)
        for (const auto signal : options.signals)
            for (const double sampleRate : options.sampleRates)
                for (const int blockSize : options.blockSizes)
                {
                    // The case's own duration takes precedence over the options, and blocks of one
                    // sample may have a separate one because they need a process call per sample.
                    // With 2 s in the options, none in the case and 0.25 s for single samples,
                    // block size 1 runs 0.25 s and the others 2 s, before the cap applies.
                    const double caseSeconds = robustnessCase.seconds > 0.0 ? robustnessCase.seconds : options.seconds;
                    const double seconds = runLength(blockSize == 1 && robustnessCase.singleSampleSeconds > 0.0
                                                         ? robustnessCase.singleSampleSeconds
                                                         : caseSeconds);
                    const auto fault = runOnce(robustnessCase, setting, signal, sampleRate, blockSize, seconds);
                    if (!fault.empty())
                        failures.push_back(describeRun(robustnessCase, setting, signal, sampleRate, blockSize) + ": " +
                                           fault);
                }
    return failures;
}
} // namespace DspTesting
