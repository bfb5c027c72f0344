// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/DspParamSet.h"

#include <array>

class VelmoNoise;

// The Noise effect's host parameters: the base set's five, with its three modes, and five of
// its own.
class NoiseParamSet : public DspParamSet
{
public:
    enum Control : int
    {
        Source = 0,
        Gain,
        Tone,
        Threshold,
        Release,
        NumControls
    };

    // A null effect gives descriptors whose callbacks do nothing.
    NoiseParamSet(const juce::String& name, VelmoNoise* effect);

    juce::Array<ParameterManager::ParamData*> getParams() override;

    ParameterManager::ParamData& getControl(Control control) { return m_controls[static_cast<size_t>(control)]; }

    static const juce::StringArray& getSourceNames();

private:
    std::array<ParameterManager::ParamData, NumControls> m_controls;
};
