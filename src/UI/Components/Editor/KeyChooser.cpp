// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/Editor/KeyChooser.h"

#include "Core/Constants.h"
#include "Plugin/Processor/PluginProcessor.h"
#include "UI/Style/Artwork.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

namespace Velmo::UI::Components
{
namespace Palette = Style::Palette;

namespace
{
// Lets the user pick a musical key and an octave shift in a panel of twelve rows, with a small box
// that shows the key and opens the panel. A click on a row goes to the panel's listeners; the box
// hands the key to the processor and updates its text, then the panel moves its highlight. Changes
// made elsewhere arrive as notifications of the processor's state tree, are put off to an async
// update, and are then shown without being written back. The octave shift skips the box: the panel
// reads and writes it in the state tree itself. The box sets the panel's centre key, tabs and rows
// when it is built, so it needs a finished panel.
const juce::Identifier k_musicalKeyNote{"musical_key_note"};
const juce::Identifier k_musicalKeyScale{"musical_key_scale"};
constexpr int k_numNotes = 12;
// The rows run chromatically upwards with the centre key in the seventh.
constexpr int k_centreRow = 6;
// A minor key's relative major has its root three semitones higher: A minor leads to C major.
constexpr int k_relativeMajorStep = 3;

// Made on use: the scale tables are another file's statics.
Core::Key cMajor()
{
    return {Core::NoteName::C, Core::MajorScale};
}

// Equal here means the same root and both major or both minor.
bool sameKey(const Core::Key& a, const Core::Key& b)
{
    return a.Root.Name == b.Root.Name && a.isMajor() == b.isMajor();
}

void setUpLabel(juce::Label& label, const juce::Font& font, juce::Colour colour, juce::Justification justification)
{
    label.setFont(font);
    label.setColour(juce::Label::textColourId, colour);
    label.setJustificationType(justification);
    // Clicks fall through to the component that holds the label. The rows depend on this: the
    // panel's mouseDown compares the clicked component with the row itself, and a label in between
    // would not match.
    label.setInterceptsMouseClicks(false, false);
}

// The panel's buttons leave the keyboard focus to the host.
void keepFocusAway(juce::Component& c)
{
    // Both calls are needed: the first refuses focus for the component itself, the second stops a
    // click from passing the focus on to a parent that wants it.
    c.setWantsKeyboardFocus(false);
    c.setMouseClickGrabsKeyboardFocus(false);
}
} // namespace

KeyChoicePopupMenu::KeyListItem::KeyListItem() : m_key(cMajor()), m_tick(Style::Artwork::getImage("key_tick_png"))
{
    for (auto* label : {&m_keyLabel, &m_modeLabel})
    {
        setUpLabel(*label, Style::getFont(Style::Face::NexaRegular, 12.0f), Palette::SILVER,
                   juce::Justification::centredLeft);
        addAndMakeVisible(*label);
    }
    keepFocusAway(*this);
}

// Leaves the highlight as it was, so a caller that refills the rows has to work out the highlight
// again afterwards.
void KeyChoicePopupMenu::KeyListItem::setKey(const Core::Key& key)
{
    m_key = key;
    m_keyLabel.setText(key.Root.toString(), juce::dontSendNotification);
    m_modeLabel.setText(key.isMajor() ? "Maj" : "Min", juce::dontSendNotification);
    m_keyLabel.repaint();
    m_modeLabel.repaint();
    repaint();
}

void KeyChoicePopupMenu::KeyListItem::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    const auto font = highlighted ? Style::getFont(Style::Face::NexaExtraBold, 12.0f, 0.0f)
                                  : Style::getFont(Style::Face::NexaRegular, 12.0f);
    for (auto* label : {&m_keyLabel, &m_modeLabel})
    {
        label->setFont(font);
        label->setColour(juce::Label::textColourId, highlighted ? Palette::ACCENT_GREEN : Palette::SILVER);
    }
    repaint();
}

