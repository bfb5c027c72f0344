// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Sampler/SampleBankManager.h"
#include "UI/Components/Editor/CustomKeyboardComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmo::Plugin
{
class PluginAudioProcessor;
} // namespace Velmo::Plugin

namespace Velmo::UI::Layout
{
// The keyboard's place on the canvas: a strip at the bottom of the page, or, with the bank
// browser open, everything below the top bar.
class KeyboardSection : public juce::Component, public Core::Sampler::SampleBankManagerListener
{
public:
    static constexpr int k_keyWidth = 60;

    explicit KeyboardSection(Plugin::PluginAudioProcessor& processor);
    ~KeyboardSection() override;

    void resized() override;

    void setBankBrowserMode(bool browserMode);
    void setUserBankMode(bool userBankMode);
    void setEditPageOpen(bool open);
    void setKeyIndicatorsVisible(bool visible);

    bool isBankBrowserMode() const { return m_bankBrowser; }
    bool isUserBankMode() const { return m_userBank; }
    Components::CustomKeyboardComponent& getKeyboard() { return m_keyboard; }

    void sampleBankLoaded(Core::Sampler::SampleBankManager&, std::int32_t) override {}

private:
    Plugin::PluginAudioProcessor& m_processor;
    Components::CustomKeyboardComponent m_keyboard;
    bool m_bankBrowser = false;
    bool m_userBank = false;
};
} // namespace Velmo::UI::Layout
