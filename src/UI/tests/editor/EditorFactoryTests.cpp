// SPDX-License-Identifier: GPL-3.0-or-later
// What the plug-in targets install: once the factory is in, every processor opens the
// instrument's editor window.

#include "UiTestSupport.h"
#include "UI/Editor/EditorFactory.h"
#include "UI/Editor/PluginEditor.h"
#include "UI/Style/FrameworkWindowsLnF.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using EditorFactory = UiTesting::ProcessorFixture;

TEST_F(EditorFactory, InstalledMakesTheInstrumentsWindow)
{
    Velmo::Plugin::installEditorFactory();
    auto& processor = m_rig.processor();
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_NE(dynamic_cast<Velmo::Plugin::PluginEditor*>(editor.get()), nullptr);
    EXPECT_EQ(editor->getWidth(), Velmo::Plugin::PluginEditor::k_width);
    EXPECT_EQ(editor->getHeight(), Velmo::Plugin::PluginEditor::k_height);
    EXPECT_EQ(processor.getActiveEditor(), editor.get());
}

// The windows the framework makes around an editor (and plain fonts) read with the program's
// look while any editor is open: closing one of two leaves the other's as it was.
TEST_F(EditorFactory, TheFrameworksLookStaysWhileAnyEditorIsOpen)
{
    Velmo::Plugin::installEditorFactory();
    ProcessorTesting::ProcessorRig other{false};
    const auto isProgramsLook = []
    {
        return dynamic_cast<Velmo::UI::Style::FrameworkWindowsLnF*>(&juce::LookAndFeel::getDefaultLookAndFeel()) !=
               nullptr;
    };
    ASSERT_FALSE(isProgramsLook());
    std::unique_ptr<juce::AudioProcessorEditor> first(m_rig.processor().createEditorIfNeeded());
    std::unique_ptr<juce::AudioProcessorEditor> second(other.processor().createEditorIfNeeded());
    EXPECT_TRUE(isProgramsLook());
    second.reset();
    EXPECT_TRUE(isProgramsLook()) << "the first editor still open";
    first.reset();
    EXPECT_FALSE(isProgramsLook()) << "no editor open";
}
} // namespace
