// SPDX-License-Identifier: GPL-3.0-or-later
// What the plug-in targets install: once the factory is in, every processor opens the
// instrument's editor window.

#include "UiTestSupport.h"
#include "UI/Editor/EditorFactory.h"
#include "UI/Editor/PluginEditor.h"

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
    UiTesting::saveScreenshot(*editor, "editor-stand-in");
}
} // namespace
