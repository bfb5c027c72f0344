// SPDX-License-Identifier: GPL-3.0-or-later
// The keyboard's bank browser: eight rows of a bank's samples above the keys, previewed by a
// press, dragged onto the key slots one by one or a row at a time, and in the user bank edited,
// swapped and filled with audio files dropped from outside.

#include "UI/Components/Editor/CustomKeyboardComponent.h"

#include "Plugin/Processor/PluginProcessor.h"
#include "Plugin/Processor/UserBankHandler.h"
#include "UI/Components/Editor/RefusalReporter.h"
#include "UI/Components/Editor/SampleInfoOpener.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

namespace Velmo::UI::Components
{
namespace
{
// Builds, lays out and runs the rows of sample keys above the keyboard. buildRows creates the
// components once, and loadSampleBank later points the same keys at another bank, so a key's
// sample number stays fixed while its bank and contents change. The user-bank flag decides which
// bank is browsed and has to be set before a bank is loaded. Presses start previews; a dragged key
// ends in noteDropped, while a dragged row handle runs from browserMouseDown through mouseDrag to
// browserMouseUp, sharing m_draggedRow and the drag image. Assignments go through the processor,
// and highlights link the rows with the slots that hold the same sample.
constexpr int k_firstBrowserNote = 48;
// Notes 48 to 71 span two octaves, which gives a row 14 white and 10 black keys. The white keys
// carry the samples.
constexpr int k_lastBrowserNote = 71;
// The rows area is divided by nine although eight rows are placed, so one row height stays free
// below row 1.
constexpr int k_rowsPerBrowser = 9;
// The pointer's place inside the 350 by 60 drag image: 262 px from its left edge and halfway down.
constexpr int k_rowDragOffsetX = 262;
constexpr int k_rowDragOffsetY = 30;

// Indexed from zero, so the first entry captions row 1, the lowest on screen. Neighbouring rows
// may share a caption.
const char* const k_rowCategories[CustomKeyboardComponent::k_numRows] = {
    "Hand & Struck Ruvavirore",
    "Hand & Struck Ruvavirore",
    "Hand & Struck Ruvavirore",
    "Shakers & Scrapers",
    "Misc & Tuned Ruvavirore",
    "Single Loops",
    "Single Loops",
    "Mixed Loops",
};

const char* const k_browserKeyTooltip = "Single Sample  : Click to play this sample. Click and drag into an empty "
                                        "slot on the keyboard to load an individual sample.";

// A missing bank, an absent number and an entry holding a null pointer all count as no sample, so
// callers need no checks of their own.
bool bankHolds(const std::shared_ptr<Core::Sampler::SampleBank>& bank, int sampleId)
{
    if (bank == nullptr)
        return false;
    const auto found = bank->getSamples().find(sampleId);
    return found != bank->getSamples().end() && found->second != nullptr;
}

// Moves the lower octave 5 px left and the upper one 5 px right, which widens the gap between them
// by 10 px.
int browserOctaveShift(bool upper)
{
    return upper ? 5 : -5;
}
} // namespace

CustomKeyboardComponent::BankBackgroundComponent::BankBackgroundComponent(int row) : m_row(row)
{
    m_handle.setTooltip("Bank Selector Handle : Click and drag onto the keyboard to load this entire bank.");
    m_handle.setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    m_handle.setClickingTogglesState(false);
    m_handle.setWantsKeyboardFocus(false);
    m_handle.setMouseClickGrabsKeyboardFocus(false);
    // The row itself lets clicks through to what lies behind it, while its handle, a child, still
    // receives them.
    setInterceptsMouseClicks(false, true);
    m_label.setText(getCategory(), juce::dontSendNotification);
    m_label.setFont(Style::getDefaultTypeface().withPointHeight(12.0f));
    m_label.setJustificationType(juce::Justification::centred);
    // A minimum scale of 1 keeps the label from squeezing its letters to fit a long caption.
    m_label.setMinimumHorizontalScale(1.0f);
    m_label.setColour(juce::Label::textColourId, Style::Palette::DARK_SLATE);
    // Moves over the caption still hover the row.
    m_label.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(m_handle);
    addAndMakeVisible(m_label);
}

juce::String CustomKeyboardComponent::BankBackgroundComponent::getCategory() const
{
    return k_rowCategories[m_row];
}

void CustomKeyboardComponent::BankBackgroundComponent::setHighlighted(bool highlighted)
{
    // mouseMove calls this on each move for each row, so an unchanged state must not cost a
    // repaint.
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    repaint();
}

void CustomKeyboardComponent::BankBackgroundComponent::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().reduced(40, 0).toFloat();
    g.setColour(m_highlighted ? juce::Colours::white.withAlpha(0.2f) : juce::Colours::transparentWhite);
    g.fillRoundedRectangle(area, 8.0f);
}