void KeyChoicePopupMenu::KeyListItem::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    if (m_highlighted)
    {
        g.fillAll(Palette::PALE_GREY);
        // The tick is centred in the right-hand quarter. In a row 200 wide and 33 high the quarter
        // starts at x 150 and the 20 pixel tick at (165, 6).
        const auto quarter = juce::Rectangle<int>(w - w / 4, 0, w / 4, h);
        g.drawImage(m_tick, quarter.withSizeKeepingCentre(20, 20).toFloat());
        return;
    }
    g.setColour(Palette::OFF_WHITE);
    // Leaves the bottom pixel line unpainted, so what lies behind shows as a divider; a row of 33
    // fills 32. Heights below 2 fill nothing, which avoids a negative size.
    g.fillRect(0, 0, w, h < 2 ? 0 : h - 1);
}

// The mode stands in a column of its own after the widest root, in the bold face of a chosen
// row, so that "D#" and "Min" never run into each other whatever the face's widths.
void KeyChoicePopupMenu::KeyListItem::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    m_keyLabel.setBounds(10, 0, w / 4, h);
    const int widestRoot =
        juce::roundToInt(Style::getFont(Style::Face::NexaExtraBold, 12.0f, 0.0f).getStringWidthFloat("G#"));
    // At width 200 the first term gives 42, which holds while the widest root is at most 28
    // pixels; in narrower rows the second term keeps a 4 pixel gap after that root.
    m_modeLabel.setBounds(std::max(w / 4 - 8, 10 + widestRoot + 4), 0, w / 4, h);
}

// m_selectedKey is copied from m_centreKey, which relies on the centre key being declared before
// it.
KeyChoicePopupMenu::KeyChoicePopupMenu(Plugin::PluginAudioProcessor& processor)
    : m_centreKey(processor.getMusicalKey()),
      m_selectedKey(m_centreKey),
      m_plus(Style::k_iconPlus),
      m_minus(Style::k_iconMinus),
      m_processor(processor),
      m_background(Style::Artwork::getImage("key_popup_background_png"))
{
    setLookAndFeel(&m_lookAndFeel);
    keepFocusAway(*this);
    setUpLabel(m_title, Style::getFont(Style::Face::NexaHeavy, 16.0f, 0.0f), Palette::MID_GREY,
               juce::Justification::centredLeft);
    setUpLabel(m_octaveTitle, Style::getFont(Style::Face::NexaRegular, 12.0f), Palette::ACCENT_GREEN,
               juce::Justification::centred);

    for (int i = 0; i < k_numRows; ++i)
    {
        auto row = std::make_unique<KeyListItem>();
        row->setKey(Core::MajorKeys[static_cast<std::size_t>(i)]);
        addAndMakeVisible(*row);
        // Brings the rows' mouse events to this panel's mouseDown, with the row as the event's
        // component.
        row->addMouseListener(this, true);
        m_rows[static_cast<std::size_t>(i)] = std::move(row);
    }

    for (auto* tab : {&m_majorTab, &m_minorTab})
    {
        // The radio group switches the other tab off on a click. The rows are refilled by onClick,
        // so code that sets a tab without notification must call setScaleMode itself.
        tab->setClickingTogglesState(true);
        tab->setRadioGroupId(k_tabRadioGroup);
        keepFocusAway(*tab);
    }
    m_majorTab.onClick = [this] { setScaleMode(true); };
    m_minorTab.onClick = [this] { setScaleMode(false); };
    for (auto* button : {&m_plus, &m_minus})
    {
        // The octave buttons do not toggle themselves: showOctaveOffset sets their state from the
        // offset, so that the two cannot both be lit.
        button->setClickingTogglesState(false);
        keepFocusAway(*button);
    }
    m_plus.onClick = [this] { stepOctave(1); };
    m_minus.onClick = [this] { stepOctave(-1); };
    m_close.onClick = [this]
    {
        // Hiding also notifies component listeners, through which the box redraws its arrow and
        // label.
        setVisible(false);
        if (auto* parent = getParentComponent())
            parent->repaint();
    };

    for (juce::Component* child : std::initializer_list<juce::Component*>{&m_title, &m_octaveTitle, &m_plus, &m_minus,
                                                                          &m_majorTab, &m_minorTab, &m_close})
        addAndMakeVisible(child);

    setScaleMode(true);
    (m_centreKey.isMajor() ? m_majorTab : m_minorTab).setToggleState(true, juce::dontSendNotification);
    // JUCE keeps listeners per ValueTree object, so this relies on getState() giving the
    // processor's own tree and not a copy. Listening starts before the first read, so a change in
    // between still triggers an update.
    m_processor.getState().addListener(this);
    readOctaveOffset();
    setVisible(false);
}

