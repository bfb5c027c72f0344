// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Sampler/SampleBankManager.h"
#include "Core/Sequencer/Sequencer.h"
#include "Plugin/Processor/BankStateHandler.h"
#include "UI/Components/Buttons.h"
#include "UI/Components/KeyboardNote.h"
#include "UI/Components/SelectedKeyIndicator.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace Velmo::Plugin
{
class PluginAudioProcessor;
} // namespace Velmo::Plugin

namespace Velmo::UI::Components
{
// The on-screen keyboard: fourteen sample keys, five modifier keys and five phrase keys that play
// through the processor's keyboard state as MIDI does, light what sounds and which phrase runs,
// and choose the key slot and phrase the edit page edits. In browser mode eight rows of a bank's
// samples stand above it, to preview and to drag onto the keys; in the user bank, audio files
// dropped on an empty position join the bank.
//
// Threads: everything on the message thread, except the keyboard state's note callbacks (any
// thread, the audio thread included), tree notifications during a restore (the host's thread)
// and bank loads on a loading thread: those only set flags for the timer or the async update.
class CustomKeyboardComponent : public juce::KeyboardComponentBase,
                                public juce::Timer,
                                public juce::MidiKeyboardState::Listener,
                                public KeyboardNote::Listener,
                                public juce::ValueTree::Listener,
                                public Plugin::BankStateHandler::Listener,
                                public Core::Sequencer::Sequencer::Listener,
                                public Core::Sampler::SampleBankManagerListener,
                                public juce::AsyncUpdater
{
public:
    // The band behind one browser row: its category and the grip that drags the whole row.
    class BankBackgroundComponent : public juce::Component
    {
    public:
        explicit BankBackgroundComponent(int row);

        void setHighlighted(bool highlighted);
        bool isHighlighted() const { return m_highlighted; }
        int getRow() const { return m_row; }
        VelmoIconButton& getHandle() { return m_handle; }
        juce::Label& getLabel() { return m_label; }
        // The category of the row in the factory bank.
        juce::String getCategory() const;

        void paint(juce::Graphics&) override;
        void resized() override;

    private:
        bool m_highlighted = false;
        int m_row;
        VelmoIconButton m_handle{14};
        juce::Label m_label;
    };

    static constexpr int k_midiChannel = 1;
    static constexpr int k_numSlots = 14;
    static constexpr int k_numBlackKeys = 10;
    static constexpr int k_numRows = 8;
    static constexpr int k_keysWidth = 844;
    static constexpr int k_keyStripHeight = 90;
    static constexpr int k_rowsWidth = 1166;
    static constexpr int k_timerMs = 50;
    // A sample dragged from the browser lands on the key slot under this point of it.
    static constexpr int k_dropPointDepth = 40;
    static constexpr int k_dropReach = 80;
    // A loading key's sweep crosses it once in this many ticks (a second).
    static constexpr int k_loadingSweepTicks = 20;

    CustomKeyboardComponent(Plugin::PluginAudioProcessor& processor, juce::MidiKeyboardState& state,
                            Orientation direction);
    ~CustomKeyboardComponent() override;

    void setEditPageOpen(bool open);
    void setKeyIndicatorsVisible(bool visible);
    void setBankBrowserMode(bool browserMode);
    void setUserBankMode(bool userBankMode);
    void loadSampleBank(int bankIndex, bool showBrowser);
    // Row 1 to 8 onto the fourteen key slots.
    void loadBankRow(int row);
    void setBrowserKeyHighlight(int bankId, int sampleId, bool on);
    void showRowDropTarget();

    bool isBankBrowserMode() const { return m_browserMode; }
    bool isUserBankMode() const { return m_userBankMode; }
    KeyboardNote& getWhiteKey(int slot) { return *m_whiteKeys[static_cast<std::size_t>(slot)]; }
    KeyboardNote& getBlackKey(int index) { return *m_blackKeys[static_cast<std::size_t>(index)]; }
    // Position 0 to 13 of row 0 to 7, which shows sample 14 x row + position + 1.
    KeyboardNote& getBrowserKey(int row, int position);
    KeyboardNote& getBrowserBlackKey(int row, int index);
    BankBackgroundComponent& getRowBackground(int row);
    SelectedKeyIndicator& getSlotIndicator() { return m_slotIndicator; }
    SelectedKeyIndicator& getPhraseIndicator() { return m_phraseIndicator; }
    juce::Component& getRowDragImage() { return m_rowDragImage; }
    juce::Component& getRowDropTarget() { return m_dropTargetImage; }
    juce::Rectangle<int> getKeysArea() const { return m_keysArea; }
    juce::Rectangle<int> getRowsArea() const { return m_rowsArea; }
    juce::Rectangle<int> getDragPlaceholder() const { return m_dragPlaceholder; }
    int getDraggedRow() const { return m_draggedRow; }
    juce::Rectangle<int> getKeyBoundsInArea(int note, juce::Rectangle<int> area) const;

    static juce::String emptySlotTooltip();
    static juce::String slotTooltip(int sampleId);

    // juce::KeyboardComponentBase: the keys are child components, the base draws nothing.
    juce::Range<float> getKeyPosition(int midiNoteNumber, float width) const override;
    void drawKeyboardBackground(juce::Graphics&, juce::Rectangle<float>) override {}
    void drawWhiteKey(int, juce::Graphics&, juce::Rectangle<float>) override {}
    void drawBlackKey(int, juce::Graphics&, juce::Rectangle<float>) override {}
    void drawUpDownButton(juce::Graphics&, int, int, bool, bool, bool) override {}

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;

    // Every 50 ms: play progress, keys lit from the keyboard state, the keys whose voices are
    // still being built shown loading, and the whole keyboard dimmed while assignments run.
    void timerCallback() override;
    void handleAsyncUpdate() override;

    void handleNoteOn(juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff(juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeRedirected(juce::ValueTree&) override;
    void sampleForKeyChanged(int, int, int) override {}
    void sampleBindingAssignCompleted(int keyIndex, int bankId, int sampleId) override;
    // Delivered on the message thread by the processor's poll.
    void patternStarted(int phrase) override;
    void patternEnded(int phrase) override;
    void sampleBankLoaded(Core::Sampler::SampleBankManager&, std::int32_t bankIndex) override;

    void noteDragStarted(KeyboardNote&) override;
    void noteDragged(KeyboardNote&) override;
    void noteDropped(KeyboardNote&, juce::Rectangle<int> boundsAtDrop) override;
    void notePressed(KeyboardNote&) override;
    void noteReleased(KeyboardNote&) override;

private:
    struct BankRow
    {
        std::array<std::unique_ptr<KeyboardNote>, k_numSlots> whiteKeys;
        std::array<std::unique_ptr<KeyboardNote>, k_numBlackKeys> blackKeys;
        juce::Rectangle<int> bounds;
        std::unique_ptr<BankBackgroundComponent> background;
    };

    void buildKeys();
    void buildRows();
    void layOutRows();
    void paintDragPlaceholder(juce::Graphics&);
    void refreshKeyStates();
    // A key with a sample but no voice yet (a new assignment, or every key after the rate
    // changed) is loading; asked of the sampler only when its voices changed.
    void refreshLoadingKeys();
    void readSelections();
    int whiteKeyIndexOf(const juce::Component* c) const;
    int blackKeyIndexOf(const juce::Component* c) const;
    KeyboardNote* browserKeyOfZone(const juce::Component* c) const;
    int rowOfHandle(const juce::Component* c) const;
    bool slotHoldsSample(int slot) const;
    int browsedBankId() const;
    void highlightSlotsHolding(int bankId, int sampleId, bool on);
    void setSlotBrowserHighlight(int slot, bool on);
    void clearBrowserHighlights();
    void setKeyboardKeysVisible(bool visible);
    void emptySlot(int slot);

    void showMenu(juce::PopupMenu menu, std::function<void(int)> onResult);
    void showSampleMenu(int slot);
    void showPatternMenu(int blackIndex);
    void showUserSampleMenu(const KeyboardNote& key);
    void userBankFileDropped(int sampleId, const juce::File& file);
    void browserMouseDown(const juce::MouseEvent&);
    void browserMouseUp(const juce::MouseEvent&);

    Plugin::PluginAudioProcessor& m_processor;
    juce::MidiKeyboardState& m_state;

    std::array<std::unique_ptr<KeyboardNote>, k_numSlots> m_whiteKeys;
    std::array<std::unique_ptr<KeyboardNote>, k_numBlackKeys> m_blackKeys;
    std::array<BankRow, k_numRows> m_rows;

    bool m_browserMode = false;
    bool m_userBankMode = false;
    juce::Rectangle<int> m_keysArea;
    juce::Rectangle<int> m_rowsArea;
    juce::Rectangle<int> m_dragPlaceholder;
    int m_draggedSampleNumber = -1;
    int m_draggedRow = -1;
    juce::Path m_keyTriangle;
    juce::Path m_keyTriangleOutline;
    juce::ImageComponent m_dropTargetImage;
    juce::ImageComponent m_rowDragImage;

    // The note a left click turned on: its release turns it off again, and nothing else.
    int m_clickedNote = -1;
    std::atomic<bool> m_keyboardStateChanged{true};
    std::atomic<bool> m_selectionsChanged{false};
    std::atomic<bool> m_banksChanged{false};
    std::atomic<int> m_pendingBank{-1};
    std::uint32_t m_seenVoicesVersion = 0;
    bool m_loadingStale = true;
    int m_loadingTicks = 0;

    SelectedKeyIndicator m_slotIndicator{true};
    SelectedKeyIndicator m_phraseIndicator{false};

    int m_copiedBankId = -1;
    int m_copiedSampleId = -1;
    int m_copiedSlot = -1;
    int m_copiedPhrase = -1;

    JUCE_DECLARE_NON_COPYABLE(CustomKeyboardComponent)
};
} // namespace Velmo::UI::Components
