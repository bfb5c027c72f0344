// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace Velmo::Core::Sequencer
{
// One step of a key lane.
struct Step
{
    bool enabled = false;
    bool held = false;
    float probability = 1.0f;
    float velocity = 1.0f;
    float pitch = 0.0f;   // cents
    float attack = 0.0f;  // ms, 0 = the key's own
    float release = 0.0f; // ms, 0 = the key's own
    float timing = 0.0f;  // percent of a step
    float volume = 0.0f;  // dB; only the Accent note sets it
    int performMode = 0;

    bool operator==(const Step& other) const = default;
};

// The step properties by number, as the state tree and the editor address them.
enum class StepProperty : int
{
    Enabled = 0,
    Held = 1,
    Probability = 2,
    Velocity = 3,
    Pitch = 4,
    Attack = 5,
    Release = 6,
    Timing = 7,
    Perform = 8,
};

enum PerformMode : int
{
    Single = 0,
    Roll2,
    Roll3,
    Roll4,
    Roll6,
    Roll8,
    GhostNote,
    GhostNote2,
    Flam,
    Crescendo2,
    Crescendo3,
    Crescendo4,
    Diminuendo2,
    Diminuendo3,
    Diminuendo4,
    Rise2,
    Rise3,
    Rise4,
    Fall2,
    Fall3,
    Fall4,
    Accent,
    Silent,
};

constexpr int k_numPerformModes = 23;
constexpr float k_maxStoredTiming = 49.0f;
constexpr float k_notePitchLimitCents = 2400.0f;
constexpr float k_accentVolumeDb = 3.0f;

// Shared, created once; the editor, the state handler and the lanes read it.
const juce::NormalisableRange<float>& getStepValueRange(int property);

// Empty for modes outside 0..21.
juce::String getPerformModeName(int mode, bool shortForm);

// Steps come from saved state and presets: every field is brought into its range (a value that is
// not a number takes the default) before a lane plays it.
Step sanitiseStep(const Step& step);
} // namespace Velmo::Core::Sequencer
