// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/ParameterAttachments.h"
#include "Parameters/ParameterManager.h"
#include "UI/Style/VelmoLnF.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The sliders that show and change one host parameter each: knobs, macro knobs, faders and the
// framed text slider. A drag is one change gesture; automation moves them back.
namespace Velmo::UI::Components
{
using ParamData = ParameterManager::ParamData;
using FrameworkSliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

// The descriptor's own text for a value, choices by their index; the parameter's text when the
// descriptor has no text function.
juce::String valueTextOf(const ParamData& param, ParameterManager& manager, double value);

// A knob with a drop shadow that shows its name at rest and its value while hovered or dragged.
// Double-click and Alt-click return it to the parameter's default.
class VelmoRotarySlider2 : public juce::Slider, public Style::KnobLook
{
public:
    VelmoRotarySlider2(juce::String name, const ParamData* param, ParameterManager& manager, bool alternateFace);
    ~VelmoRotarySlider2() override;

    void paint(juce::Graphics&) override;
    // Half opacity while disabled, shadow included.
    void enablementChanged() override;

    // 0 regular, 1 small, 2 thin; drawn from the next paint on.
    void setKnobStyle(int style);
    int getKnobStyle() const override { return m_knobStyle; }
    bool isAlternateFace() const override { return m_alternateFace; }

    const ParamData* getParamData() const { return m_param; }
    // What the knob writes under itself now: its value text or its name.
    juce::String getShownText();

private:
    Style::VelmoLnF m_lnf;
    juce::Font m_valueFont;
    int m_knobStyle = 0;
    const ParamData* m_param;
    ParameterManager* m_manager;
    SliderAttachment m_attachment;
    juce::Image m_shadow;
    juce::Image m_smallShadow;
    bool m_alternateFace;
};

// The four macros' help texts, wherever a knob of theirs shows.
inline constexpr const char* k_macroHelpTexts[4] = {
    "Lo-Fi : Reduce the fidelity of the audio to create a lo-fi effect.",
    "Slap Delay : Add a short slap delay to the audio.",
    "Multi Delay : Add a variety of different time delays to the audio, ranging from 1/2d to 1/16.",
    "Drive : Drive the audio through a tube saturator."};

// A macro knob: an arc around the macro's icon, its text only while the pointer is over it.
// The owner attaches it to its parameter.
class VelmoIconSlider : public juce::Slider
{
public:
    // 0 to 3 the macros' small icons, 4 to 7 their large ones; any other type ends the process.
    VelmoIconSlider(int iconType, juce::String name);
    ~VelmoIconSlider() override;

    void paint(juce::Graphics&) override;

    const juce::Image& getIcon() const { return m_icon; }
    bool isLargeStyle() const { return m_large; }
    // Nothing at rest, the name while hovered, the value while a button is held.
    juce::String getShownText();

private:
    Style::VelmoLnF m_lnf;
    juce::Image m_icon;
    int m_iconInset = 0;
    bool m_large = false;
    juce::Colour m_textColour;
    int m_textOffset = 0;
};

// A fader of the effect panels; it jumps to the pointer.
class VelmoFader : public juce::Slider
{
public:
    ~VelmoFader() override;

    void paint(juce::Graphics&) override;

    // An inactive fader shows no text; the owner repaints.
    void setActive(bool active) { m_active = active; }
    bool isActive() const { return m_active; }
    juce::String getShownText();

protected:
    VelmoFader(juce::String name, const ParamData* param, ParameterManager* manager, SliderStyle style);

private:
    Style::VelmoLnF m_lnf;
    const ParamData* m_param;
    ParameterManager* m_manager;
    std::unique_ptr<SliderAttachment> m_attachment;
    bool m_active = true;
};

// The vertical fader of the effect panels.
class VelmoLinearSlider : public VelmoFader
{
public:
    VelmoLinearSlider(juce::String name, const ParamData* param, ParameterManager* manager)
        : VelmoFader(std::move(name), param, manager, LinearVertical)
    {
    }
};

// The horizontal fader of the dynamics gate.
class VelmoHorizontalSlider : public VelmoFader
{
public:
    VelmoHorizontalSlider(juce::String name, const ParamData* param, ParameterManager* manager)
        : VelmoFader(std::move(name), param, manager, LinearHorizontal)
    {
    }
};

// A framed value that a vertical drag changes relative to where it started.
class VelmoTextSlider2 : public juce::Slider
{
public:
    VelmoTextSlider2(juce::String name, const ParamData* param, ParameterManager* manager);
    ~VelmoTextSlider2() override;

    void paint(juce::Graphics&) override;

    const ParamData* getParamData() const { return m_param; }
    juce::String getShownText();
    // Where the drag arrows go, empty while they are not shown.
    juce::Rectangle<int> getArrowsArea() const;

private:
    juce::Font m_valueFont;
    juce::Image m_dragArrows;
    const ParamData* m_param;
    ParameterManager* m_manager;
    std::unique_ptr<SliderAttachment> m_attachment;
};
} // namespace Velmo::UI::Components
