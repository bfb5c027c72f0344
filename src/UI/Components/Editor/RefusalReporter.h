// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmo::Plugin
{
class PluginAudioProcessor;
} // namespace Velmo::Plugin

namespace Velmo::UI::Components
{
// Whatever shows the editor's one line on what was refused and why: the open editor, reached
// through the processor from components that are not children of the canvas, and from choosers
// and screens that answer after the component that opened them is gone.
class RefusalReporter
{
public:
    virtual ~RefusalReporter() = default;

    // what: the action that did not happen ("Sample not loaded"); why: the reason, as the code
    // that refused gives it, any text.
    virtual void showRefusal(const juce::String& what, const juce::String& why) = 0;

    // The processor's open editor, or the first reporter inside it; null while no editor is open.
    static RefusalReporter* find(Plugin::PluginAudioProcessor& processor);

    // The line as it reads: "what: why".
    static juce::String lineOf(const juce::String& what, const juce::String& why);
};

// The look-and-feel's alert sound, and the line in the open editor, if there is one.
void refuse(Plugin::PluginAudioProcessor& processor, juce::LookAndFeel& alertLook, const juce::String& what,
            const juce::String& why);
// The line alone, where the alert has sounded already.
void showRefusalLine(Plugin::PluginAudioProcessor& processor, const juce::String& what, const juce::String& why);
} // namespace Velmo::UI::Components