// The columns are cut from both ends and used for their centres. For a row of width W the handle
// is centred at W - 18 - 12 - 90 = W - 120, and the label at 85 + 25 = 110, wider than the 50 px
// column it is centred on.
void CustomKeyboardComponent::BankBackgroundComponent::resized()
{
    auto area = getLocalBounds();
    area.removeFromRight(18);
    const auto handleColumn = area.removeFromRight(24);
    m_handle.setBounds(juce::Rectangle<int>(24, 24).withCentre(handleColumn.getCentre()).translated(-90, 0));
    area.removeFromLeft(85);
    const auto labelColumn = area.removeFromLeft(50);
    m_label.setBounds(juce::Rectangle<int>(125, 48).withCentre(labelColumn.getCentre()));
}

// Numbers the white keys from 1 across the rows, lowest row first: row 1 gets 1 to 14, row 2 gets
// 15 to 28 and row 8 ends at 112. loadBankRow computes the same numbers, so the two must change
// together.
void CustomKeyboardComponent::buildRows()
{
    const int bankId = browsedBankId();
    const auto bank = m_processor.getSampleBankManager().getSampleBank(bankId);
    int sampleId = 1;
    for (int r = 0; r < k_numRows; ++r)
    {
        auto& row = m_rows[static_cast<std::size_t>(r)];
        row.background = std::make_unique<BankBackgroundComponent>(r);
        addAndMakeVisible(*row.background);
        // The handle's mouse events come to the keyboard, which recognises the handle by its
        // address in rowOfHandle.
        row.background->getHandle().addMouseListener(this, false);
        int white = 0;
        int black = 0;
        for (int note = k_firstBrowserNote; note <= k_lastBrowserNote; ++note)
        {
            if (juce::MidiMessage::isMidiNoteBlack(note))
            {
                // Black keys carry no sample and get no note listener, so they start no preview or
                // drag here. Their mouse events are still needed for the row hover in mouseMove.
                auto key = std::make_unique<KeyboardNote>(note, -1, -1, false);
                key->setBrowserKey(true);
                // Added hidden; setBankBrowserMode shows the keys.
                addChildComponent(*key);
                key->addMouseListener(this, false);
                row.blackKeys[static_cast<std::size_t>(black++)] = std::move(key);
                continue;
            }
            const bool has = bankHolds(bank, sampleId);
            // A key without a sample gets bank -1 but keeps its sample number, so the position can
            // still be filled or swapped in the user bank.
            auto key = std::make_unique<KeyboardNote>(note, has ? bankId : -1, sampleId, has);
            key->setActive(has);
            key->setBrowserKey(true);
            key->addListener(this);
            // Listening to nested children as well brings in events from the key's drop zone,
            // which browserMouseDown needs for the right-click menu.
            key->addMouseListener(this, true);
            addChildComponent(*key);
            key->setTooltip(k_browserKeyTooltip);
            row.whiteKeys[static_cast<std::size_t>(white++)] = std::move(key);
            ++sampleId;
        }
    }
}

KeyboardNote& CustomKeyboardComponent::getBrowserKey(int row, int position)
{
    return *m_rows[static_cast<std::size_t>(row)].whiteKeys[static_cast<std::size_t>(position)];
}

