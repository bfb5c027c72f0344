// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/MessageThreadHandOff.h"
#include "Parameters/ParameterManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

// Hands the newest value of one parameter to a function on the message thread, whichever
// thread changed it. Changes that arrive between two polls of the hand-off coalesce into one call;
// one from the audio thread (a host's automation, a phrase modulating an effect's mix) allocates
// nothing there.
class ParameterManagerAttachment : public ParameterManager::Listener
{
public:
    ParameterManagerAttachment(ParameterManager& manager, const juce::String& paramId,
                               std::function<void(float)> callback);
    ~ParameterManagerAttachment() override;

    ParameterManagerAttachment(const ParameterManagerAttachment&) = delete;
    ParameterManagerAttachment& operator=(const ParameterManagerAttachment&) = delete;

    void parameterChanged(const juce::String& parameterID, float newValue) override;

private:
    void deliver();

    ParameterManager* m_manager;
    juce::String m_paramId;
    std::atomic<float> m_value{0.0f};
    std::function<void(float)> m_callback;
    // Last, so that it goes first: no handed-over value reaches a half-destroyed attachment.
    MessageThreadHandOff m_handOff;
};

// Stored on any thread that changes the parameter, the audio thread too.
static_assert(std::atomic<float>::is_always_lock_free);

// Keeps a slider and a parameter in step both ways, with the parameter's range, value texts,
// default and change gestures. The owner destroys slider and attachment together.
class SliderAttachment : private juce::Slider::Listener
{
public:
    SliderAttachment(ParameterManager& manager, const juce::String& paramId, juce::Slider& slider);
    ~SliderAttachment() override;

    SliderAttachment(const SliderAttachment&) = delete;
    SliderAttachment& operator=(const SliderAttachment&) = delete;

private:
    void sliderValueChanged(juce::Slider* changedSlider) override;
    void sliderDragStarted(juce::Slider* changedSlider) override;
    void sliderDragEnded(juce::Slider* changedSlider) override;

    ParameterManager* m_manager;
    juce::Component::SafePointer<juce::Slider> m_slider;
    juce::RangedAudioParameter* m_parameter;
    bool m_ignoreCallbacks = false;
    ParameterManagerAttachment m_attachment;
};

// Keeps a toggle button and a parameter in step both ways: a click is one change gesture around
// the new value (on at 0.5 and over); automation sets the toggle state without a click. The owner
// destroys button and attachment together.
class ButtonAttachment : private juce::Button::Listener
{
public:
    ButtonAttachment(ParameterManager& manager, const juce::String& paramId, juce::Button& button);
    ~ButtonAttachment() override;

    ButtonAttachment(const ButtonAttachment&) = delete;
    ButtonAttachment& operator=(const ButtonAttachment&) = delete;

private:
    void buttonClicked(juce::Button* clicked) override;

    juce::Component::SafePointer<juce::Button> m_button;
    juce::RangedAudioParameter* m_parameter;
    bool m_ignoreCallbacks = false;
    ParameterManagerAttachment m_attachment;
};
