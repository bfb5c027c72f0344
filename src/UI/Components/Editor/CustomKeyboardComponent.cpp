// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/Editor/CustomKeyboardComponent.h"

#include "Parameters/SampleSettingsCopy.h"
#include "Plugin/Processor/PluginProcessor.h"
#include "Plugin/Processor/UserBankHandler.h"
#include "UI/Style/Artwork.h"
#include "UI/Style/EditorCanvas.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

namespace Velmo::UI::Components
{
namespace
{
// The two selections live as properties in the processor's state, not in this component. Clicks
// write them and readSelections turns them back into the indicator dots, so a restored state and a
// click end up on the same path. The first holds a white key index, the second a phrase index
// counted from 0.
const juce::Identifier k_editSelection{"edit_ui_note_selected_val"};
const juce::Identifier k_phraseSelection{"phrase_ui_note_selected_val"};

// Two octaves, C to B, which gives fourteen white and ten black keys.
constexpr int k_lowestNote = 48;
constexpr int k_highestNote = 71;
// Black keys 0 to 4 are playback modifiers and 5 to 9 stand for phrases 0 to 4. This offset
// converts between a black key index and a phrase index.
constexpr int k_firstPhraseKey = 5;
// The white key index at which the second octave begins, seven white keys after the first C.
constexpr int k_firstUpperSlot = 7;
// Where each of the twelve notes of an octave starts, in key widths from its C.
constexpr std::array<float, 12> k_keyOffsets{0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 3.5f, 4.0f, 4.5f, 5.0f, 5.5f, 6.0f};

// In the order of the black keys from left to right; buildKeys indexes it with its running count
// of black keys.
const char* const k_blackKeyTooltips[CustomKeyboardComponent::k_numBlackKeys] = {
    "/2 Modifier : Hold this key down whilst triggering a sample to playback in half time.",
    "x2 Modifier : Hold this key down whilst triggering a sample to playback in double time.",
    "Reverse Modifier : Hold this key down whilst triggering a sample to playback in reverse.",
    "Octave Down Modifier : Hold this key down whilst triggering a sample to playback one octave lower.",
    "Octave Up Modifier : Hold this key down whilst triggering a sample to playback one octave higher.",
    "Modifier A : Hold this key down to trigger the phrase mapped to Modifier A.",
    "Modifier B : Hold this key down to trigger the phrase mapped to Modifier B.",
    "Modifier C : Hold this key down to trigger the phrase mapped to Modifier C.",
    "Modifier D : Hold this key down to trigger the phrase mapped to Modifier D.",
    "Modifier E : Hold this key down to trigger the phrase mapped to Modifier E.",
};

// The keys' horizontal shift: the two octaves stand 10 px apart.
int octaveShift(bool upper)
{
    return upper ? 5 : -5;
}
} // namespace

juce::String CustomKeyboardComponent::emptySlotTooltip()
{
    return "White Keys : No sample\n\nDrag a sample from the bank browser onto this key.";
}

juce::String CustomKeyboardComponent::slotTooltip(int sampleId)
{
    // Sample ids count from 1 through all banks, so 1 is taken off before dividing and added back
    // for display. With fourteen slots, id 14 is Bank 1 Sample 14 and id 15 is Bank 2 Sample 1.
    const int bank = (sampleId - 1) / k_numSlots + 1;
    const int sample = (sampleId - 1) % k_numSlots + 1;
    return "White Keys : Bank " + juce::String(bank) + " Sample " + juce::String(sample) +
           "\n\nPress the key on your MIDI keyboard or click the key to trigger a sample.";
}

CustomKeyboardComponent::CustomKeyboardComponent(Plugin::PluginAudioProcessor& processor,
                                                 juce::MidiKeyboardState& state, Orientation direction)
    : juce::KeyboardComponentBase(direction), m_processor(processor), m_state(state)
{
    // Clicking a key must not take keyboard focus from whatever has it.
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
    setScrollButtonsVisible(false);

    m_processor.getSampleBankManager().addListener(this);
    m_processor.getState().addListener(this);

    m_dropTargetImage.setImage(Style::Artwork::getImage("row_drop_target_png"), juce::RectanglePlacement::stretchToFit);
    m_dropTargetImage.setInterceptsMouseClicks(false, false);
    addChildComponent(m_dropTargetImage);
    m_keyTriangle = KeyboardNote::whiteKeyShape();

    // Black keys are as long and as wide as white ones here; getKeyPosition and getKeyBoundsInArea
    // place them accordingly.
    setBlackNoteLengthProportion(1.0f);
    setBlackNoteWidthProportion(1.0f);
    m_state.addListener(this);
    setRepaintsOnMouseActivity(true);
    startTimer(k_timerMs);

    // Keys and rows have to exist before the bank load that follows, and before the key states are
    // refreshed at the end of the constructor.
    buildKeys();
    buildRows();
    loadSampleBank(browsedBankId(), false);

    m_rowDragImage.setImage(Style::Artwork::getImage("row_drag_png"), juce::RectanglePlacement::stretchToFit);
    m_rowDragImage.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(m_rowDragImage);

    readSelections();

    m_processor.getBankStateHandler().addListener(this);
    addChildComponent(m_slotIndicator);
    addChildComponent(m_phraseIndicator);
    m_processor.getSequencer().addEditorListener(this);

    // The keys are made as holding a sample: show from the first paint what each slot holds,
    // and which of them are still loading.
    refreshKeyStates();
    refreshLoadingKeys();
}

CustomKeyboardComponent::~CustomKeyboardComponent()
{
    // The timer and any queued update stop first, so neither can run during the teardown. After
    // that the component leaves every listener list it joined, since the processor's objects and
    // the keyboard state would otherwise keep a dangling pointer.
    stopTimer();
    cancelPendingUpdate();
    m_state.removeListener(this);
    m_processor.getState().removeListener(this);
    m_processor.getBankStateHandler().removeListener(this);
    for (auto& key : m_whiteKeys)
        key->removeMouseListener(this);
    for (auto& key : m_blackKeys)
        key->removeMouseListener(this);
    for (auto& row : m_rows)
    {
        row.background->getHandle().removeMouseListener(this);
        for (auto& key : row.whiteKeys)
        {
            key->removeMouseListener(this);
            key->removeListener(this);
        }
        for (auto& key : row.blackKeys)
            key->removeMouseListener(this);
    }
    m_processor.getSequencer().removeEditorListener(this);
    m_processor.getSampleBankManager().removeListener(this);
}

// Walks the notes once with separate counters for the two colours. Note 48 becomes white key 0 and
// 49 black key 0; note 60 becomes white key 7 and 61 black key 5, which is where the upper octave
// and the phrase keys begin.
void CustomKeyboardComponent::buildKeys()
{
    int slot = 0;
    int black = 0;
    for (int note = k_lowestNote; note <= k_highestNote; ++note)
    {
        if (juce::MidiMessage::isMidiNoteBlack(note))
        {
            auto key = std::make_unique<KeyboardNote>(note, -1, -1, false);
            key->setBrowserKey(false);
            key->setTooltip(k_blackKeyTooltips[black]);
            addAndMakeVisible(*key);
            key->addMouseListener(this, false);
            m_blackKeys[static_cast<std::size_t>(black++)] = std::move(key);
        }
        else
        {
            auto key = std::make_unique<KeyboardNote>(note, -1, -1, true);
            key->setBrowserKey(false);
            addAndMakeVisible(*key);
            key->addMouseListener(this, false);
            m_whiteKeys[static_cast<std::size_t>(slot++)] = std::move(key);
        }
    }
}

// An assignment alone is not enough: its bank must be present and must have a non-null sample
// under that id. A slot whose bank cannot be found therefore counts as empty until a later
// refresh.
bool CustomKeyboardComponent::slotHoldsSample(int slot) const
{
    const auto assignment = m_processor.getBankStateHandler().getSampleForKey(slot);
    if (assignment.sampleId == -1 || assignment.bankId == -1)
        return false;
    const auto bank = m_processor.getSampleBankManager().getSampleBank(assignment.bankId);
    if (bank == nullptr)
        return false;
    const auto found = bank->getSamples().find(assignment.sampleId);
    return found != bank->getSamples().end() && found->second != nullptr;
}

// Puts every white key back to idle, with progress, press and highlight cleared, and looks up its
// slot again. Call it after an assignment or a bank has changed.
void CustomKeyboardComponent::refreshKeyStates()
{
    for (int k = 0; k < k_numSlots; ++k)
    {
        auto& key = getWhiteKey(k);
        const bool has = slotHoldsSample(k);
        key.setHasSample(has);
        key.setTooltip(has ? slotTooltip(m_processor.getBankStateHandler().getSampleForKey(k).sampleId)
                           : emptySlotTooltip());
        key.setProgress(0.0f);
        key.setKeyDown(false);
        key.setHighlighted(false);
    }
    // Keys still held are lit again at the next tick.
    m_keyboardStateChanged.store(true);
    // Which keys hold a sample may have changed without a new voices version, so the next
    // refreshLoadingKeys has to check again regardless.
    m_loadingStale = true;
}

void CustomKeyboardComponent::refreshLoadingKeys()
{
    auto& sampler = m_processor.getSampler();
    // Read before asking: a voice put in place meanwhile changes it again for the next tick.
    const auto version = sampler.getVoicesVersion();
    // The keys are only asked again when something may have changed, while the sweep below
    // advances on every call.
    if (m_loadingStale || version != m_seenVoicesVersion)
    {
        m_loadingStale = false;
        m_seenVoicesVersion = version;
        for (int k = 0; k < k_numSlots; ++k)
        {
            auto& key = getWhiteKey(k);
            // Loading means that the slot has a sample but the sampler cannot play it yet. An
            // empty slot is never loading, so hasSample has to be up to date before this runs.
            key.setLoading(key.hasSample() && sampler.getPlayableSample(key.getNote()) == nullptr);
        }
    }
    // The tick wraps from the last step to 0. Adding 1 before the division makes the sweep run
    // from one step's share up to exactly 1, never 0.
    m_loadingTicks = (m_loadingTicks + 1) % k_loadingSweepTicks;
    const float sweep = static_cast<float>(m_loadingTicks + 1) / static_cast<float>(k_loadingSweepTicks);
    for (auto& key : m_whiteKeys)
        key->setLoadingSweep(sweep);
}

// A missing property reads as 0, the first slot or phrase. A negative value leaves the dot where
// it was. The phrase dot counts in black keys, so phrase 2 puts it on black key 7.
void CustomKeyboardComponent::readSelections()
{
    const auto& state = m_processor.getState();
    if (const int slot = static_cast<int>(state.getProperty(k_editSelection, 0)); slot >= 0)
        m_slotIndicator.setSelectedIndex(slot);
    if (const int phrase = static_cast<int>(state.getProperty(k_phraseSelection, 0)); phrase >= 0)
        m_phraseIndicator.setSelectedIndex(phrase + k_firstPhraseKey);
}

// Each octave is seven key widths, and a black key starts half a width after the white key below
// it. For width 40, note 61 is offset 0.5 in octave 5: 20 + 7 * 40 * 5 = 1420, ending at 1460. A
// negative width gives an empty range.
juce::Range<float> CustomKeyboardComponent::getKeyPosition(int midiNoteNumber, float width) const
{
    const float start = width * k_keyOffsets[static_cast<std::size_t>(midiNoteNumber % 12)] +
                        7.0f * width * static_cast<float>(midiNoteNumber / 12);
    return {start, start + std::max(0.0f, width)};
}

juce::Rectangle<int> CustomKeyboardComponent::getKeyBoundsInArea(int note, juce::Rectangle<int> area) const
{
    const auto range = getKeyPosition(note, getKeyWidth());
    // Positions count from note 0, so the start of note 48, 28 key widths in, is subtracted to put
    // the first key at the area's left edge.
    const float origin = getKeyPosition(k_lowestNote, getKeyWidth()).getStart();
    const int width = juce::roundToInt(range.getLength());
    // Black keys are square whatever the area's height; white keys fill it.
    const int height = juce::MidiMessage::isMidiNoteBlack(note) ? width : area.getHeight();
    return {area.getX() + juce::roundToInt(range.getStart() - origin), area.getY(), width, height};
}

void CustomKeyboardComponent::setEditPageOpen(bool open)
{
    for (auto& key : m_whiteKeys)
        key->setEditPageOpen(open);
}

void CustomKeyboardComponent::setKeyIndicatorsVisible(bool visible)
{
    m_slotIndicator.setVisible(visible);
    m_phraseIndicator.setVisible(visible);
    m_phraseIndicator.toFront(false);
}

void CustomKeyboardComponent::resized()
{
    juce::KeyboardComponentBase::resized();
    // The base lays out while the constructor sets it up, before the keys exist.
    if (m_whiteKeys.back() == nullptr || m_rows.back().background == nullptr)
        return;
    const auto b = getLocalBounds();
    // The key strip is one key width high, which makes the keys square.
    const int side = juce::roundToInt(getKeyWidth());
    const int keysX = b.getX() + (b.getWidth() - k_keysWidth) / 2;
    // In browser mode the keys are centred in a strip along the bottom, leaving the space above
    // for the rows. Otherwise they are centred in the full height.
    if (m_browserMode)
        m_keysArea = {keysX, b.getY() + b.getHeight() - k_keyStripHeight + (k_keyStripHeight - side) / 2, k_keysWidth,
                      side};
    else
        m_keysArea = {keysX, b.getY() + (b.getHeight() - side) / 2, k_keysWidth, side};

    if (m_browserMode)
    {
        // Empty bounds keep the indicators out of browser mode without touching their visible
        // flags, which belong to setKeyIndicatorsVisible.
        m_slotIndicator.setBounds({});
        m_phraseIndicator.setBounds({});
    }
    else
    {
        // The slot dots straddle the lower edge of the keys, from 4 px above it to 6 px below; the
        // phrase dots straddle the upper edge, from 3 px above to 7 px below.
        m_slotIndicator.setBounds(m_keysArea.getX(), m_keysArea.getBottom() - 4, k_keysWidth, 10);
        m_phraseIndicator.setBounds(m_keysArea.getX(), m_keysArea.getY() - 3, k_keysWidth, 10);
    }

    layOutRows();

    for (int k = 0; k < k_numSlots; ++k)
    {
        auto& key = getWhiteKey(k);
        // White keys 0 to 6 move 5 px left and the rest 5 px right. The black keys below split at
        // index 5, so both colours of an octave move together.
        key.setBounds(getKeyBoundsInArea(key.getNote(), m_keysArea).translated(octaveShift(k >= k_firstUpperSlot), 0));
    }
    for (int j = 0; j < k_numBlackKeys; ++j)
    {
        auto& key = getBlackKey(j);
        key.setBounds(getKeyBoundsInArea(key.getNote(), m_keysArea).translated(octaveShift(j >= k_firstPhraseKey), 0));
    }

    m_dropTargetImage.setBounds(m_keysArea);
    m_keyTriangleOutline = KeyboardNote::dashedOutlineOf(m_keyTriangle);
}

void CustomKeyboardComponent::paint(juce::Graphics& g)
{
    paintDragPlaceholder(g);
    if (!m_browserMode)
        return;
    g.setColour(Style::Palette::DARK_SLATE);
    g.setFont(Style::getFont(Style::Face::InterRegular, 10.0f));
    g.drawFittedText("Drag & drop single samples or a whole bank",
                     {m_keysArea.getX(), m_keysArea.getY() - 20, m_keysArea.getWidth(), 20},
                     juce::Justification::centred, 1);
}

// Identifies the source of a mouse event by address. The result is -1 for anything that is not one
// of the playable white keys, including the keys in the browser rows.
int CustomKeyboardComponent::whiteKeyIndexOf(const juce::Component* c) const
{
    for (int k = 0; k < k_numSlots; ++k)
        if (m_whiteKeys[static_cast<std::size_t>(k)].get() == c)
            return k;
    return -1;
}

int CustomKeyboardComponent::blackKeyIndexOf(const juce::Component* c) const
{
    for (int j = 0; j < k_numBlackKeys; ++j)
        if (m_blackKeys[static_cast<std::size_t>(j)].get() == c)
            return j;
    return -1;
}

// Tries the white keys, then the black keys, and hands everything else to the browser rows.
// mouseUp sorts its events the same way, so a press and its release end in the same branch.
void CustomKeyboardComponent::mouseDown(const juce::MouseEvent& e)
{
    m_rowDragImage.setVisible(false);
    const bool right = e.mods.isRightButtonDown();
    auto& state = m_processor.getState();
    if (const int k = whiteKeyIndexOf(e.eventComponent); k >= 0)
    {
        if (right)
        {
            // A right click on a sample key opens the menu and neither plays nor selects the slot.
            showSampleMenu(k);
            return;
        }
        // Kept for mouseUp, which has to release exactly the note started here. The key lights up
        // later: noteOn calls the listener, which sets a flag for the next timer tick.
        m_clickedNote = getWhiteKey(k).getNote();
        m_state.noteOn(k_midiChannel, m_clickedNote, 1.0f);
        if (m_browserMode)
            setSlotBrowserHighlight(k, true);
        state.setProperty(k_editSelection, k, nullptr);
        m_slotIndicator.setSelectedIndex(k);
        return;
    }
    if (const int j = blackKeyIndexOf(e.eventComponent); j >= 0)
    {
        const bool phraseKey = j >= k_firstPhraseKey;
        // The modifier keys have no menu, so a right click on one plays it as a left click would.
        if (right && phraseKey)
        {
            showPatternMenu(j);
            return;
        }
        m_clickedNote = getBlackKey(j).getNote();
        m_state.noteOn(k_midiChannel, m_clickedNote, 1.0f);
        // The dot moves to modifier keys too, but only a phrase key is written to the state. Black
        // key 7, for example, stores phrase 2.
        m_phraseIndicator.setSelectedIndex(j);
        if (phraseKey)
            state.setProperty(k_phraseSelection, j - k_firstPhraseKey, nullptr);
        return;
    }
    browserMouseDown(e);
}

void CustomKeyboardComponent::mouseUp(const juce::MouseEvent& e)
{
    const int k = whiteKeyIndexOf(e.eventComponent);
    if (k >= 0 || blackKeyIndexOf(e.eventComponent) >= 0)
    {
        // The exchange clears the note as it is released, so it ends only once. After a right
        // click that opened a menu no note was started, the value is negative and no note-off is
        // sent.
        if (m_clickedNote >= 0)
            m_state.noteOff(k_midiChannel, std::exchange(m_clickedNote, -1), 1.0f);
        if (k >= 0 && m_browserMode)
            setSlotBrowserHighlight(k, false);
        return;
    }
    browserMouseUp(e);
}

// Brings the keys in line with the sampler and the keyboard state on the message thread. Progress
// is polled on every tick, while key presses are compared only after a note event or a refresh has
// set the flag.
void CustomKeyboardComponent::timerCallback()
{
    auto& sampler = m_processor.getSampler();
    for (int k = 0; k < k_numSlots; ++k)
        getWhiteKey(k).setProgress(sampler.getSlotProgress(k));

    // The flag is cleared before the notes are read. A note arriving during the loop sets it again
    // and is picked up at the next tick.
    if (m_keyboardStateChanged.exchange(false))
    {
        for (int k = 0; k < k_numSlots; ++k)
        {
            auto& key = getWhiteKey(k);
            const bool on = m_state.isNoteOn(k_midiChannel, key.getNote());
            // A key that already shows the right state is skipped, so its browser highlight is not
            // set again for someone else's note.
            if (on == key.isKeyDown())
                continue;
            key.setKeyDown(on);
            if (m_browserMode)
                setSlotBrowserHighlight(k, on);
        }
        for (auto& key : m_blackKeys)
        {
            const bool on = m_state.isNoteOn(k_midiChannel, key->getNote());
            if (on != key->isKeyDown())
                key->setKeyDown(on);
        }
    }

    refreshLoadingKeys();
    // The whole keyboard is dimmed while assignments are still pending.
    setAlpha(m_processor.getPendingAssignments() > 0 ? 0.5f : 1.0f);
}

// May run on the audio thread, so it only sets an atomic flag and leaves the drawing to the timer.
// The note itself is not passed on, because the timer asks the keyboard state about each key.
void CustomKeyboardComponent::handleNoteOn(juce::MidiKeyboardState*, int, int, float)
{
    m_keyboardStateChanged.store(true);
}

void CustomKeyboardComponent::handleNoteOff(juce::MidiKeyboardState*, int, int, float)
{
    m_keyboardStateChanged.store(true);
}

void CustomKeyboardComponent::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property)
{
    if (property != k_editSelection && property != k_phraseSelection)
        return;
    // On the message thread the dots move at once. From another thread the components must not be
    // touched, so the flag is set first and the async update then reads it.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        readSelections();
        return;
    }
    m_selectionsChanged.store(true);
    triggerAsyncUpdate();
}

