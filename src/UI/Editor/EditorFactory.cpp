// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Editor/EditorFactory.h"

#include "Plugin/Processor/PluginProcessor.h"
#include "UI/Editor/PluginEditor.h"

namespace Velmo::Plugin
{
// Registers a captureless lambda that makes a new PluginEditor for the processor it is given; the
// caller receives the raw pointer.
void installEditorFactory()
{
    PluginAudioProcessor::setEditorFactory([](PluginAudioProcessor& processor) -> juce::AudioProcessorEditor*
                                           { return new PluginEditor(processor); });
}
} // namespace Velmo::Plugin
