// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/DspParamSet.h"

#include <array>

// The Reverb's host parameters: the five every effect has, then length, size, pre-delay, low
// and high cut, and duck.
class ReverbParamSet : public DspParamSet
{
public:
    enum ReverbParameter : int
    {
        Length = 0,
        Size,
        PreDelay,
        LowCut,
        HighCut,
        Duck,
        NumReverbParameters
    };

    // The callbacks drive the effect when it is a VelmoReverb, and do nothing otherwise.
    ReverbParamSet(const juce::String& name, VelmoDspBase* effect);

    juce::Array<ParameterManager::ParamData*> getParams() override;

    ParameterManager::ParamData& getReverbParam(ReverbParameter parameter)
    {
        return m_reverbParams[static_cast<size_t>(parameter)];
    }

    // "Reverb Length" shows seconds although it holds percent: x / 100 * 7.5 + 0.5.
    static std::function<juce::String(float, int)> lengthToText();
    static std::function<float(const juce::String&)> textToLength();

private:
    std::array<ParameterManager::ParamData, NumReverbParameters> m_reverbParams;
};