KeyChoicePopupMenu::~KeyChoicePopupMenu()
{
    cancelPendingUpdate();
    m_processor.getState().removeListener(this);
    // The look-and-feel is a member and is destroyed before the Component base, so the base must
    // let go of it here.
    setLookAndFeel(nullptr);
}

void KeyChoicePopupMenu::setScaleMode(bool major)
{
    const int root = static_cast<int>(m_centreKey.Root.Name);
    // Both tables are read with the same index, so a minor centre key is first moved to its
    // relative major. With a minor root of value 9, centre is 12: row 0 reads entry (12 + 6) % 12
    // = 6 and row 6 reads entry 0.
    const int centre = m_centreKey.isMajor() ? root : root + k_relativeMajorStep;
    const auto& table = major ? Core::MajorKeys : Core::MinorKeys;
    for (int i = 0; i < k_numRows; ++i)
        m_rows[static_cast<std::size_t>(i)]->setKey(
            table[static_cast<std::size_t>((centre + k_centreRow + i) % k_numNotes)]);
    m_major = major;
    // The rows hold new keys now, so their highlights must be worked out again. While the page of
    // the other mode is shown, no row matches the selected key and none is ticked.
    highlightKey(m_selectedKey);
    repaint();
}

void KeyChoicePopupMenu::highlightKey(const Core::Key& key)
{
    m_selectedKey = key;
    for (auto& row : m_rows)
        row->setHighlighted(sameKey(row->getKey(), key));
}

void KeyChoicePopupMenu::readOctaveOffset()
{
    // A saved state may hold any number; the processor plays it clamped, and so it shows.
    const int stored = static_cast<int>(m_processor.getState().getProperty(Constants::OCTAVE_OFFSET, 0));
    // A stored 5 shows as 1. The tree keeps its own number until a button is pressed.
    m_octaveOffset = juce::jlimit(-1, 1, stored);
    showOctaveOffset();
}

void KeyChoicePopupMenu::showOctaveOffset()
{
    m_minus.setToggleState(m_octaveOffset == -1, juce::dontSendNotification);
    m_plus.setToggleState(m_octaveOffset == 1, juce::dontSendNotification);
}

// Either button, pressed while a shift is on, returns to no shift.
void KeyChoicePopupMenu::stepOctave(int direction)
{
    // From +1, pressing minus gives 0 and not -1; a second press is needed to reach -1.
    m_octaveOffset = m_octaveOffset != 0 ? 0 : direction;
    showOctaveOffset();
    // The null undo manager keeps the shift out of any undo history. The write comes back as a
    // property change, and the async update then reads the same value again.
    m_processor.getState().setProperty(Constants::OCTAVE_OFFSET, m_octaveOffset, nullptr);
}

void KeyChoicePopupMenu::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds();
    g.drawImage(m_background, b.toFloat(), juce::RectanglePlacement::stretchToFit);
    g.setColour(Palette::LIGHT_GREY);
    // Leaves margins of 11 left, 15 right, 3 top and 45 bottom where the background image shows.
    // The clamps keep very small bounds from giving negative sizes.
    g.fillRoundedRectangle(juce::Rectangle<int>(b.getX() + 11, b.getY() + 3, std::max(0, b.getWidth() - 26),
                                                std::max(0, b.getHeight() - 48))
                               .toFloat(),
                           10.0f);
}

void KeyChoicePopupMenu::resized()
{
    const int w = getWidth();
    m_title.setBounds(21, 3, 74, 37);
    m_close.setBounds(w - 46, 15, 13, 13);
    m_majorTab.setBounds(11, 40, 74, 33);
    // The tabs and rows end at w - 15, the right edge of the rounded area in paint, so these
    // offsets must change together. The twelve rows of 33 run from y 73 to 469, and the octave
    // controls follow below.
    m_minorTab.setBounds(85, 40, std::max(0, w - 100), 33);
    const int rowsTop = 73;
    for (int i = 0; i < k_numRows; ++i)
        m_rows[static_cast<std::size_t>(i)]->setBounds(12, rowsTop + k_rowHeight * i, std::max(0, w - 27), k_rowHeight);
    const int rowsBottom = rowsTop + k_rowHeight * k_numRows;
    m_octaveTitle.setBounds(11, rowsBottom + 3, 74, 33);
    m_minus.setBounds(w - 78, rowsBottom + 5, 24, 28);
    m_plus.setBounds(w - 54, rowsBottom + 5, 24, 28);
}

