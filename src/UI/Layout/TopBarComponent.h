// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Sampler/SampleBankManager.h"
#include "UI/Components/TopBarButtons.h"
#include "UI/Style/PixelPicture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Velmo::Plugin
{
class PluginAudioProcessor;
} // namespace Velmo::Plugin

namespace Velmo::UI::Layout
{
// A logo drawn from its picture resampled to the display pixels it covers, so that its lettering
// keeps every letter in the smallest window.
class LogoImage : public juce::ImageComponent
{
public:
    void paint(juce::Graphics& g) override { m_picture.draw(g, getImage(), getLocalBounds().toFloat()); }

    // The picture as the last paint drew it.
    const juce::Image& getDrawnImage() const { return m_picture.getDrawn(); }

private:
    Style::PixelPicture m_picture;
};

// The strip across the top of the canvas: the two logos and the Edit toggle that opens the
// edit page.
class TopBarComponent : public juce::Component, public Core::Sampler::SampleBankManagerListener
{
public:
    explicit TopBarComponent(Plugin::PluginAudioProcessor& processor);
    ~TopBarComponent() override;

    // Called with the toggle's new state on every click of Edit.
    std::function<void(bool)> onEditClicked;

    // Sets the toggle without calling back: the page changed some other way.
    void setEditButtonState(bool on);

    Components::EditButton& getEditButton() { return m_editButton; }
    LogoImage& getLeftLogo() { return m_leftLogo; }
    LogoImage& getRightLogo() { return m_rightLogo; }

    void mouseDown(const juce::MouseEvent&) override {}
    void resized() override;
    void sampleBankLoaded(Core::Sampler::SampleBankManager&, std::int32_t) override {}

private:
    Plugin::PluginAudioProcessor& m_processor;
    LogoImage m_leftLogo;
    LogoImage m_rightLogo;
    Components::EditButton m_editButton;
};
} // namespace Velmo::UI::Layout
