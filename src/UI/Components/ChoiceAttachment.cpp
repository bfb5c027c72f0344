// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/ChoiceAttachment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <stdexcept>

namespace Velmo::UI::Components
{
namespace
{
// Throws rather than returning null, so the constructor can bind its reference member during
// initialisation, before the follower exists.
juce::RangedAudioParameter& parameterOf(ParameterManager& manager, const juce::String& id)
{
    auto* parameter = manager.getParameter(id);
    if (parameter == nullptr)
        throw std::out_of_range("no parameter " + id.toStdString());
    return *parameter;
}
} // namespace

ChoiceAttachment::ChoiceAttachment(ParameterManager& manager, const juce::String& paramId, juce::ComboBox& box)
    : m_manager(manager),
      m_paramId(paramId),
      m_parameter(parameterOf(manager, paramId)),
      m_box(box),
      m_follower(manager, paramId, [this](float plainValue) { show(plainValue); })
{
    // Runs before the listener is added, so taking over the parameter's current value doesn't come
    // back as a user's choice.
    show(m_manager.getRawValue(m_paramId));
    m_box.addListener(this);
}

ChoiceAttachment::~ChoiceAttachment()
{
    m_box.removeListener(this);
}

void ChoiceAttachment::show(float plainValue)
{
    const int last = m_box.getNumItems() - 1;
    // With five items last is 4, so a normalised 0.5 selects index 2.
    const int index = juce::roundToInt(m_parameter.convertTo0to1(plainValue) * static_cast<float>(last));
    if (index == m_box.getSelectedItemIndex())
        return;
    // The synchronous notification still reaches the box's other listeners, while the flag makes
    // comboBoxChanged() ignore it and start no gesture.
    const juce::ScopedValueSetter<bool> showing(m_showing, true);
    m_box.setSelectedItemIndex(index, juce::sendNotificationSync);
}

void ChoiceAttachment::comboBoxChanged(juce::ComboBox*)
{
    if (m_showing)
        return;
    const int last = m_box.getNumItems() - 1;
    // A box with one item has last 0; taking position 0 avoids dividing by zero.
    const float position =
        last > 0 ? static_cast<float>(m_box.getSelectedItemIndex()) / static_cast<float>(last) : 0.0f;
    const float plainValue = m_parameter.convertFrom0to1(position);
    if (juce::approximatelyEqual(plainValue, m_manager.getRawValue(m_paramId)))
        return;
    m_manager.setValueAsGesture(m_paramId, plainValue);
}
} // namespace Velmo::UI::Components
