// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/MeterSource.h"
#include "Parameters/ParameterAttachments.h"
#include "Parameters/ParameterManager.h"
#include "UI/Style/VelmoLnF.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace Velmo::UI::Components
{
// The stereo output meter, which also sets the output volume: a drag anywhere moves it (shift
// for a fifth of the speed), a double-click resets it; each is one change gesture.
class OutputMeterSlider : public juce::MultiTimer, public juce::Component, public juce::SettableTooltipClient
{
public:
    enum TimerId : int
    {
        Refresh = 0,
        LeftHold,
        RightHold,
        LeftClip,
        RightClip
    };

    static constexpr int k_refreshRate = 60;
    static constexpr int k_holdTimeMs = 2000;
    static constexpr int k_barWidth = 78;

    OutputMeterSlider(Velmo::Plugin::Meter::MeterSource* levels, ParameterManager::ParamData* outputVolume,
                      ParameterManager* manager);
    ~OutputMeterSlider() override;

    void timerCallback(int timerId) override;
    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void enablementChanged() override;

    // 0 for silence, 1 at 0 dB or more, -18 dB in the middle; any level, negative or NaN too.
    static float meterPosition(float linearLevel);

    // What the last refresh shows, per channel 0 (left) and 1 (right).
    float getShownLevel(int channel) const { return static_cast<float>(m_channels[index(channel)].shown); }
    float getPeakHold(int channel) const { return m_channels[index(channel)].hold; }
    bool isClipping(int channel) const { return m_channels[index(channel)].clip; }
    juce::Rectangle<float> getBarBounds(int channel) const { return m_channels[index(channel)].bar; }
    juce::Rectangle<float> getLampBounds(int channel) const { return m_channels[index(channel)].lamp; }
    // The output volume, normalised, where the handle stands.
    float getHandleValue() const { return m_handleValue; }
    juce::Rectangle<float> getHandleBounds() const;
    ParameterManager* getManager() const { return m_manager; }
    // The value text while hovered, nothing otherwise.
    juce::String getShownText() const;

private:
    struct Channel
    {
        float hold = -1.0f;
        bool clip = false;
        double shown = 0.0;
        juce::Rectangle<float> bar;
        juce::Rectangle<float> lamp;
    };

    static std::size_t index(int channel) { return channel == 0 ? 0u : 1u; }
    void refresh();
    void followVolume();
    void endGesture();

    juce::Colour m_barColour;
    std::array<Channel, 2> m_channels;
    juce::Rectangle<int> m_controlArea;
    juce::Rectangle<int> m_textArea;
    double m_releaseCoefficient;
    Velmo::Plugin::Meter::MeterSource* m_levels;
    Style::VelmoLnF m_lnf;
    ParameterManager* m_manager;
    ParameterManager::ParamData* m_outputVolume;
    float m_lastMouseX = 0.0f;
    bool m_fineDrag = false;
    bool m_gestureOpen = false;
    float m_handleValue = 0.0f;
    // A change of the output volume on any thread moves the handle on the message thread; the
    // host's automation on its audio thread allocates nothing for it.
    std::unique_ptr<ParameterManagerAttachment> m_volumeAttachment;
};

// A square caret icon that calls its action on press.
class CaretButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    // Non-zero: the upward caret, zero: the downward one.
    explicit CaretButton(int direction);

    std::function<void()> action;

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override;

    const juce::Image& getImage() const { return m_image; }

private:
    int m_direction;
    juce::Rectangle<float> m_bounds;
    juce::Image m_image;
};
} // namespace Velmo::UI::Components
