// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Editor/PluginEditor.h"

#include "Plugin/Processor/PluginProcessor.h"
#include "UI/Layout/EditorPreferences.h"

#include <algorithm>

namespace Velmo::Plugin
{
PluginEditor::PluginEditor(PluginAudioProcessor& owner)
    : juce::AudioProcessorEditor(owner), m_processor(owner), m_cornerResizer(this, getConstrainer())
{
    setLookAndFeel(&m_lookAndFeel);
    m_mainEditor = std::make_unique<UI::Layout::MainEditorComponent>(owner);
    addAndMakeVisible(*m_mainEditor);
    m_mainEditor->addAndMakeVisible(m_cornerGrip);
    addAndMakeVisible(m_cornerResizer);
    m_cornerResizer.addMouseListener(this, true);

    const auto scale = UI::Layout::readEditorScale(owner.getPreferences());
    setResizable(true, false);
    // The limits come first, so that a stored scale out of them opens at the nearest size within.
    setResizeLimits(k_minWidth, k_minHeight, k_maxWidth, k_maxHeight);
    getConstrainer()->setFixedAspectRatio(k_aspectRatio);
    // Far beyond the limits still converts to a size. Rounded: the scale was stored as a float,
    // whose product with the width may fall a hair below the width it came from.
    const auto within = std::clamp(scale, 0.0, 4.0);
    setBoundsConstrained({juce::roundToInt(within * k_width), juce::roundToInt(within * k_height)});

    addKeyListener(this);
    setWantsKeyboardFocus(true);
}

PluginEditor::~PluginEditor()
{
    removeKeyListener(this);
    m_cornerResizer.removeMouseListener(this);
    setLookAndFeel(nullptr);
    m_mainEditor.reset();
}

void PluginEditor::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();
    m_cornerResizer.setBounds(width - k_cornerSize, height - k_cornerSize, k_cornerSize, k_cornerSize);
    if (m_mainEditor == nullptr)
        return;
    m_mainEditor->setBounds(0, 0, k_width, k_height);
    const auto scale = std::clamp(static_cast<float>(width) / static_cast<float>(k_width), k_minScale, k_maxScale);
    UI::Layout::writeEditorScale(m_processor.getPreferences(), scale);
    m_mainEditor->setTransform(juce::AffineTransform::scale(scale));
    m_cornerGrip.setBounds(
        m_mainEditor->getLocalArea(this, m_cornerResizer.getBounds().toFloat()).getSmallestIntegerContainer());
}

void PluginEditor::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (e.eventComponent == &m_cornerResizer)
        setSize(k_width, k_height);
}
} // namespace Velmo::Plugin
