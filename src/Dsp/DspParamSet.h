// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/ParameterManager.h"

#include <array>
#include <functional>

class VelmoDspBase;

// The five host parameters every user-facing effect exposes (input gain, output gain, power,
// mix, mode), named after the effect and wired to it through their change callbacks.
class DspParamSet
{
public:
    enum Parameter : int
    {
        InputGain = 0,
        OutputGain,
        Power,
        Mix,
        Mode,
        NumParameters
    };

    // A null effect gives descriptors whose callbacks do nothing.
    DspParamSet(const juce::String& name, VelmoDspBase* effect);
    virtual ~DspParamSet() = default;

    DspParamSet(const DspParamSet&) = delete;
    DspParamSet& operator=(const DspParamSet&) = delete;

    // Registration order: Power, Input Gain, Output Gain, Mix, then Mode when it has choices;
    // derived sets append their own.
    virtual juce::Array<ParameterManager::ParamData*> getParams();

    ParameterManager::ParamData& getParam(Parameter parameter) { return m_params[static_cast<size_t>(parameter)]; }

    // Below 1000 the whole hertz ("440Hz"), otherwise kilohertz with one decimal ("12.5kHz").
    static std::function<juce::String(float, int)> getFreqToStringLambda();
    // Reads those texts back: "12.5kHz" gives 12500, "440Hz" and "440" give 440; text without a
    // finite number gives 0, the bottom of any frequency range.
    static std::function<float(const juce::String&)> getStringToFreqLambda();
    const juce::String& getName() const noexcept { return m_name; }

protected:
    // The effect's modes, in index order.
    void setModeChoices(const juce::StringArray& choices);

    VelmoDspBase* getEffect() const noexcept { return m_effect; }

private:
    juce::String m_name;
    VelmoDspBase* m_effect;
    std::array<ParameterManager::ParamData, NumParameters> m_params;
};
