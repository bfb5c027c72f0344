// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The whole editor as a host opens it: the window the installed factory makes for the processor,
// in a host's window of its own at the screen's top left, with keys, dropped files and screen
// captures as the display delivers and shows them.

#include "KeyboardTesting.h"
#include "ScreenCapture.h"
#include "UiTestSupport.h"

#include "Plugin/Processor/PluginProcessor.h"
#include "UI/Editor/EditorFactory.h"
#include "UI/Editor/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace EditorWindowTesting
{
using KeyboardTesting::flush;
using UiTesting::Mouse;
using Velmo::Plugin::PluginAudioProcessor;
using Velmo::Plugin::PluginEditor;
using Velmo::UI::Layout::MainEditorComponent;

// The window the processor's installed factory makes, as a host asks for it.
inline std::unique_ptr<PluginEditor> makeEditor(PluginAudioProcessor& processor)
{
    Velmo::Plugin::installEditorFactory();
    std::unique_ptr<juce::AudioProcessorEditor> made(processor.createEditorIfNeeded());
    if (dynamic_cast<PluginEditor*>(made.get()) == nullptr)
        throw std::runtime_error("the processor made no instrument window");
    return std::unique_ptr<PluginEditor>(static_cast<PluginEditor*>(made.release()));
}

// A host's window at the screen's top left around the editor: it takes the editor's size, as the
// wrappers do, and hears every key the editor passes on.
class HostWindow : public juce::Component, private juce::KeyListener
{
public:
    explicit HostWindow(juce::Component& editor) : m_editor(editor)
    {
        setOpaque(true);
        addAndMakeVisible(m_editor);
        setSize(m_editor.getWidth(), m_editor.getHeight());
        addKeyListener(this);
        addToDesktop(juce::ComponentPeer::windowIsTemporary);
        setVisible(true);
        UiTesting::pumpUntil([this] { return isShowing(); });
        // The process counts as the active one, as it does while a person plays: menus stay
        // open only then.
        getPeer()->grabFocus();
        flush();
    }

    ~HostWindow() override
    {
        UiTesting::TestWindow::moveMouseAway(this);
        removeKeyListener(this);
        removeChildComponent(&m_editor);
        removeFromDesktop();
    }

    void childBoundsChanged(juce::Component*) override { setSize(m_editor.getWidth(), m_editor.getHeight()); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

    std::vector<int> heardKeys;
    int heardKeyStates = 0;

private:
    bool keyPressed(const juce::KeyPress& key, juce::Component*) override
    {
        heardKeys.push_back(key.getKeyCode());
        return false;
    }
    bool keyStateChanged(bool, juce::Component*) override
    {
        ++heardKeyStates;
        return false;
    }

    juce::Component& m_editor;
};

// The editor the installed factory makes for the processor, open in a host's window. Closing
// leaves any open menu to go after the editor, as a host closing the window would.
class OpenEditor
{
public:
    explicit OpenEditor(PluginAudioProcessor& processor)
        : m_processor(processor), m_editor(makeEditor(processor)), m_window(std::make_unique<HostWindow>(*m_editor))
    {
    }

    ~OpenEditor()
    {
        m_window.reset();
        m_editor.reset();
        juce::PopupMenu::dismissAllActiveMenus();
        flush();
    }

    OpenEditor(const OpenEditor&) = delete;
    OpenEditor& operator=(const OpenEditor&) = delete;

    PluginAudioProcessor& processor() { return m_processor; }
    PluginEditor& editor() { return *m_editor; }
    MainEditorComponent& canvas() { return m_editor->getMainEditor(); }
    HostWindow& window() { return *m_window; }
    juce::ComponentPeer& peer() { return *m_window->getPeer(); }

    static void click(juce::Component& c, bool right = false)
    {
        Mouse::click(c, c.getLocalBounds().getCentre().toFloat(), {}, right);
        flush();
    }

    // Keys as the display delivers them, to whatever holds the keyboard focus; whether anything
    // took the key.
    bool press(const juce::KeyPress& key)
    {
        const bool taken = peer().handleKeyPress(key);
        UiTesting::pump();
        return taken;
    }
    void type(const juce::String& text)
    {
        for (const auto character : text)
            press(juce::KeyPress(static_cast<int>(character), {}, character));
    }

    // A file drag from another program dropped on a component, as the window hears it.
    bool dropFiles(juce::Component& target, const juce::StringArray& files)
    {
        juce::ComponentPeer::DragInfo info;
        info.files = files;
        info.position = m_window->getLocalPoint(&target, target.getLocalBounds().getCentre());
        peer().handleDragMove(info);
        const bool taken = peer().handleDragDrop(info);
        flush();
        return taken;
    }

    bool saveCapture(const juce::String& name)
    {
        const auto shot = UiTesting::captureOnceDrawn(*m_editor);
        if (!shot.isValid())
            return false;
        UiTesting::saveImage(shot, name);
        return !UiTesting::isUniform(shot);
    }

private:
    PluginAudioProcessor& m_processor;
    std::unique_ptr<PluginEditor> m_editor;
    std::unique_ptr<HostWindow> m_window;
};

} // namespace EditorWindowTesting
