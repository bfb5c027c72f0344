// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sequencer/Step.h"

#include <array>
#include <cmath>

namespace Velmo::Core::Sequencer
{
namespace
{
// Gives steps their value ranges, mode names and limits. The ranges are built once into a shared
// table on first use, while sanitiseStep carries limits of its own and does not read that table. A
// change to one therefore has to be checked against the other: timing spans -50..50 in the table
// but is cut to 49 either way when a step is sanitised.
juce::NormalisableRange<float> makeRange(int property)
{
    // JUCE raises the 0..1 proportion to 1/skew, so this skew puts a tenth of the span at the
    // middle: 100 ms for attack, 600 ms for release.
    const float halfwaySkew = std::log(0.5f) / std::log(0.1f);
    switch (static_cast<StepProperty>(property))
    {
        case StepProperty::Probability:
        case StepProperty::Velocity:
            return {0.0f, 1.0f};
        case StepProperty::Pitch:
            return {-1200.0f, 1200.0f, 0.1f};
        case StepProperty::Attack:
            return {0.0f, 1000.0f, 1.0f, halfwaySkew};
        case StepProperty::Release:
            return {0.0f, 6000.0f, 1.0f, halfwaySkew};
        case StepProperty::Timing:
            return {-50.0f, 50.0f, 0.1f};
        default:
            return {0.0f, 1.0f};
    }
}

float clampedOr(float value, float low, float high, float fallback)
{
    // The finite test has to come first, since jlimit's comparisons are false for NaN and would
    // let it through. Infinities take the fallback too, not the nearer limit.
    return std::isfinite(value) ? juce::jlimit(low, high, value) : fallback;
}
} // namespace

const juce::NormalisableRange<float>& getStepValueRange(int property)
{
    // Properties 0..8 have their own entry; every other number shares the plain 0..1 one.
    static const auto* const ranges = []
    {
        // Never deleted, so references handed out stay valid even during static destruction.
        auto* table = new std::array<juce::NormalisableRange<float>, 10>();
        for (int index = 0; index < 10; ++index)
            (*table)[static_cast<std::size_t>(index)] = makeRange(index);
        return table;
    }();
    const int slot = property >= 0 && property <= 8 ? property : 9;
    return (*ranges)[static_cast<std::size_t>(slot)];
}

juce::String getPerformModeName(int mode, bool shortForm)
{
    static const char* const longNames[] = {
        "-",           "2 Roll",      "3 Roll",       "4 Roll",       "6 Roll",
        "8 Roll",      "Ghost Note",  "Ghost Note 2", "Flam",         "Crescendo 2",
        "Crescendo 3", "Crescendo 4", "Diminuendo 2", "Diminuendo 3", "Diminuendo 4",
        "Rise 2",      "Rise 3",      "Rise 4",       "Fall 2",       "Fall 3",
        "Fall 4",      "Accent"};
    static const char* const shortNames[] = {"-",  "2",  "3",  "4",  "6",  "8",  "G",  "G2", "Flam", "C2", "C3",
                                             "C4", "D2", "D3", "D4", "R2", "R3", "R4", "F2", "F3",   "F4", "A"};
    // Silent (22) is a valid stored mode but has no name, so it ends here too.
    if (mode < 0 || mode > 21)
        return {};
    return shortForm ? shortNames[mode] : longNames[mode];
}

Step sanitiseStep(const Step& step)
{
    // Starts from the defaults, so a field not copied below would be silently reset.
    Step result;
    result.enabled = step.enabled;
    result.held = step.held;
    result.probability = clampedOr(step.probability, 0.0f, 1.0f, 1.0f);
    result.velocity = clampedOr(step.velocity, 0.0f, 1.0f, 1.0f);
    result.pitch = clampedOr(step.pitch, -1200.0f, 1200.0f, 0.0f);
    result.attack = clampedOr(step.attack, 0.0f, 1000.0f, 0.0f);
    result.release = clampedOr(step.release, 0.0f, 6000.0f, 0.0f);
    result.timing = clampedOr(step.timing, -k_maxStoredTiming, k_maxStoredTiming, 0.0f);
    result.volume = clampedOr(step.volume, -100.0f, 24.0f, 0.0f);
    result.performMode = step.performMode >= 0 && step.performMode < k_numPerformModes ? step.performMode : 0;
    return result;
}
} // namespace Velmo::Core::Sequencer
