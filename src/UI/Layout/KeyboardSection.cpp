// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Layout/KeyboardSection.h"

#include "Plugin/Processor/PluginProcessor.h"

namespace Velmo::UI::Layout
{
namespace
{
// Places one keyboard component as a centred strip of fixed size or, in bank browser mode, over
// the whole section, and hands the page's mode switches on to it. The section listens to the
// sample bank manager from constructor to destructor.
constexpr int k_keysWidth = Components::CustomKeyboardComponent::k_keysWidth;
constexpr int k_stripHeight = Components::CustomKeyboardComponent::k_keyStripHeight;
} // namespace

KeyboardSection::KeyboardSection(Plugin::PluginAudioProcessor& processor)
    : m_processor(processor),
      m_keyboard(processor, processor.getKeyboardState(), juce::KeyboardComponentBase::horizontalKeyboard)
{
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    addAndMakeVisible(m_keyboard);
    // Notes 48 to 71 are two octaves: 24 keys, 14 of them white.
    m_keyboard.setAvailableRange(48, 71);
    m_processor.getSampleBankManager().addListener(this);
}

KeyboardSection::~KeyboardSection()
{
    m_processor.getSampleBankManager().removeListener(this);
}

void KeyboardSection::resized()
{
    if (m_bankBrowser)
        m_keyboard.setBounds(getLocalBounds());
    else
        m_keyboard.setBounds(getLocalBounds().withSizeKeepingCentre(k_keysWidth, k_stripHeight));
    m_keyboard.setKeyWidth(static_cast<float>(k_keyWidth));
}

void KeyboardSection::setBankBrowserMode(bool browserMode)
{
    // The flag must change before resized(), which reads it. The call is direct because a mode
    // change need not change the section's size.
    m_bankBrowser = browserMode;
    m_keyboard.setBankBrowserMode(browserMode);
    resized();
    repaint();
}

void KeyboardSection::setUserBankMode(bool userBankMode)
{
    m_userBank = userBankMode;
    m_keyboard.setUserBankMode(userBankMode);
    resized();
    repaint();
}

void KeyboardSection::setEditPageOpen(bool open)
{
    m_keyboard.setEditPageOpen(open);
}

void KeyboardSection::setKeyIndicatorsVisible(bool visible)
{
    m_keyboard.setKeyIndicatorsVisible(visible);
}
} // namespace Velmo::UI::Layout
