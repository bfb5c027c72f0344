// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Sampler/SampleBankManager.h"
#include "UI/Components/TopBarButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Velmo::Plugin
{
class PluginAudioProcessor;
} // namespace Velmo::Plugin

namespace Velmo::UI::Layout
{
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
    juce::ImageComponent& getLeftLogo() { return m_leftLogo; }
    juce::ImageComponent& getRightLogo() { return m_rightLogo; }

    void mouseDown(const juce::MouseEvent&) override {}
    void resized() override;
    void sampleBankLoaded(Core::Sampler::SampleBankManager&, std::int32_t) override {}

private:
    Plugin::PluginAudioProcessor& m_processor;
    juce::ImageComponent m_leftLogo;
    juce::ImageComponent m_rightLogo;
    Components::EditButton m_editButton;
};
} // namespace Velmo::UI::Layout
