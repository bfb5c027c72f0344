// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Plugin/Processor/PluginProcessor.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace Velmo::FactoryPresets
{
using Plugin::PluginAudioProcessor;

// A factory kit's sample on one key.
struct KeySpec
{
    std::string kit;
    int sample;
    float volumeDb = 0.0f;
    float pan = 0.0f;
};

// One key lane of a phrase, one character per step:
//   'X' accent, 'x' normal, 'o' ghost, '?' half the time, '%' a quarter of the time,
//   'r' a roll of two, 't' a roll of three, 'f' a flam, 'A' an accent note, '.' rest.
struct LaneSpec
{
    int key;
    std::string pattern;
    // (step, cents) for the steps that play off their key's pitch.
    std::vector<std::pair<int, float>> pitches = {};
    float timing = 0.0f; // percent of a step, the whole lane early (< 0) or late
};

// A modulation lane: its target, the phrase switch that lets it act, and its nodes (x, y in 0..1).
struct ModulationSpec
{
    juce::Identifier target;
    juce::String switchPrefix;
    std::vector<std::pair<float, float>> nodes;
};

struct PhraseSpec
{
    int steps = 16;
    int rate = 4; // "1/16"
    float swing = 0.0f;
    int swingType = 0;
    std::vector<LaneSpec> lanes;
    std::vector<ModulationSpec> modulations = {};
};

struct PresetSpec
{
    std::string category;
    std::string name;
    std::array<KeySpec, 14> keys;
    std::vector<PhraseSpec> phrases;
    std::vector<std::string> insertOrder;
    // Parameter id and plain value: the insert effects' settings and anything else.
    std::vector<std::pair<std::string, float>> settings;
    std::array<float, 4> macros;
    Core::NoteName root;
    bool major;
};

const std::vector<PresetSpec>& factoryPresets();

// The bank index under which the processor loaded the kit of that name, -1 when none.
int findBank(PluginAudioProcessor& processor, const std::string& kitName);

// Brings the processor from the state it was given to the preset's sound.
void applyPreset(PluginAudioProcessor& processor, const PresetSpec& preset);

// Writes every factory preset below the processor's presets folder, each through the preset
// manager, starting from the state the processor holds now; returns the files in list order.
std::vector<juce::File> writeFactoryPresets(PluginAudioProcessor& processor);
} // namespace Velmo::FactoryPresets
