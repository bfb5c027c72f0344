// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Editor/PluginEditor.h"

#include "Plugin/Processor/PluginProcessor.h"

namespace Velmo::Plugin
{
PluginEditor::PluginEditor(PluginAudioProcessor& owner) : juce::AudioProcessorEditor(owner), m_processor(owner)
{
    // Plain fonts resolve through the default look-and-feel, so the program's face needs it too.
    juce::LookAndFeel::setDefaultLookAndFeel(&m_frameworkLook);
    setLookAndFeel(&m_lookAndFeel);
    setSize(k_width, k_height);
}

PluginEditor::~PluginEditor()
{
    setLookAndFeel(nullptr);
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &m_frameworkLook)
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

void PluginEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff16181d));
    g.setColour(juce::Colours::white);
    g.setFont(juce::Font(32.0f));
    g.drawFittedText(m_processor.getName(), getLocalBounds(), juce::Justification::centred, 1);
}
} // namespace Velmo::Plugin
