// SPDX-License-Identifier: GPL-3.0-or-later
#include "Parameters/ParameterAttachments.h"

#include "Core/Assert.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Ties sliders and buttons to parameters in both directions. A parameter change is stored and then
// delivered on the message thread, at once or through the hand-off, to a callback that moves the
// control. While it does so, m_ignoreCallbacks is set, so the control's own notification does not
// write the value back. A user's action takes the other path, from the control's listener call to
// the parameter and the host. The control attachments show the current value before they start
// listening to the control.
ParameterManagerAttachment::ParameterManagerAttachment(ParameterManager& parameterManager, const juce::String& id,
                                                       std::function<void(float)> onValue)
    : m_manager(&parameterManager),
      m_paramId(id),
      m_callback(std::move(onValue)),
      m_handOff([this](unsigned) { deliver(); })
{
    // Listening starts before the value is read; the other way round, a change between the two
    // steps would be missed.
    m_manager->addListener(m_paramId, this);
    m_value.store(m_manager->getRawValue(m_paramId)); // 0 when the tree has no such parameter
}

ParameterManagerAttachment::~ParameterManagerAttachment()
{
    m_manager->removeListener(m_paramId, this);
}

void ParameterManagerAttachment::parameterChanged(const juce::String&, float newValue)
{
    // Stored before the post, so the delivery finds it. Only the latest value is kept: 0.2 and
    // then 0.7 within one poll from another thread give a single callback with 0.7.
    m_value.store(newValue);

    if (MessageThreadHandOff::onMessageThread())
    {
        // What another thread handed over is older than this.
        m_handOff.cancel();
        deliver();
    }
    else
    {
        // The work ignores which flags are set, but they must not be zero, as runPending skips the
        // work then.
        m_handOff.post(1);
    }
}

void ParameterManagerAttachment::deliver()
{
    if (m_callback)
        m_callback(m_value.load());
}

SliderAttachment::SliderAttachment(ParameterManager& parameterManager, const juce::String& paramId,
                                   juce::Slider& attachedSlider)
    : m_manager(&parameterManager),
      m_slider(&attachedSlider),
      m_parameter(parameterManager.getParameter(paramId)),
      m_attachment(parameterManager, paramId,
                   [this](float newValue)
                   {
                       // The notification has to be synchronous: sliderValueChanged then runs
                       // while the flag is still set and returns early. A later one would find the
                       // flag restored and write to the parameter.
                       const juce::ScopedValueSetter<bool> ignore(m_ignoreCallbacks, true);
                       m_slider->setValue(newValue, juce::sendNotificationSync);
                   })
{
    // The id must name an existing parameter, as the pointer is used without a further check from
    // here on.
    CORE_ASSERT(m_parameter != nullptr);
    auto* param = m_parameter;
    auto& target = attachedSlider;

    // The text functions capture the parameter and not this attachment, so they still work on a
    // slider that outlives it, as long as the parameter lives.
    target.valueFromTextFunction = [param](const juce::String& text)
    { return static_cast<double>(param->convertFrom0to1(param->getValueForText(text))); };
    target.textFromValueFunction = [param](double plainValue)
    { return param->getText(param->convertTo0to1(static_cast<float>(plainValue)), 0); };

    const auto defaultValue = param->convertFrom0to1(param->getDefaultValue());
    // The parameter reports its default as 0 to 1, while the slider works in plain values, hence
    // the conversion above.
    target.setDoubleClickReturnValue(true, static_cast<double>(defaultValue), juce::ModifierKeys::altModifier);

    // The slider's range maps through the parameter's own range, moved to the slider's ends.
    const auto& source = param->getNormalisableRange();
    using Mapping = float (*)(juce::NormalisableRange<float>&, float);
    // Wraps one float mapping as the double function the slider's range needs. Each wrapper owns a
    // copy of the parameter's range, so nothing refers to the local source afterwards.
    const auto through = [source](Mapping mapping)
    {
        // Mutable because each call writes the ends it is given into its own copy before mapping.
        return [mapping, moved = source](double start, double end, double value) mutable
        {
            moved.start = static_cast<float>(start);
            moved.end = static_cast<float>(end);
            return static_cast<double>(mapping(moved, static_cast<float>(value)));
        };
    };
    juce::NormalisableRange<double> range(
        static_cast<double>(source.start), static_cast<double>(source.end),
        through([](juce::NormalisableRange<float>& r, float v) { return r.convertFrom0to1(v); }),
        through([](juce::NormalisableRange<float>& r, float v) { return r.convertTo0to1(v); }),
        through([](juce::NormalisableRange<float>& r, float v) { return r.snapToLegalValue(v); }));
    // The three functions above do the converting and snapping; these fields only carry the
    // parameter's figures for code that reads them from the range.
    range.interval = static_cast<double>(source.interval);
    range.skew = static_cast<double>(source.skew);
    range.symmetricSkew = source.symmetricSkew;
    target.setNormalisableRange(range);

    // Comes after the range is set, since the slider would otherwise limit the value to its
    // earlier ends.
    m_attachment.parameterChanged(paramId, m_manager->getRawValue(paramId));
    // Called directly because setValue notifies nobody when the slider already holds that value.
    target.valueChanged();
    target.addListener(this);
}