// A restore replaces the tree on the host's thread: the dots follow once the loop runs.
void CustomKeyboardComponent::valueTreeRedirected(juce::ValueTree&)
{
    m_selectionsChanged.store(true);
    triggerAsyncUpdate();
}

// The highlights are cleared before the keys are refreshed, since the assignment that caused them
// is complete.
void CustomKeyboardComponent::sampleBindingAssignCompleted(int, int, int)
{
    clearBrowserHighlights();
    refreshKeyStates();
}

void CustomKeyboardComponent::patternStarted(int phrase)
{
    // Phrases 0 to 4 light black keys 5 to 9. Other numbers have no key here and are ignored;
    // patternEnded applies the same limits.
    if (phrase >= 0 && phrase < k_numBlackKeys - k_firstPhraseKey)
        getBlackKey(phrase + k_firstPhraseKey).setPhrasePlaying(true);
}

void CustomKeyboardComponent::patternEnded(int phrase)
{
    if (phrase >= 0 && phrase < k_numBlackKeys - k_firstPhraseKey)
        getBlackKey(phrase + k_firstPhraseKey).setPhrasePlaying(false);
}

void CustomKeyboardComponent::sampleBankLoaded(Core::Sampler::SampleBankManager&, std::int32_t bankIndex)
{
    // The bank number is stored before the flag, because handleAsyncUpdate checks the flag first
    // and then reads the number. If several banks load before it runs, only the last number
    // remains, but refreshKeyStates looks at every slot anyway.
    m_pendingBank.store(bankIndex);
    m_banksChanged.store(true);
    if (juce::MessageManager::existsAndIsCurrentThread())
        handleAsyncUpdate();
    else
        triggerAsyncUpdate();
}

