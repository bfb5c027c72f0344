// SPDX-License-Identifier: GPL-3.0-or-later
#include "Parameters/SampleParamSet.h"

#include "Parameters/ParamBuilders.h"
#include "Parameters/ParamTexts.h"

namespace
{
using ParamData = ParameterManager::ParamData;

// Works on its own copy of the descriptor, so a builder's result can be wrapped right inside the
// constructor's list. A floatToText that was already there is replaced.
ParamData withText(ParamData d, std::function<juce::String(float, int)> text)
{
    d.floatToText = std::move(text);
    return d;
}

ParamData withOneDecimalText(ParamData d)
{
    // The label must be set before this point, because its text is handed to oneDecimal here as
    // the unit to show.
    d.floatToText = ParamTexts::oneDecimal(d.label);
    return d;
}
} // namespace

SampleParamSet::SampleParamSet(int slotIndex)
{
    const ParamBuilder b{juce::String(slotIndex)};

    // Positions must follow the Parameter enum, because getParam uses the enumerator as the index:
    // Grid is 9, so "grid_" has to stay the tenth entry. A missing entry would still compile and
    // leave a default descriptor with an empty id at the end.
    m_params = {
        b.floating("Sample Start ", "sampleStart_", {0.0f, 1.0f, 0.000001f}, 0.0f),
        b.floating("Sample End ", "sampleEnd_", {0.0f, 1.0f, 0.000001f}, 1.0f),
        b.choice("Playback ", "playback_", {"Hold", "Latch", "Relative", "Oneshot"}, 0),
        b.choice("Speed ", "speed_", {"Normal", "Double", "Half"}, 0),
        b.choice("Choke ", "choke_", {"-", "1", "2", "3", "4"}, 0),
        b.choice("Playback Direction ", "directionSample_", {"Forwards", "Backwards"}, 0),
        b.onOff("Pendulum ", "pendulum_", false),
        b.onOff("Playback Direction Loop ", "directionLoopSample_", false),
        b.choice("Snap ", "snap_", {"Grid", "Transient", "Off"}, 2),
        withChoiceText(b.choice("Grid ", "grid_", {"1/32", "1/16", "1/8", "1/4", "1/2", "1"}, 3)),
        withText(b.floating("Fade ", "fade_", {0.0f, 500.0f, 0.1f}, 1.0f, "ms"), ParamTexts::rounded("ms")),
        withOneDecimalText(b.floating("Attack ", "attack_", centredRange(0.0f, 1000.0f, 0.1f, 100.0f), 1.0f, "ms")),
        withOneDecimalText(b.floating("Release ", "release_", centredRange(0.0f, 6000.0f, 0.1f, 600.0f), 1.0f, "ms")),
        withOneDecimalText(b.floating("Pan ", "pan_", {-100.0f, 100.0f, 0.1f}, 0.0f, "%")),
        withOneDecimalText(b.floating("Volume ", "volume_", centredRange(-120.0f, 12.0f, 0.1f, 0.0f), 0.0f, "dB")),
        b.onOff("BPM Warp ", "warpSample_", true),
        withOneDecimalText(b.floating("Pitch ", "pitchSample_", {-24.0f, 24.0f, 1.0f}, 0.0f, "st")),
        withOneDecimalText(b.floating("Fine ", "fine_", {-50.0f, 50.0f, 1.0f}, 0.0f, "ct")),
        withOneDecimalText(b.floating("Formant ", "formant_", {-24.0f, 24.0f, 0.1f}, 0.0f)),
    };
}

// index must be below NumParameters, as the array access is unchecked. The reference leads into
// this set, so a caller changes the descriptor in place.
ParameterManager::ParamData& SampleParamSet::getParam(Parameter index)
{
    return m_params[static_cast<size_t>(index)];
}

// Replaces any earlier callback. The manager keeps its own descriptor for each registered id, so a
// callback set here after registration does not reach it.
void SampleParamSet::setParamCallback(Parameter index, std::function<void(float)> callback)
{
    getParam(index).onChange = std::move(callback);
}