KeyboardNote& CustomKeyboardComponent::getBrowserBlackKey(int row, int index)
{
    return *m_rows[static_cast<std::size_t>(row)].blackKeys[static_cast<std::size_t>(index)];
}

CustomKeyboardComponent::BankBackgroundComponent& CustomKeyboardComponent::getRowBackground(int row)
{
    return *m_rows[static_cast<std::size_t>(row)].background;
}

// The bank that presses, row loads and mode changes work on. It follows the mode flag, so the flag
// has to be set before this is asked.
int CustomKeyboardComponent::browsedBankId() const
{
    return m_userBankMode ? m_processor.getUserBankHandler().getUserBankId() : m_processor.getDefaultBankId();
}

// Outside browser mode the rows area is empty and the row height is 0, so the rows collapse. In
// browser mode the area starts 5 px above the component and the inset of 5 brings the first row
// back to the top edge. At a height of 450 a row is 50 high: row 8 starts at 0, row 1 at 350, and
// the last 50 px stay free.
void CustomKeyboardComponent::layOutRows()
{
    const auto b = getLocalBounds();
    m_rowsArea = m_browserMode ? juce::Rectangle<int>(b.getX() + (b.getWidth() - k_rowsWidth) / 2, b.getY() - 5,
                                                      k_rowsWidth, b.getHeight())
                               : juce::Rectangle<int>();
    const auto inner = m_rowsArea.reduced(5);
    const int rowHeight = m_rowsArea.getHeight() / k_rowsPerBrowser;
    const auto first = inner.withHeight(std::min(rowHeight, inner.getHeight()))
                           .withSizeKeepingCentre(k_keysWidth, std::min(rowHeight, inner.getHeight()));
    // Row 8 on top, row 1 just above the keys.
    for (int r = k_numRows - 1, y = first.getY(); r >= 0; --r, y += rowHeight)
    {
        auto& row = m_rows[static_cast<std::size_t>(r)];
        row.bounds = {first.getX(), y, k_keysWidth, rowHeight};
        // The lower limit of 0 matters outside browser mode, where the empty area would give a
        // width of -7.
        row.background->setBounds(m_rowsArea.getX() + 2, y, std::max(0, m_rowsArea.getWidth() - 7), rowHeight);
        for (int k = 0; k < k_numSlots; ++k)
        {
            auto& key = *row.whiteKeys[static_cast<std::size_t>(k)];
            // A key under the pointer keeps its place, so a layout in the middle of a drag does
            // not pull it back to its row.
            if (key.isDragging())
                continue;
            // Positions 0 to 6 are the lower octave's white keys and 7 to 13 the upper's. The
            // black keys below split the same way at 5.
            key.setBounds(getKeyBoundsInArea(key.getNote(), row.bounds).translated(browserOctaveShift(k >= 7), 0));
        }
        for (int j = 0; j < k_numBlackKeys; ++j)
        {
            auto& key = *row.blackKeys[static_cast<std::size_t>(j)];
            key.setBounds(getKeyBoundsInArea(key.getNote(), row.bounds).translated(browserOctaveShift(j >= 5), 0));
        }
    }
}

// Draws the triangle and number left behind at a dragged key's home place. An empty rectangle
// means that no key is being dragged.
void CustomKeyboardComponent::paintDragPlaceholder(juce::Graphics& g)
{
    if (m_dragPlaceholder.isEmpty())
        return;
    // Taking 14 px off the key width and starting 7 px in leaves an equal margin on both sides.
    const float side = getKeyWidth() - 14.0f;
    const juce::Rectangle<float> square(static_cast<float>(m_dragPlaceholder.getX()) + 7.0f,
                                        static_cast<float>(m_dragPlaceholder.getY()) + 21.0f, side, side);
    const auto fit = m_keyTriangle.getTransformToScaleToFit(square, true);
    juce::Path triangle(m_keyTriangle);
    triangle.applyTransform(fit);
    juce::Path outline(m_keyTriangleOutline);
    // The outline takes the triangle's transform rather than a fit of its own, so the two stay
    // aligned.
    outline.applyTransform(fit);
    g.setColour(juce::Colours::white.withAlpha(0.2f));
    g.fillPath(triangle);
    g.setColour(juce::Colours::white.withAlpha(0.75f));
    g.strokePath(outline, juce::PathStrokeType(0.5f));
    g.setColour(juce::Colours::white.withAlpha(0.5f));
    g.setFont(Style::getFont(Style::Face::InterSemiBold, 12.0f));
    g.drawText(juce::String(m_draggedSampleNumber), square.withY(square.getY() + 5.0f), juce::Justification::centred,
               true);
}

