// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/Editor/EditSampleScreen.h"

#include "Core/Key.h"
#include "Core/Sample/Sample.h"
#include "Plugin/Processor/PluginProcessor.h"
#include "Plugin/Processor/UserBankHandler.h"
#include "UI/Style/Artwork.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace Velmo::UI::Components
{
namespace Palette = Style::Palette;

namespace
{
// Edits one sample's tempo, level and key and reports the result through a completion callback.
// showForSample ends any open request, fills the fields and stores the new callback; Save collects
// the fields in trySave, while Cancel, the destructor and a newer request report failure, and all
// of them go through finish. The two value fields are sliders whose text is a child label: the
// slider holds the value, and the label shows it with a unit or hosts the editor for typing.
// Slider updates are mostly synchronous and chooser updates asynchronous, so the tonality chooser
// is enabled or disabled slightly after the note is set.
constexpr double k_defaultTempo = 120.0;
constexpr int k_majorId = 1;
constexpr int k_minorId = 2;
// The note chooser's ids: "No Key", then C (2) to B (13).
constexpr int k_firstNoteId = 2;

// Turns -0.0 and residues below epsilon into plain 0.0, so the text never starts with a minus sign
// because of them.
double shownValue(double value)
{
    return std::abs(value) < std::numeric_limits<double>::epsilon() ? 0.0 : value;
}
} // namespace

// ---- the value fields

EditSampleScreen::TextSlider::TextSlider(bool isLevel)
    : m_isLevel(isLevel), m_font(Style::getFont(Style::Face::InterMedium, 13.0f))
{
    setRepaintsOnMouseActivity(true);
    setSliderStyle(juce::Slider::LinearVertical);
    // Dragging moves the value relative to where the drag began, so a plain click does not make it
    // jump.
    setSliderSnapsToMousePosition(false);
    setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    // The range has to be set before the first setValue: the 0.0 below fits the level field but is
    // clamped to 30.0 in the tempo field.
    if (m_isLevel)
        setRange(-12.0, 12.0, 0.1);
    else
        setRange(30.0, 300.0, 0.1);

    m_label.addListener(this);
    m_label.addMouseListener(this, false);
    // The last argument is false so that losing focus keeps the typed text instead of discarding
    // it.
    m_label.setEditable(false, true, false);
    // Clicks pass through the label to the slider, which handles drags and double-clicks, yet an
    // open editor inside the label still receives them.
    m_label.setInterceptsMouseClicks(false, true);
    m_label.setJustificationType(juce::Justification::centred);
    m_label.setFont(m_font);
    m_label.setColour(juce::Label::textColourId, Palette::ACCENT_GREEN);
    m_label.setColour(juce::TextEditor::highlightedTextColourId, Palette::ACCENT_GREEN.brighter(0.25f));
    m_label.setColour(juce::CaretComponent::caretColourId, Palette::ACCENT_GREEN);
    m_label.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    m_label.setColour(juce::TextEditor::highlightColourId, Palette::ACCENT_GREEN.withAlpha(0.5f));

    setValue(0.0, juce::dontSendNotification);
    onValueChange = [this] { m_label.setText(valueText(), juce::dontSendNotification); };
    // Called by hand because the setValue above sends no notification, which would leave the label
    // empty.
    onValueChange();
    addAndMakeVisible(m_label);
    setInterceptsMouseClicks(true, false);
}

// The label is a member and is destroyed after this body, so it must stop referring to this slider
// first.
EditSampleScreen::TextSlider::~TextSlider()
{
    m_label.removeMouseListener(this);
    m_label.removeListener(this);
}

juce::String EditSampleScreen::TextSlider::valueText() const
{
    // A tempo of 120 reads "120.0bpm" and a level of -3.5 reads "-3.5dB".
    return juce::String(shownValue(getValue()), 1) + (m_isLevel ? "dB" : "bpm");
}

void EditSampleScreen::TextSlider::mouseDown(const juce::MouseEvent& e)
{
    juce::Slider::mouseDown(e);
    // Resets the level to 0.0 and the tempo to 120.0, whereas fillFields falls back to the
    // processor's tempo.
    if (e.mods.isAltDown())
        setValue(m_isLevel ? 0.0 : k_defaultTempo, juce::sendNotificationSync);
}

void EditSampleScreen::TextSlider::mouseDoubleClick(const juce::MouseEvent&)
{
    // showEditor is called directly, so a disabled field has to be refused here.
    if (isEnabled())
        m_label.showEditor();
}

// Draws only the border and leaves out the slider's own painting, so no track or thumb appears;
// the text comes from the label.
void EditSampleScreen::TextSlider::paint(juce::Graphics& g)
{
    g.setColour(isMouseOverOrDragging() ? Palette::ACCENT_GREEN : Palette::LIGHT_SILVER);
    g.drawRoundedRectangle(getLocalBounds().toFloat().reduced(0.5f), 3.0f, 1.0f);
}

void EditSampleScreen::TextSlider::resized()
{
    m_label.setBounds(getLocalBounds());
}

void EditSampleScreen::TextSlider::editorShown(juce::Label*, juce::TextEditor& editor)
{
    // The editor starts with the bare number, "120.0" instead of "120.0bpm"; editorHidden puts the
    // unit back.
    editor.setText(juce::String(shownValue(getValue()), 1), false);
    editor.selectAll();
    editor.removeColour(juce::TextEditor::textColourId);
    editor.applyFontToAllText(m_label.getFont());
    editor.applyColourToAllText(Palette::ACCENT_GREEN);
    editor.setIndents(0, 0);
    editor.setJustification(m_label.getJustificationType());
    editor.setBorder({0, 0, 0, -2});
    editor.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
}

std::optional<double> EditSampleScreen::TextSlider::parse(const juce::String& text) const
{
    // A typo is no value: "abc" leaves the field alone rather than reading as 0, and "nan" or
    // "inf" never reach the bank's document, which has no way to store them.
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    // strtod reads the leading number and ignores what follows, so "128bpm" gives 128. An
    // overflowing "1e999" gives infinity and is rejected below.
    const double typed = std::strtod(utf8.c_str(), &end);
    // An end pointer still at the start means that no number was read, which also covers empty
    // text.
    if (end == utf8.c_str() || !std::isfinite(typed))
        return std::nullopt;
    // In the tempo field "500" becomes 300 and "5" becomes 30.
    return juce::jlimit(getMinimum(), getMaximum(), shownValue(typed));
}

void EditSampleScreen::TextSlider::editorHidden(juce::Label*, juce::TextEditor& editor)
{
    // setValue stores the value at once and defers only the notification, so valueText below
    // already shows the new number. Unusable text leaves the value alone, and the old text
    // returns.
    if (const auto value = parse(editor.getText()))
        setValue(*value, juce::sendNotificationAsync);
    // Return has already given the label the typed text; a loss of focus gives it the editor's
    // once this returns.
    m_label.setText(valueText(), juce::dontSendNotification);
    editor.setText(valueText(), false);
}

// ---- the screen

EditSampleScreen::EditSampleScreen(Plugin::PluginAudioProcessor& processor)
    : m_processor(processor), m_background(Style::Artwork::getImage("popup_background_png"))
{
    m_title.setFont(Style::getFont(Style::Face::NexaHeavy, 14.0f));
    m_title.setJustificationType(juce::Justification::centred);
    m_title.setColour(juce::Label::textColourId, Palette::STEEL_BLUE);
    for (auto* caption : {&m_tempoCaption, &m_keyCaption})
        caption->setFont(Style::getFont(Style::Face::NexaRegular, 14.0f));

    const auto chooserBackground = Style::Artwork::getImage("chooser_background_png");
    for (auto* background : {&m_noteBackground, &m_scaleBackground})
    {
        background->setImage(chooserBackground, juce::RectanglePlacement::stretchToFit);
        background->setInterceptsMouseClicks(false, false);
    }

    // The notification is asynchronous so that it arrives after onChange is assigned below, which
    // then disables the tonality chooser for "No Key".
    m_note.setSelectedId(k_noKeyId, juce::sendNotificationAsync);
    m_note.onChange = [this] { m_scale.setEnabled(m_note.getSelectedId() != k_noKeyId); };
    m_scale.setSelectedId(k_majorId, juce::sendNotificationAsync);
    m_cancel.onClick = [this] { cancel(); };
    m_save.onClick = [this]
    {
        trySave();
        setVisible(false);
    };

    // Later children lie in front, so the plates must be added before the choosers they sit
    // behind.
    for (auto* child : std::initializer_list<juce::Component*>{&m_title, &m_tempoCaption, &m_keyCaption, &m_tempo,
                                                               &m_level, &m_noteBackground, &m_scaleBackground, &m_note,
                                                               &m_scale, &m_cancel, &m_save})
        addAndMakeVisible(child);
    setSize(k_width, k_height);
}

EditSampleScreen::~EditSampleScreen()
{
    // Whoever waits on an open request hears that it ended.
    finish(false, {});
}

void EditSampleScreen::showForSample(int sampleId, Completion onDone)
{
    // The request still open was given up for this one.
    finish(false, {});
    if (sampleId != -1)
    {
        fillFields(sampleId);
        // Ids start at 1 with 14 samples to a bank: 14 gives Bank 1 Sample 14, and 15 gives Bank 2
        // Sample 1.
        m_title.setText("Sample Info - Bank " + juce::String((sampleId - 1) / 14 + 1) + " Sample " +
                            juce::String((sampleId - 1) % 14 + 1),
                        juce::dontSendNotification);
    }
    // Stored only after finish has run, which would otherwise consume the new callback.
    m_completion = std::move(onDone);
}

void EditSampleScreen::fillFields(int sampleId)
{
    const auto bank = m_processor.getUserBankHandler().getUserBank();
    const auto tempo = static_cast<double>(m_processor.getTempo());
    // Without a bank or an entry for this id the fields get defaults: the processor's tempo, 0 dB
    // and C major.
    if (bank == nullptr || bank->getSamples().find(sampleId) == bank->getSamples().end())
    {
        m_tempo.setValue(tempo, juce::sendNotificationSync);
        m_level.setValue(0.0, juce::sendNotificationSync);
        m_note.setSelectedId(k_firstNoteId, juce::sendNotificationAsync);
        m_scale.setSelectedId(k_majorId, juce::sendNotificationAsync);
        return;
    }
    const auto& info = bank->getSamples().at(sampleId)->getInfo();
    m_level.setValue(static_cast<double>(info.gain.value_or(0.0f)), juce::sendNotificationSync);
    // A missing tempo falls back to the processor's. The slider clamps either to 30 to 300, and
    // trySave reads the clamped value.
    m_tempo.setValue(info.bpm.value_or(tempo), juce::sendNotificationSync);
    // The percussive flag wins over any stored key.
    if (info.percussive.value_or(false))
    {
        m_note.setSelectedId(k_noKeyId, juce::sendNotificationAsync);
        m_scale.setSelectedId(k_majorId, juce::sendNotificationAsync);
        return;
    }
    const auto key = info.key.value_or(Core::Key(Core::C, Core::MajorScale));
    // Root value 0 becomes id 2 and 9 becomes 11; trySave subtracts the same offset.
    m_note.setSelectedId(static_cast<int>(key.Root.Name) + k_firstNoteId, juce::sendNotificationAsync);
    m_scale.setSelectedId(key.isMajor() ? k_majorId : k_minorId, juce::sendNotificationAsync);
}

void EditSampleScreen::cancel()
{
    finish(false, {});
    setVisible(false);
}

void EditSampleScreen::trySave()
{
    if (!m_completion)
        return;
    const int noteId = m_note.getSelectedId();
    // "No Key" has id 1, which would give -1, so the clamp keeps the cast within the twelve notes.
    // That root goes unused, as the key is stored only when a note is chosen.
    const auto root = static_cast<Core::NoteName>(juce::jlimit(0, 11, noteId - k_firstNoteId));
    const Core::Key key(root, m_scale.getSelectedId() == k_majorId ? Core::MajorScale : Core::MinorScale);
    Properties record;
    record.Bpm = m_tempo.getValue();
    record.Gain = static_cast<float>(m_level.getValue());
    record.Percussive = noteId == k_noKeyId;
    if (noteId != k_noKeyId)
        record.Key = key.toStrings();
    finish(true, std::move(record));
}

// Taking the callback out of the member means each request is answered at most once; with none
// open this does nothing.
void EditSampleScreen::finish(bool ok, Properties record)
{
    // Cleared first: the completion may open the next request.
    auto completion = std::exchange(m_completion, nullptr);
    if (completion)
        completion(ok, std::move(record));
}

void EditSampleScreen::paint(juce::Graphics& g)
{
    paintPopupPanel(g, getLocalBounds(), m_background);
}

void EditSampleScreen::resized()
{
    m_title.setBounds(popupTitleArea(getLocalBounds()));
    m_tempoCaption.setBounds(39, 69, 100, 21);
    m_tempo.setBounds(172, 59, 100, 40);
    m_level.setBounds(280, 59, 100, 40);
    m_keyCaption.setBounds(39, 119, 92, 21);
    m_note.setBounds(172, 115, 100, 28);
    m_scale.setBounds(280, 115, 100, 28);
    // The plates are derived from the choosers' bounds, so the choosers must be placed first.
    m_noteBackground.setBounds(chooserPlateBounds(m_note.getBounds()));
    m_scaleBackground.setBounds(chooserPlateBounds(m_scale.getBounds()));
    m_cancel.setBounds(172, 159, 100, 32);
    m_save.setBounds(280, 159, 100, 32);
}
} // namespace Velmo::UI::Components
