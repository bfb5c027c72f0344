// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/Editor/SaveScreen.h"

#include "Plugin/Processor/PluginProcessor.h"
#include "Plugin/Processor/Preferences.h"
#include "Plugin/Processor/PresetManager.h"
#include "UI/Layout/EditorPreferences.h"
#include "UI/Style/Artwork.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

namespace Velmo::UI::Components
{
const juce::Identifier SaveScreen::k_lastSavedName{"last_saved_name"};

SaveScreen::SaveScreen(Plugin::PluginAudioProcessor& processor, juce::ToggleButton& saveToggle)
    : m_processor(processor), m_background(Style::Artwork::getImage("popup_background_png")), m_saveToggle(saveToggle)
{
    m_title.setText("Save new preset", juce::dontSendNotification);
    m_title.setFont(Style::getFont(Style::Face::NexaHeavy, 14.0f));
    m_title.setJustificationType(juce::Justification::centred);
    m_title.setColour(juce::Label::textColourId, Style::Palette::ACCENT_GREEN);
    addAndMakeVisible(m_title);

    m_name.addListener(this);
    addAndMakeVisible(m_name);

    m_cancel.onClick = [this] { cancel(); };
    m_save.onClick = [this] { save(); };
    addAndMakeVisible(m_cancel);
    addAndMakeVisible(m_save);
    setSize(k_width, k_height);
}

SaveScreen::~SaveScreen()
{
    m_name.removeListener(this);
}

void SaveScreen::visibilityChanged()
{
    if (isVisible())
        m_name.setText(m_processor.getPresetManager().getCurrentPreset().name.toString(), true);
}

void SaveScreen::cancel()
{
    m_name.clear();
    close();
}

void SaveScreen::save()
{
    const auto name = m_name.getText();
    if (name.isEmpty())
        return;
    // Nothing written: the typed name stays for another try, and nothing records it as saved.
    if (!m_processor.savePresetAs(name))
    {
        getLookAndFeel().playAlertSound();
        return;
    }
    close();
    rememberSavedName(name);
}

void SaveScreen::close()
{
    // The toggle's owner hides this dialog and the click catcher below it.
    m_saveToggle.setToggleState(false, juce::sendNotification);
    setVisible(false);
}

void SaveScreen::rememberSavedName(const juce::String& name)
{
    UI::Layout::writePreference(m_processor.getPreferences(), k_lastSavedName, name);
}

void SaveScreen::textEditorReturnKeyPressed(juce::TextEditor&)
{
    save();
}

void SaveScreen::paint(juce::Graphics& g)
{
    paintPopupPanel(g, getLocalBounds(), m_background);
}

void SaveScreen::resized()
{
    m_title.setBounds(popupTitleArea(getLocalBounds()));
    m_name.setBounds(27, 59, 327, 40);
    m_cancel.setBounds(146, 123, 100, 32);
    m_save.setBounds(254, 123, 100, 32);
}
} // namespace Velmo::UI::Components
