// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/Editor/SaveScreen.h"

#include "Plugin/Processor/PluginProcessor.h"
#include "Plugin/Processor/Preferences.h"
#include "Plugin/Processor/PresetManager.h"
#include "UI/Components/Editor/RefusalReporter.h"
#include "UI/Layout/EditorPreferences.h"
#include "UI/Style/Artwork.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

#include <algorithm>

namespace Velmo::UI::Components
{
// Turns typed text into a preset name in two stages and hands the result to the processor. The
// input filter trims text on its way into the field, then save() puts the whole name through the
// same PresetManager rule and stops once if that changes it. A failed write returns early, while a
// good one closes the dialog and stores the name as a preference. Both limits of the filter are
// found by probing that rule, so the field follows it without a copy of its details.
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
    // The false leaves ownership of the filter with this object, where it is a plain member.
    m_name.setInputFilter(&m_nameFilter, false);
    addAndMakeVisible(m_name);

    m_cancel.onClick = [this] { cancel(); };
    m_save.onClick = [this] { save(); };
    addAndMakeVisible(m_cancel);
    addAndMakeVisible(m_save);
    setSize(k_width, k_height);
}

SaveScreen::~SaveScreen()
{
    // m_nameFilter is declared after m_name and so is destroyed before it; detaching it first
    // keeps the field from holding a dead pointer.
    m_name.setInputFilter(nullptr, false);
    m_name.removeListener(this);
}

int SaveScreen::maxNameLength()
{
    // Measured once by passing 1024 letters through the rule and counting what survives, then kept
    // for later calls.
    static const int longest = Plugin::PresetManager::legalPresetName(juce::String::repeatedString("a", 1024)).length();
    return longest;
}

bool SaveScreen::isKeptInName(juce::juce_wchar character)
{
    // Asked of the saving rule itself, between two letters that it keeps.
    const auto probe = "a" + juce::String::charToString(character) + "a";
    return Plugin::PresetManager::legalPresetName(probe) == probe;
}

juce::String SaveScreen::NameFilter::filterNewText(juce::TextEditor& editor, const juce::String& newInput)
{
    juce::String kept;
    juce::String left;
    for (const auto character : newInput)
    {
        // A refused character is noted once, however often it occurs in the pasted text.
        if (isKeptInName(character))
            kept += juce::String::charToString(character);
        else if (!left.containsChar(character))
            left += juce::String::charToString(character);
    }
    // Selected text is about to be replaced, so it counts as free room. If the limit were 100, a
    // field of 98 characters with 5 selected would leave 100 - (98 - 5) = 7. The lower bound of 0
    // covers a field already over the limit.
    const int room =
        std::max(0, maxNameLength() - (editor.getTotalNumChars() - editor.getHighlightedRegion().getLength()));
    const bool cut = kept.length() > room;
    if (cut)
        kept = kept.substring(0, room);

    // When characters are refused and the text is also too long, the refused characters are the
    // ones reported.
    if (left.isNotEmpty())
    {
        juce::StringArray quoted;
        for (const auto character : left)
            quoted.add("'" + juce::String::charToString(character) + "'");
        m_owner.tell("Left out of the preset name", quoted.joinIntoString(" ") + " cannot be part of a file name");
    }
    else if (cut)
    {
        m_owner.tell("Preset name cut",
                     "a preset's name is at most " + juce::String(maxNameLength()) + " characters long");
    }
    return kept;
}

void SaveScreen::visibilityChanged()
{
    // Hiding the dialog lands here too, and must not refill the field that cancel() has just
    // emptied.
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
    const auto typed = m_name.getText();
    if (typed.isEmpty())
        return;
    const auto name = Plugin::PresetManager::legalPresetName(typed);
    // Compared with the trimmed text, so blanks around a name do not by themselves cost a second
    // press.
    if (name != typed.trim())
    {
        // Shown before anything is written: the next Save takes it as it stands.
        m_name.setText(name, false);
        tell("Preset name changed to \"" + name + "\"",
             "the nearest name a file can have; press Save again to save it");
        return;
    }
    m_name.setText(name, false);
    // Nothing written: the name stays for another try, and nothing records it as saved.
    if (!m_processor.savePresetAs(name))
    {
        refuse(m_processor, getLookAndFeel(), "Preset not saved",
               "\"" + name + "\" could not be written to " +
                   m_processor.getPresetManager().getSavedPresetsFolder().getFullPathName());
        return;
    }
    close();
    rememberSavedName(name);
}

void SaveScreen::tell(const juce::String& what, const juce::String& why)
{
    showRefusalLine(m_processor, what, why);
}

void SaveScreen::close()
{
    // The toggle's owner hides this dialog and the click catcher below it.
    m_saveToggle.setToggleState(false, juce::sendNotification);
    // Hides the dialog even if the toggle was already off, in which case no change is sent.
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
    // The field ends at 27 + 327 = 354, the same right edge as the save button at 254 + 100.
    m_name.setBounds(27, 59, 327, 40);
    m_cancel.setBounds(146, 123, 100, 32);
    m_save.setBounds(254, 123, 100, 32);
}
} // namespace Velmo::UI::Components