// Switches the flag and the keys but runs no layout. layOutRows gives the rows space only while
// the flag is set, so a layout has to follow, as loadSampleBank does with resized().
void CustomKeyboardComponent::setBankBrowserMode(bool browserMode)
{
    m_browserMode = browserMode;
    for (auto& key : m_whiteKeys)
    {
        key->setBrowserMode(browserMode);
        key->setActive(browserMode);
    }
    for (auto& key : m_blackKeys)
        key->setBrowserMode(browserMode);
    for (auto& row : m_rows)
    {
        row.background->setVisible(browserMode);
        for (auto& key : row.whiteKeys)
        {
            key->setVisible(browserMode);
            key->setBrowserMode(browserMode);
        }
        for (auto& key : row.blackKeys)
        {
            key->setVisible(browserMode);
            key->setBrowserMode(browserMode);
        }
    }
}

void CustomKeyboardComponent::setUserBankMode(bool userBankMode)
{
    // Set first, because both browsedBankId and loadSampleBank read it.
    m_userBankMode = userBankMode;
    loadSampleBank(browsedBankId(), true);
    repaint();
}

// Points the existing row keys at another bank without rebuilding them. Captions and drop zones
// follow m_userBankMode, not bankIndex, so the flag must already fit the bank. With showBrowser
// false the browser's current visibility is left alone.
void CustomKeyboardComponent::loadSampleBank(int bankIndex, bool showBrowser)
{
    const auto bank = m_processor.getSampleBankManager().getSampleBank(bankIndex);
    for (int r = 0; r < k_numRows; ++r)
    {
        auto& row = m_rows[static_cast<std::size_t>(r)];
        row.background->getLabel().setText(
            m_userBankMode ? "User " + juce::String(r + 1) : row.background->getCategory(), juce::dontSendNotification);
        for (auto& key : row.whiteKeys)
        {
            const int sampleId = key->getSampleId();
            const bool has = bankHolds(bank, sampleId);
            // Bank -1 marks an empty position, so a highlight search for a sample of this bank
            // passes it by.
            key->setBankIndex(has ? bankIndex : -1);
            key->setHasSample(has);
            key->setActive(has);
            if (m_userBankMode)
            {
                key->addDropZone();
                key->setDropZoneEnabled(true);
                key->onFileHoverChanged = [](bool) {};
                // The sample number is captured by value: the callback runs long after this loop
                // has moved on.
                key->onFileDropped = [this, sampleId](juce::File file) { userBankFileDropped(sampleId, file); };
                // The zone has sounded the alert; the editor's line says why.
                key->onFileRefused = [this](const juce::String& why)
                { showRefusalLine(m_processor, "Sample not loaded", why); };
            }
            else
            {
                // Zones made in the user bank stay on their keys, taking nothing meanwhile.
                key->setDropZoneEnabled(false);
            }
        }
    }
    if (showBrowser)
        setBankBrowserMode(true);
    resized();
}

// Assigns the pair -1 and -1, then puts the start at 0 and the end at 1, so the slot does not keep
// the range set for the sample that left it.
void CustomKeyboardComponent::emptySlot(int slot)
{
    m_processor.assignSample(m_processor.getNoteForKeyIndex(slot), -1, -1, {});
    auto& set = m_processor.getSampleParamSet(slot);
    auto& manager = m_processor.getParameterManager();
    manager.setValueAsGesture(set.getParam(SampleParamSet::SampleStart).id, 0.0f);
    manager.setValueAsGesture(set.getParam(SampleParamSet::SampleEnd).id, 1.0f);
}