SliderAttachment::~SliderAttachment()
{
    // A slider that outlives its attachment must not call back into it.
    if (m_slider != nullptr)
        m_slider->removeListener(this);
}

void SliderAttachment::sliderValueChanged(juce::Slider*)
{
    if (m_ignoreCallbacks)
        return;
    // The slider holds a plain value and the host takes 0 to 1: on a linear range of 0 to 200, 50
    // is sent as 0.25.
    m_parameter->setValueNotifyingHost(m_parameter->convertTo0to1(static_cast<float>(m_slider->getValue())));
}

void SliderAttachment::sliderDragStarted(juce::Slider*)
{
    // Opens the gesture that sliderDragEnded closes, so the host can take all changes of one drag
    // as a single edit.
    m_parameter->beginChangeGesture();
}

void SliderAttachment::sliderDragEnded(juce::Slider*)
{
    m_parameter->endChangeGesture();
}

ButtonAttachment::ButtonAttachment(ParameterManager& parameterManager, const juce::String& paramId,
                                   juce::Button& attachedButton)
    : m_button(&attachedButton),
      m_parameter(parameterManager.getParameter(paramId)),
      m_attachment(parameterManager, paramId,
                   [this](float newValue)
                   {
                       const juce::ScopedValueSetter<bool> ignore(m_ignoreCallbacks, true);
                       if (m_button != nullptr)
                           m_button->setToggleState(newValue >= 0.5f, juce::sendNotificationSync);
                   })
{
    CORE_ASSERT(m_parameter != nullptr);
    // Runs before the button is listened to, so showing the initial state is not taken for a
    // click.
    m_attachment.parameterChanged(paramId, parameterManager.getRawValue(paramId));
    attachedButton.addListener(this);
}

ButtonAttachment::~ButtonAttachment()
{
    if (m_button != nullptr)
        m_button->removeListener(this);
}

void ButtonAttachment::buttonClicked(juce::Button*)
{
    if (m_ignoreCallbacks)
        return;
    // Reads the state the button has after the click, so the parameter follows the button rather
    // than being flipped by itself.
    const auto normalised = m_parameter->convertTo0to1(m_button->getToggleState() ? 1.0f : 0.0f);
    // A click that leaves the value as it was tells the host nothing.
    if (juce::approximatelyEqual(m_parameter->getValue(), normalised))
        return;
    // A click has no drag around it, so the whole gesture is opened and closed here around the one
    // change.
    m_parameter->beginChangeGesture();
    m_parameter->setValueNotifyingHost(normalised);
    m_parameter->endChangeGesture();
}