void KeyChoicePopupMenu::mouseDown(const juce::MouseEvent& e)
{
    for (auto& row : m_rows)
    {
        // The panel receives its own clicks here too; they match no row and do nothing.
        if (e.eventComponent != row.get())
            continue;
        // A copy, not a reference: a listener may refill the rows during the call, which would
        // change the key in use.
        const auto key = row->getKey();
        const juce::Component::SafePointer<KeyChoicePopupMenu> self(this);
        // A listener may delete the panel. The checker then ends the round of calls, and the
        // SafePointer guards the highlight that follows.
        m_listeners.callChecked(juce::Component::BailOutChecker(this), [&key](Listener& l) { l.keyChanged(key); });
        if (self != nullptr)
            highlightKey(key);
        return;
    }
}

void KeyChoicePopupMenu::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property)
{
    // May run off the message thread, so it touches no component and just posts an update. Several
    // changes before the loop runs end in one update.
    if (property == k_musicalKeyNote || property == k_musicalKeyScale || property == Constants::OCTAVE_OFFSET)
        triggerAsyncUpdate();
}

void KeyChoicePopupMenu::valueTreeRedirected(juce::ValueTree&)
{
    // Set before the trigger, so that the update it causes sees the flag.
    m_treeReplaced.store(true);
    triggerAsyncUpdate();
}

// Read when the loop runs: a restore sets the key only after it has replaced the tree.
void KeyChoicePopupMenu::handleAsyncUpdate()
{
    readOctaveOffset();
    const auto key = m_processor.getMusicalKey();
    // Reads and clears in one step: a tree replaced after this point sets the flag again and gets
    // an update of its own.
    const bool replaced = m_treeReplaced.exchange(false);
    // A pick made in this panel usually ends here, since its key is already selected. A replaced
    // tree goes on even with the same key, because the page may be showing the other mode.
    if (sameKey(key, m_selectedKey) && !replaced)
        return;
    // With A minor selected and the major page open, a restore to A minor turns back to the minor
    // page. The centre key stays as it was, so a followed key may stand in another row than the
    // seventh.
    if (!sameKey(key, m_selectedKey) || m_major != key.isMajor())
    {
        (key.isMajor() ? m_majorTab : m_minorTab).setToggleState(true, juce::dontSendNotification);
        setScaleMode(key.isMajor());
    }
    // setScaleMode has just highlighted the old selection, so the new key is marked after it.
    highlightKey(key);
    m_listeners.callChecked(juce::Component::BailOutChecker(this), [&key](Listener& l) { l.keyFollowed(key); });
}

juce::String KeyChoiceComboBox::textOf(const Core::Key& key)
{
    return juce::String(key.Root.toString()) + (key.isMajor() ? " Maj" : " Min");
}

KeyChoiceComboBox::KeyChoiceComboBox(Plugin::PluginAudioProcessor& processor, KeyChoicePopupMenu& popup)
    : m_processor(processor),
      m_popup(popup),
      m_openArrow(Style::Artwork::getImage("key_arrow_open_png")),
      m_closedArrow(Style::Artwork::getImage("key_arrow_closed_png")),
      m_key(cMajor())
{
    m_label.setInterceptsMouseClicks(false, false);
    m_label.setFont(Style::getFont(Style::Face::NexaExtraBold, 14.0f));
    m_label.setColour(juce::Label::textColourId, Palette::DARK_SLATE.withAlpha(0.5f));
    addAndMakeVisible(m_label);
    setLookAndFeel(&m_lookAndFeel);

    m_key = m_processor.getMusicalKey();

    m_popup.addListener(this);
    m_processor.getSampleBankManager().addListener(this);
    m_popup.addComponentListener(this);

    // The centre key has to be set before setScaleMode, which arranges the rows around it. The
    // tabs are set without notification, so their onClick does not run and the page is chosen
    // explicitly.
    m_popup.setCentreKey(m_key);
    m_popup.getMajorTab().setToggleState(m_key.isMajor(), juce::dontSendNotification);
    m_popup.getMinorTab().setToggleState(!m_key.isMajor(), juce::dontSendNotification);
    m_popup.setScaleMode(m_key.isMajor());
    m_popup.highlightKey(m_key);

    // Sets the label's text through the same path as a user's pick, which also hands the key back
    // to the processor.
    keyChanged(m_key);
    keepFocusAway(*this);
}