// A position the bank lacks empties its slot, in the factory bank as in the user bank: a pair
// naming no sample would leave the key silent under a tooltip that names one.
void CustomKeyboardComponent::loadBankRow(int row)
{
    // Rows count from 1 here, while m_rows counts from 0.
    if (row < 1 || row > k_numRows)
        return;
    const int bankId = browsedBankId();
    const auto bank = m_processor.getSampleBankManager().getSampleBank(bankId);
    for (int k = 0; k < k_numSlots; ++k)
    {
        // The row's first number plus the slot. With 14 slots, row 3 starts at 14 * 3 - 13 = 29
        // and ends at 42.
        const int sampleId = k_numSlots * row - (k_numSlots - 1) + k;
        if (bankHolds(bank, sampleId))
            m_processor.assignSample(m_processor.getNoteForKeyIndex(k), bankId, sampleId, {});
        else
            emptySlot(k);
    }
}

// The break leaves just the inner loop; the other rows are still searched but cannot match, since
// a sample number occurs once in the browser. The pair -1 and -1 of an emptied slot matches no
// key, because the numbers start at 1.
void CustomKeyboardComponent::setBrowserKeyHighlight(int bankId, int sampleId, bool on)
{
    for (auto& row : m_rows)
        for (auto& key : row.whiteKeys)
            if (key->getBankIndex() == bankId && key->getSampleId() == sampleId)
            {
                key->setHighlighted(on);
                break;
            }
}

// Lights the browser key of the sample a slot holds. Nothing lights when that sample belongs to a
// bank other than the one loaded into the rows.
void CustomKeyboardComponent::setSlotBrowserHighlight(int slot, bool on)
{
    const auto assignment = m_processor.getBankStateHandler().getSampleForKey(slot);
    setBrowserKeyHighlight(assignment.bankId, assignment.sampleId, on);
}

void CustomKeyboardComponent::clearBrowserHighlights()
{
    for (auto& row : m_rows)
        for (auto& key : row.whiteKeys)
            key->setHighlighted(false);
}

// The reverse of setSlotBrowserHighlight: from a sample to the slots. Several slots may hold the
// same sample, so the loop does not stop at a match.
void CustomKeyboardComponent::highlightSlotsHolding(int bankId, int sampleId, bool on)
{
    // The sample number comes first here, the opposite of this method's parameters. Both are
    // integers, so a swap would compile and match the wrong slots.
    const Plugin::SampleAssignment sample{sampleId, bankId};
    for (int k = 0; k < k_numSlots; ++k)
        if (m_processor.getBankStateHandler().getSampleForKey(k) == sample)
            getWhiteKey(k).setHighlighted(on);
}

void CustomKeyboardComponent::setKeyboardKeysVisible(bool visible)
{
    for (auto& key : m_whiteKeys)
        key->setVisible(visible);
    for (auto& key : m_blackKeys)
        key->setVisible(visible);
}

// Covers a row drag: the image stands in for the keys until browserMouseUp brings them back.
void CustomKeyboardComponent::showRowDropTarget()
{
    setKeyboardKeysVisible(false);
    m_dropTargetImage.setVisible(true);
}

KeyboardNote* CustomKeyboardComponent::browserKeyOfZone(const juce::Component* c) const
{
    if (c == nullptr)
        return nullptr;
    // Compares addresses. Keys that never had a zone return null and are passed over.
    for (auto& row : m_rows)
        for (auto& key : row.whiteKeys)
            if (key->getDropZone() != nullptr && key->getDropZone() == c)
                return key.get();
    return nullptr;
}

// Returns the row counted from 0, or -1 when the component is not a row handle.
int CustomKeyboardComponent::rowOfHandle(const juce::Component* c) const
{
    for (int r = 0; r < k_numRows; ++r)
        if (&m_rows[static_cast<std::size_t>(r)].background->getHandle() == c)
            return r;
    return -1;
}

