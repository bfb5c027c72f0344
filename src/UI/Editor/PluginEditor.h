// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Components/CornerResizer.h"
#include "UI/Layout/MainEditorComponent.h"
#include "UI/Style/FrameworkWindowsLnF.h"
#include "UI/Style/VelmoLnF.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace Velmo::Plugin
{
class PluginAudioProcessor;

// The editor window: the canvas scaled to the window by a transform, resizable by the host and
// by its corner within fixed limits at the canvas's aspect ratio. The scale is remembered in the
// machine's preferences, so the next editor of any instance opens at the same size.
class PluginEditor : public juce::AudioProcessorEditor, public juce::KeyListener
{
public:
    static constexpr int k_width = UI::Layout::MainEditorComponent::k_width;
    static constexpr int k_height = UI::Layout::MainEditorComponent::k_height;
    // The canvas at the smallest scale: a smaller window would cut it off.
    static constexpr int k_minWidth = 612;
    static constexpr int k_minHeight = 400;
    static constexpr int k_maxWidth = 1800;
    static constexpr int k_maxHeight = 1050;
    static constexpr double k_aspectRatio = static_cast<double>(k_width) / k_height;
    static constexpr float k_minScale = 0.5f;
    static constexpr float k_maxScale = 2.0f;
    static constexpr int k_cornerSize = 12;

    explicit PluginEditor(PluginAudioProcessor& owner);
    ~PluginEditor() override;

    UI::Layout::MainEditorComponent& getMainEditor() { return *m_mainEditor; }
    UI::Components::CornerResizer& getCornerResizer() { return m_cornerResizer; }
    UI::Components::CornerGripView& getCornerGrip() { return m_cornerGrip; }

    void mouseDoubleClick(const juce::MouseEvent&) override;
    void resized() override;

    // Keys go on to the host and to whatever holds the focus.
    bool keyPressed(const juce::KeyPress&, juce::Component*) override { return false; }
    bool keyStateChanged(bool, juce::Component*) override { return false; }

private:
    PluginAudioProcessor& m_processor;
    UI::Components::CornerResizer m_cornerResizer;
    // On the canvas, over the OpenGL frame that hides the grip itself.
    UI::Components::CornerGripView m_cornerGrip{m_cornerResizer};
    UI::Style::VelmoLnF m_lookAndFeel;
    // The windows the framework makes around the editor read with it, and plain fonts resolve
    // to the program's face.
    juce::SharedResourcePointer<UI::Style::SharedFrameworkDefaultLook> m_frameworkLook;
    std::unique_ptr<UI::Layout::MainEditorComponent> m_mainEditor;
};
} // namespace Velmo::Plugin
