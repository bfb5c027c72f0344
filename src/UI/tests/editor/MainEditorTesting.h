// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The instrument's editor window as a host opens it: made by the installed factory on a processor
// with the test's kits, on the display at its top left, the pointer's events sent to its window.

#include "EditorWindowTesting.h"
#include "KeyboardTesting.h"
#include "ScreenCapture.h"
#include "UiTestSupport.h"

#include "UI/Editor/EditorFactory.h"
#include "UI/Editor/PluginEditor.h"
#include "UI/Layout/MainEditorComponent.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace MainEditorTesting
{
using ProcessorTesting::ProcessorRig;
using ProcessorTesting::ScopedDataRoot;
using Velmo::Plugin::PluginAudioProcessor;
using Velmo::Plugin::PluginEditor;
using Velmo::UI::Layout::MainEditorComponent;

// No content folder at all: the processor finds no factory kit, so it has no default bank.
inline ProcessorRig::ContentWriter noKits()
{
    return [](const ScopedDataRoot&) {};
}

class EditorRig
{
public:
    explicit EditorRig(const ProcessorRig::ContentWriter& content = KeyboardTesting::factoryKit(14)) : m_rig(content)
    {
        open();
    }

    ~EditorRig() { close(); }

    EditorRig(const EditorRig&) = delete;
    EditorRig& operator=(const EditorRig&) = delete;

    // A fresh editor window on the same processor, as a host makes one on each opening.
    void open()
    {
        close();
        // The pointer off where the window opens, as a person's is on the host's menu: a window
        // mapped under it would hear the pointer come in, whenever the framework reads that.
        UiTesting::TestWindow::moveMouseAway();
        m_editor = EditorWindowTesting::makeEditor(processor());
        m_editor->setTopLeftPosition(0, 0);
        m_editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
        m_editor->setVisible(true);
        ASSERT_TRUE(UiTesting::pumpUntil([this] { return m_editor->isShowing(); }));
        // The process counts as the active one, as it does while a person plays: menus stay
        // open only then.
        m_editor->getPeer()->grabFocus();
        settleFocus();
        UiTesting::pump();
    }

    // The window's focus, as the display reports it. Read with the reply to another request, the
    // report would wait in the framework's queue for the display's next event: a test's input comes
    // straight to the window, so it could arrive in the middle of the test, after a dialog took the
    // keys, and hand them back to the window.
    void settleFocus()
    {
        const auto focused = [this] { return m_editor->hasKeyboardFocus(true); };
        for (int wake = 0; wake < 40 && !focused(); ++wake)
        {
            UiTesting::wakeWindowEvents(*m_editor);
            UiTesting::pumpUntil(focused, 5);
        }
        ASSERT_TRUE(focused()) << "the display never reported the window's focus";
    }

    void close()
    {
        if (m_editor == nullptr)
            return;
        juce::PopupMenu::dismissAllActiveMenus();
        UiTesting::pump();
        m_editor->removeFromDesktop();
        m_editor.reset();
        UiTesting::pump();
    }

    ProcessorRig& rig() { return m_rig; }
    PluginAudioProcessor& processor() { return m_rig.processor(); }
    PluginEditor& editor() { return *m_editor; }
    MainEditorComponent& canvas() { return m_editor->getMainEditor(); }

    // A left click at the centre of c, or at a point of its own.
    static void click(juce::Component& c) { click(c, c.getLocalBounds().getCentre().toFloat()); }
    static void click(juce::Component& c, juce::Point<float> at)
    {
        UiTesting::Mouse::click(c, at);
        UiTesting::pump();
    }
    static void rightClick(juce::Component& c, juce::Point<float> at)
    {
        UiTesting::Mouse::click(c, at, {}, true);
        UiTesting::pump();
    }

    // Every pop-up menu open now: on the canvas, or as a window of its own.
    std::vector<juce::Component*> openMenus()
    {
        std::vector<juce::Component*> menus;
        if (auto* onCanvas = UiTesting::findOpenMenu(canvas()))
            menus.push_back(onCanvas);
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent(i); window->getName() == "menu" && window->isVisible())
                menus.push_back(window);
        return menus;
    }

    // The items of an open menu, as assistive technology reads them.
    static juce::StringArray itemsOf(juce::Component& menu)
    {
        juce::StringArray items;
        for (auto* item : menu.getChildren())
            if (auto* handler = item->getAccessibilityHandler())
                items.add(handler->getTitle());
        return items;
    }

    // What the display shows of the window once the first frame is up (one colour until then),
    // saved for a person to look at.
    void capture(const juce::String& name)
    {
        const auto image = UiTesting::captureOnceDrawn(*m_editor);
        ASSERT_FALSE(UiTesting::isUniform(image)) << "nothing on the display for " << name;
        UiTesting::saveImage(image, name);
    }

private:
    ProcessorRig m_rig;
    std::unique_ptr<PluginEditor> m_editor;
};
} // namespace MainEditorTesting