void CustomKeyboardComponent::mouseMove(const juce::MouseEvent& e)
{
    if (!m_browserMode)
        return;
    // Events arrive from keys, handles and zones in their own coordinates, so the position is
    // converted before it is compared with the row bounds.
    const auto position = e.getEventRelativeTo(this).getPosition();
    for (auto& row : m_rows)
    {
        const bool over = row.background->getBounds().contains(position);
        row.background->setHighlighted(over);
        for (auto& key : row.whiteKeys)
            if (key->isRowHover() != over)
                key->setRowHover(over);
    }
}

void CustomKeyboardComponent::browserMouseDown(const juce::MouseEvent& e)
{
    if (const int r = rowOfHandle(e.originalComponent); r >= 0)
    {
        m_rowDragImage.setVisible(true);
        m_rowDragImage.toFront(false);
        // Stored counting from 1, as loadBankRow expects; -1 means that no row is being dragged.
        m_draggedRow = r + 1;
        showRowDropTarget();
        return;
    }
    if (!e.mods.isRightButtonDown() || !m_userBankMode)
        return;
    // The press lands on the drop zone over the key, so the key is found through its zone.
    // Positions without an editable sample open no menu.
    if (auto* key = browserKeyOfZone(e.eventComponent); key != nullptr && key->hasEditableSample())
        showUserSampleMenu(*key);
}

void CustomKeyboardComponent::mouseDrag(const juce::MouseEvent& e)
{
    // The visible drag image is the sign that a row drag is running. Drags of single keys also
    // arrive here and must not move it.
    if (!m_browserMode || !m_rowDragImage.isVisible())
        return;
    const auto position = e.getEventRelativeTo(this).getPosition();
    m_rowDragImage.setBounds(position.x - k_rowDragOffsetX, position.y - k_rowDragOffsetY, 350, 60);
}

void CustomKeyboardComponent::browserMouseUp(const juce::MouseEvent& e)
{
    // Releases that end no row drag stop here, so they neither load a row nor touch the visibility
    // of the keys.
    if (m_draggedRow < 0)
        return;
    m_rowDragImage.setVisible(false);
    // Emptying the bounds keeps the next press from flashing the image at the old place, since it
    // is positioned again by the first drag event.
    m_rowDragImage.setBounds({});
    // A release outside the keys cancels the load, yet the steps below still run to bring the
    // keyboard back.
    if (m_keysArea.contains(e.getEventRelativeTo(this).getPosition()))
        loadBankRow(m_draggedRow);
    m_draggedRow = -1;
    setKeyboardKeysVisible(true);
    m_dropTargetImage.setVisible(false);
}

void CustomKeyboardComponent::showUserSampleMenu(const KeyboardNote& key)
{
    juce::PopupMenu menu;
    menu.addItem(1, "Edit Sample Info");
    menu.addItem(2, "Delete Sample");
    // The numbers are copied out of the key because the menu answers later, when the key may show
    // another bank. A dismissed menu answers 0 and matches neither branch.
    const int bankId = key.getBankIndex();
    const int sampleId = key.getSampleId();
    showMenu(std::move(menu),
             [this, bankId, sampleId](int result)
             {
                 if (SampleInfoOpener::find(m_processor) == nullptr)
                     return;
                 if (result == 1)
                 {
                     editUserSampleInfo(m_processor, sampleId);
                 }
                 else if (result == 2)
                 {
                     m_processor.getUserBankHandler().removeSample(sampleId);
                     // The keys do not watch the bank here, so it is loaded again to show the
                     // position as empty.
                     loadSampleBank(bankId, true);
                 }
             });
}