// One async update serves two flags. The selections come first because the check for changed banks
// returns early.
void CustomKeyboardComponent::handleAsyncUpdate()
{
    if (m_selectionsChanged.exchange(false))
        readSelections();
    if (!m_banksChanged.exchange(false))
        return;
    // Keys are refreshed in both modes, since a loaded bank can fill slots that were empty. Only
    // browser mode goes on to show the bank, taking its number out so that it is used once.
    refreshKeyStates();
    if (m_browserMode)
    {
        const int pending = m_pendingBank.exchange(-1);
        if (pending >= 0)
            loadSampleBank(pending, true);
    }
}

void CustomKeyboardComponent::showMenu(juce::PopupMenu menu, std::function<void(int)> onResult)
{
    menu.setLookAndFeel(&getLookAndFeel());
    auto options = juce::PopupMenu::Options().withDeletionCheck(*this).withMousePosition();
    // With the canvas as parent the menu is drawn inside the editor and not as a separate desktop
    // window.
    if (auto* canvas = Style::findEditorCanvas(*this))
        options = options.withParentComponent(canvas);
    // The menu answers after this method has returned, when the keyboard may already be gone. The
    // callers' callbacks capture a plain this, so the check here is what lets them use it. Result
    // 0 means the menu was dismissed and is dropped.
    const juce::Component::SafePointer<CustomKeyboardComponent> self(this);
    menu.showMenuAsync(options,
                       [self, onResult = std::move(onResult)](int result)
                       {
                           if (self != nullptr && result != 0)
                               onResult(result);
                       });
}

