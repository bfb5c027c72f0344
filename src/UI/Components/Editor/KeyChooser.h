// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Key.h"
#include "Core/Sampler/SampleBankManager.h"
#include "UI/Components/Buttons.h"
#include "UI/Style/VelmoLnF.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace Velmo::Plugin
{
class PluginAudioProcessor;
} // namespace Velmo::Plugin

namespace Velmo::UI::Components
{
// The panel that picks the musical key the samples play in (twelve roots, major or minor) and
// the global octave shift. It shows the processor's key and shift as they are, also after a
// restore or a preset load changed them.
//
// Threads: tree notifications of a restore come on the host's thread; the panel follows them on
// the message thread, through its async update.
class KeyChoicePopupMenu : public juce::Component, public juce::ValueTree::Listener, private juce::AsyncUpdater
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The user picked a row.
        virtual void keyChanged(const Core::Key& key) = 0;
        // The processor's key changed elsewhere (a restore): show it, write nothing.
        virtual void keyFollowed(const Core::Key&) {}
    };

    // One row: a root and its mode, ticked while it is the chosen key.
    class KeyListItem : public juce::Component
    {
    public:
        KeyListItem();

        void setKey(const Core::Key& key);
        const Core::Key& getKey() const { return m_key; }
        void setHighlighted(bool highlighted);
        bool isHighlighted() const { return m_highlighted; }
        juce::String getText() const { return m_keyLabel.getText() + " " + m_modeLabel.getText(); }

        void paint(juce::Graphics&) override;
        void resized() override;

    private:
        Core::Key m_key;
        bool m_highlighted = false;
        juce::Label m_keyLabel{"keyLabel"};
        juce::Label m_modeLabel{"modeLabel"};
        juce::Image m_tick;
    };

    static constexpr int k_numRows = 12;
    static constexpr int k_rowHeight = 33;
    static constexpr int k_tabRadioGroup = 345678;

    explicit KeyChoicePopupMenu(Plugin::PluginAudioProcessor& processor);
    ~KeyChoicePopupMenu() override;

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    void setScaleMode(bool major);
    void highlightKey(const Core::Key& key);
    void setCentreKey(const Core::Key& key) { m_centreKey = key; }

    bool isMajorShown() const { return m_major; }
    int getOctaveOffset() const { return m_octaveOffset; }
    const Core::Key& getSelectedKey() const { return m_selectedKey; }
    KeyListItem& getRow(int index) { return *m_rows[static_cast<std::size_t>(index)]; }
    TabButton& getMajorTab() { return m_majorTab; }
    TabButton& getMinorTab() { return m_minorTab; }
    OctaveButton& getPlusButton() { return m_plus; }
    OctaveButton& getMinusButton() { return m_minus; }
    VelmoCloseButton& getCloseButton() { return m_close; }

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override;

    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeRedirected(juce::ValueTree&) override;

private:
    void handleAsyncUpdate() override;
    void readOctaveOffset();
    void showOctaveOffset();
    void stepOctave(int direction);

    juce::ListenerList<Listener> m_listeners;
    std::array<std::unique_ptr<KeyListItem>, k_numRows> m_rows;
    Core::Key m_centreKey;
    Core::Key m_selectedKey;
    juce::Label m_title{"scaleTitle", "KEY"};
    juce::Label m_octaveTitle{"octaveTitle", "Octave"};
    OctaveButton m_plus;
    OctaveButton m_minus;
    TabButton m_majorTab{"Major"};
    TabButton m_minorTab{"Minor"};
    bool m_major = true;
    int m_octaveOffset = 0;
    VelmoCloseButton m_close;
    Plugin::PluginAudioProcessor& m_processor;
    Style::VelmoLnF m_lookAndFeel;
    juce::Image m_background;
    // Set by a replaced tree: the shown page then follows the key's mode.
    std::atomic<bool> m_treeReplaced{false};
};

// The small box at the bottom left of the page that shows the key ("C Maj") and opens or closes
// the panel above. It holds no items and opens no menu of its own, nor takes the keyboard focus.
class KeyChoiceComboBox : public juce::ComboBox,
                          public KeyChoicePopupMenu::Listener,
                          public Core::Sampler::SampleBankManagerListener,
                          private juce::ComponentListener
{
public:
    // The popup must outlive the box.
    KeyChoiceComboBox(Plugin::PluginAudioProcessor& processor, KeyChoicePopupMenu& popup);
    ~KeyChoiceComboBox() override;

    // Runs on every press, before the panel opens or closes.
    std::function<void()> onPress;

    juce::String getShownText() const { return m_label.getText(); }
    const Core::Key& getKey() const { return m_key; }
    juce::Rectangle<float> getArrowArea() const { return m_arrowArea; }
    // The opacity paint draws with now.
    float getDrawOpacity() const;

    void mouseDown(const juce::MouseEvent&) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    void resized() override;
    // Return on a focused box, or a caller: the panel, never the framework's empty menu.
    void showPopup() override;
    void lookAndFeelChanged() override;

    void keyChanged(const Core::Key& key) override;
    void keyFollowed(const Core::Key& key) override;
    void sampleBankLoaded(Core::Sampler::SampleBankManager&, std::int32_t) override {}

    static juce::String textOf(const Core::Key& key);

private:
    void componentVisibilityChanged(juce::Component&) override;
    void togglePopup();
    void updateLabelColour();

    Plugin::PluginAudioProcessor& m_processor;
    KeyChoicePopupMenu& m_popup;
    juce::Label m_label{"selectedKeyLabel", "C Maj"};
    juce::Image m_openArrow;
    juce::Image m_closedArrow;
    juce::Rectangle<float> m_arrowArea;
    Style::VelmoLnF m_lookAndFeel;
    Core::Key m_key;
};
} // namespace Velmo::UI::Components
