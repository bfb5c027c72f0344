// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Constants shared by the engine, the processor and the editor. They live with the core
// because the core checks its limits against them.

#include "Core/Key.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <string>

namespace Velmo::Plugin::Constants
{
// -96 dB: the floor of the dynamics' and saturation's level conversions.
inline const double k_levelFloor = std::pow(10.0, -4.8);

// Amplitudes strictly below the floor read as -96 dB; the floor itself converts normally.
inline double amplitudeToDecibels(double amplitude)
{
    const double magnitude = std::abs(amplitude);
    return magnitude < k_levelFloor ? -96.0 : 20.0 * std::log10(magnitude);
}

inline const juce::Identifier LFO_CRUSH{"lfo_crush"};
inline const juce::Identifier LFO_PITCH{"lfo_pitch"};
inline const juce::Identifier LFO_DYN{"lfo_dyn"};
inline const juce::Identifier LFO_VOL{"lfo_vol"};
inline const juce::Identifier LFO_REVERB{"lfo_reverb"};
inline const juce::Identifier LFO_HICUT{"lfo_hicut"};
inline const juce::Identifier LFO_LOCUT{"lfo_locut"};

// The seven modulation lanes of a phrase, in the order they are refreshed.
inline const std::array<juce::Identifier, 7> k_modulationIds = {LFO_CRUSH,  LFO_PITCH, LFO_DYN,  LFO_VOL,
                                                                LFO_REVERB, LFO_HICUT, LFO_LOCUT};

inline const juce::Identifier OCTAVE_OFFSET{"oct_offset"};

inline const std::string USER_BANK_FILE_NAME = "user.json";
inline const std::string KIT_FILE_EXTENSION = ".sbe";
// The kit the instrument opens with: the folder scan loads it first, whatever the others are called.
inline const std::string DEFAULT_KIT_FILE_NAME = "Ruvavirore Essentials.sbe";
inline const std::string BANK_DOCUMENT_EXTENSION = ".json";

inline const juce::String EDITOR_COMPONENT_ID = "EditorComponent";

constexpr int NUM_PLAYABLE_SAMPLES = 14;
constexpr int MAX_POSITIVE_PITCH_OFFSET_SEMIS = 48;
constexpr int k_numPatternSteps = 32;
constexpr int k_numPhrases = 5;
} // namespace Velmo::Plugin::Constants

// Engine, processor and editor code all write Constants::... as the assertion texts show.
namespace Constants = Velmo::Plugin::Constants;