KeyChoiceComboBox::~KeyChoiceComboBox()
{
    m_popup.removeComponentListener(this);
    m_popup.removeListener(this);
    m_processor.getSampleBankManager().removeListener(this);
    setLookAndFeel(nullptr);
}

void KeyChoiceComboBox::lookAndFeelChanged()
{
    // Has to come first: the base class makes a new text box child here, which the loop below then
    // hides. It can also turn keyboard focus back on, hence the last call.
    juce::ComboBox::lookAndFeelChanged();
    // The framework's own text box shows nothing here: the key's label does.
    for (auto* child : getChildren())
        if (child != &m_label)
            child->setVisible(false);
    keepFocusAway(*this);
}

void KeyChoiceComboBox::keyChanged(const Core::Key& key)
{
    m_key = key;
    // A pick is passed to the processor here; keyFollowed leaves this out, so that a restored key
    // is shown without being set again.
    m_processor.setMusicalKey(key);
    m_label.setText(textOf(key), juce::dontSendNotification);
}

void KeyChoiceComboBox::keyFollowed(const Core::Key& key)
{
    m_key = key;
    m_label.setText(textOf(key), juce::dontSendNotification);
}

void KeyChoiceComboBox::togglePopup()
{
    // The visibility change comes back through componentVisibilityChanged, which sets the label's
    // colour for the new state.
    m_popup.setVisible(!m_popup.isVisible());
    repaint();
}

void KeyChoiceComboBox::mouseDown(const juce::MouseEvent&)
{
    // The base class's mouseDown is not called, so the framework's own press handling and menu do
    // not start.
    if (onPress)
        onPress();
    togglePopup();
}

void KeyChoiceComboBox::showPopup()
{
    togglePopup();
    // Keeps the framework's own menu state closed, so that the next call comes here again.
    hidePopup();
}

void KeyChoiceComboBox::mouseEnter(const juce::MouseEvent&)
{
    updateLabelColour();
    repaint();
}

void KeyChoiceComboBox::mouseExit(const juce::MouseEvent&)
{
    updateLabelColour();
    repaint();
}

void KeyChoiceComboBox::componentVisibilityChanged(juce::Component&)
{
    // Also reached when the panel is closed by its own button, so the arrow and label follow
    // however it was hidden.
    updateLabelColour();
    repaint();
}

float KeyChoiceComboBox::getDrawOpacity() const
{
    return isMouseOver(true) ? 0.75f : 1.0f;
}

void KeyChoiceComboBox::updateLabelColour()
{
    const bool hover = isMouseOver(true);
    // Hovering dims the text in both states: from 1.0 to 0.75 with the panel open, from 0.5 to
    // 0.35 with it closed.
    const float alpha = m_popup.isVisible() ? (hover ? 0.75f : 1.0f) : (hover ? 0.35f : 0.5f);
    m_label.setColour(juce::Label::textColourId, Palette::DARK_SLATE.withAlpha(alpha));
}

void KeyChoiceComboBox::paint(juce::Graphics& g)
{
    g.setOpacity(getDrawOpacity());
    g.drawImage(m_popup.isVisible() ? m_openArrow : m_closedArrow, m_arrowArea, juce::RectanglePlacement::centred);
}

void KeyChoiceComboBox::resized()
{
    const float side = 25.0f;
    const float strip = std::min(static_cast<float>(getWidth()), side);
    m_arrowArea = juce::Rectangle<float>(0.0f, 0.0f, strip, static_cast<float>(getHeight()))
                      .withSizeKeepingCentre(side, side)
                      .withX(0.0f);
    m_arrowArea.setY(std::floor(m_arrowArea.getY()));
    m_label.setBounds(getLocalBounds().withTrimmedLeft(static_cast<int>(strip)));
}
} // namespace Velmo::UI::Components