void CustomKeyboardComponent::showSampleMenu(int slot)
{
    juce::PopupMenu menu;
    menu.addItem(1, "Copy Sample");
    menu.addItem(2, "Paste Sample");
    showMenu(std::move(menu),
             [this, slot](int result)
             {
                 if (result == 1)
                 {
                     // Copying stores only ids and the slot number. An empty slot stores -1, which
                     // makes a later paste do nothing.
                     const auto assignment = m_processor.getBankStateHandler().getSampleForKey(slot);
                     m_copiedBankId = assignment.bankId;
                     m_copiedSampleId = assignment.sampleId;
                     m_copiedSlot = slot;
                     return;
                 }
                 if (result != 2 || m_copiedBankId == -1 || m_copiedSampleId == -1)
                     return;
                 m_processor.assignSample(m_processor.getNoteForKeyIndex(slot), m_copiedBankId, m_copiedSampleId, {});
                 // The settings are taken from the copied slot when pasting, so changes made to
                 // that slot after the copy are included.
                 copySampleSettings(m_processor.getParameterManager(), m_processor.getSampleParamSet(slot),
                                    m_processor.getSampleParamSet(m_copiedSlot));
             });
}

void CustomKeyboardComponent::showPatternMenu(int blackIndex)
{
    juce::PopupMenu menu;
    menu.addItem(1, "Copy Pattern");
    menu.addItem(2, "Paste Pattern");
    // Only phrase keys open this menu, so the result is never negative: black key 7 gives phrase
    // 2. Copying remembers just this number, and the pattern is read when it is pasted.
    const int phrase = blackIndex - k_firstPhraseKey;
    showMenu(std::move(menu),
             [this, phrase](int result)
             {
                 if (result == 1)
                     m_copiedPhrase = phrase;
                 else if (result == 2 && m_copiedPhrase >= 0)
                     m_processor.copyPhrase(m_copiedPhrase, phrase);
             });
}
} // namespace Velmo::UI::Components
