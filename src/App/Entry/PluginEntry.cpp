// SPDX-License-Identifier: GPL-3.0-or-later
// The entry point of every plug-in format and the standalone app: the deliverables are the only
// programs that open the instrument's own editor, so they install it here.
#include "Plugin/Processor/PluginProcessor.h"
#include "UI/Editor/EditorFactory.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    Velmo::Plugin::installEditorFactory();
    return new Velmo::Plugin::PluginAudioProcessor();
}
