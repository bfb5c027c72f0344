// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/DspParamSet.h"

#include <array>

class VelmoDynamic;

// The Dynamic effect's host parameters: the base set's four (no modes) and six of its own.
class DynamicParamSet : public DspParamSet
{
public:
    enum Control : int
    {
        Compression = 0,
        TransientAttack,
        TransientSustain,
        Gate,
        CompressorAttack,
        CompressorRelease,
        NumControls
    };

    // A null effect gives descriptors whose callbacks do nothing.
    DynamicParamSet(const juce::String& name, VelmoDynamic* effect);

    juce::Array<ParameterManager::ParamData*> getParams() override;

    ParameterManager::ParamData& getControl(Control control) { return m_controls[static_cast<size_t>(control)]; }

private:
    std::array<ParameterManager::ParamData, NumControls> m_controls;
};
