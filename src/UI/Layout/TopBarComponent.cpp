// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Layout/TopBarComponent.h"

#include "Plugin/Processor/PluginProcessor.h"
#include "UI/Style/Artwork.h"

namespace Velmo::UI::Layout
{
// Sets up the top strip and listens to the sample bank manager from construction to destruction,
// so the processor must outlive it. A click on Edit goes out through onEditClicked, while
// setEditButtonState brings the page's state back without another callback.
TopBarComponent::TopBarComponent(Plugin::PluginAudioProcessor& processor) : m_processor(processor)
{
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    m_processor.getSampleBankManager().addListener(this);
    addAndMakeVisible(m_leftLogo);
    m_leftLogo.setImage(Style::Artwork::getImage("logo_left_png"), juce::RectanglePlacement::stretchToFit);
    addAndMakeVisible(m_rightLogo);
    m_rightLogo.setImage(Style::Artwork::getImage("logo_right_png"), juce::RectanglePlacement::stretchToFit);
    // The logos are decoration: a press on one falls through to the strip behind.
    for (auto* logo : {&m_leftLogo, &m_rightLogo})
        logo->setInterceptsMouseClicks(false, false);
    m_editButton.setTooltip("Edit : Click to open the edit page.");
    addAndMakeVisible(m_editButton);
    m_editButton.onClick = [this]
    {
        // Calling an empty std::function throws, and nobody has to set this one.
        if (onEditClicked)
            onEditClicked(m_editButton.getToggleState());
    };
    m_editButton.setButtonText("Edit");
}

TopBarComponent::~TopBarComponent()
{
    m_processor.getSampleBankManager().removeListener(this);
}

void TopBarComponent::setEditButtonState(bool on)
{
    m_editButton.setToggleState(on, juce::dontSendNotification);
}

void TopBarComponent::resized()
{
    // Fixed canvas positions, not derived from the size: the right logo ends at 1101 + 99 = 1200.
    m_leftLogo.setBounds(24, 22, 214, 27);
    m_rightLogo.setBounds(1101, 22, 99, 23);
    m_editButton.setBounds(795, 18, 82, 32);
}
} // namespace Velmo::UI::Layout
