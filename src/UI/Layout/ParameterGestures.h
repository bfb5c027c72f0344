// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/ParameterManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmo::UI::Layout
{
// What the editor sets on its own, a host records as one complete gesture per parameter, as it
// would a click on the parameter's own control.
inline void setAsGesture(ParameterManager& parameters, const juce::String& id, float plainValue)
{
    parameters.beginChangeGesture(id);
    parameters.setValue(id, plainValue, true);
    parameters.endChangeGesture(id);
}

inline void resetAsGesture(ParameterManager& parameters, const juce::String& id)
{
    parameters.beginChangeGesture(id);
    parameters.resetToDefault(id);
    parameters.endChangeGesture(id);
}

// A bound slider taken away while the pointer drags it would leave the host in the drag's
// gesture for good: its gesture ends with it.
template <typename Slider>
void retireSlider(ParameterManager& parameters, std::unique_ptr<Slider>& slider)
{
    if (slider == nullptr)
        return;
    if (const auto* param = slider->getParamData(); param != nullptr && slider->isMouseButtonDown())
        parameters.endChangeGesture(param->id);
    slider.reset();
}
} // namespace Velmo::UI::Layout