void CustomKeyboardComponent::userBankFileDropped(int sampleId, const juce::File& file)
{
    // A drop is ignored once the user bank is left or when no opener is found for the processor.
    if (!m_userBankMode || SampleInfoOpener::find(m_processor) == nullptr)
        return;
    // A returned value is the reason for a refusal; an empty one means the file was accepted.
    if (const auto why = offerUserSample(m_processor, sampleId, file))
        refuse(m_processor, getLookAndFeel(), "Sample not loaded", *why);
}

// Starts the preview and lights the slots that already hold this sample. noteReleased undoes both,
// so the two must stay paired.
void CustomKeyboardComponent::notePressed(KeyboardNote& key)
{
    m_processor.startSamplePreview(browsedBankId(), key.getSampleId());
    highlightSlotsHolding(key.getBankIndex(), key.getSampleId(), true);
}

void CustomKeyboardComponent::noteReleased(KeyboardNote& key)
{
    m_processor.stopSamplePreview();
    highlightSlotsHolding(key.getBankIndex(), key.getSampleId(), false);
}

void CustomKeyboardComponent::noteDragStarted(KeyboardNote& key)
{
    // The sample's place in its row, from 1 to 14. Taking 1 off before the remainder keeps the
    // last place right: 14 gives 14 and 15 gives 1, where 14 % 14 would give 0.
    m_draggedSampleNumber = (key.getSampleId() - 1) % k_numSlots + 1;
    // The dragged key passes over the other rows and the keys.
    key.toFront(false);
}

void CustomKeyboardComponent::noteDragged(KeyboardNote& key)
{
    // The home place stays the same during a drag, so the repaint happens once rather than on each
    // move.
    if (m_dragPlaceholder != key.getHomeBounds())
    {
        m_dragPlaceholder = key.getHomeBounds();
        repaint();
    }
    // The keyboard's slots all light as possible targets wherever the key is, while the row keys
    // below light only under the dragged key's centre.
    for (auto& slot : m_whiteKeys)
        if (!slot->isDropHover())
            slot->setDropHover(true);
    if (!m_userBankMode)
        return;
    const auto centre = key.getBounds().getCentre();
    // The dragged key is left out because it always contains its own centre.
    for (auto& row : m_rows)
        for (auto& other : row.whiteKeys)
            if (other.get() != &key)
            {
                const bool over = other->getBounds().contains(centre);
                if (other->isDropHover() != over)
                    other->setDropHover(over);
            }
}

// The drop point is taken in the keyboard's own coordinates, so it lands where the user sees
// it whatever the canvas's scale.
void CustomKeyboardComponent::noteDropped(KeyboardNote& key, juce::Rectangle<int> boundsAtDrop)
{
    const juce::Point<int> drop(boundsAtDrop.getX() + boundsAtDrop.getWidth() / 2,
                                boundsAtDrop.getY() + k_dropPointDepth);
    for (auto& slot : m_whiteKeys)
    {
        const auto b = slot->getBounds();
        // The right and lower limits are excluded, so a point on the border between two slots
        // falls into one of them. Only the top k_dropReach pixels of a slot accept the drop.
        if (b.getX() <= drop.x && drop.x < b.getRight() && b.getY() <= drop.y && drop.y < b.getY() + k_dropReach)
            m_processor.assignSample(slot->getNote(), key.getBankIndex(), key.getSampleId(), {});
    }
    for (auto& slot : m_whiteKeys)
        slot->setDropHover(false);
    if (m_userBankMode)
    {
        const auto centre = boundsAtDrop.getCentre();
        const int draggedId = key.getSampleId();
        for (auto& row : m_rows)
            for (auto& other : row.whiteKeys)
            {
                if (other.get() == &key)
                    continue;
                // The other position is not checked for a sample, so a drop on an empty one also
                // goes to swapSamples.
                if (other->getBounds().contains(centre))
                    m_processor.getUserBankHandler().swapSamples(draggedId, other->getSampleId());
                other->setDropHover(false);
            }
        m_processor.stopSamplePreview();
    }
    // An empty rectangle ends the placeholder; the repaint is needed to remove the one already
    // drawn.
    m_dragPlaceholder = {};
    repaint();
}
} // namespace Velmo::UI::Components
