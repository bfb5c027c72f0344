// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/Editor/RefusalReporter.h"

#include "Plugin/Processor/PluginProcessor.h"

namespace Velmo::UI::Components
{
namespace
{
// Puts a refusal on screen: refuse() sounds the alert and hands over to showRefusalLine(), which
// looks the reporter up afresh through RefusalReporter::find() on each call, so no pointer to an
// editor is kept. The editor itself is tried first, then its children through this recursive
// search, a child's whole subtree before its next sibling. Without a reporter the line is dropped
// and the sound is all that remains.
RefusalReporter* findReporterBelow(juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (auto* reporter = dynamic_cast<RefusalReporter*>(child))
            return reporter;
        if (auto* reporter = findReporterBelow(*child))
            return reporter;
    }
    return nullptr;
}
} // namespace

RefusalReporter* RefusalReporter::find(Plugin::PluginAudioProcessor& processor)
{
    auto* editor = processor.getActiveEditor();
    if (editor == nullptr)
        return nullptr;
    if (auto* reporter = dynamic_cast<RefusalReporter*>(editor))
        return reporter;
    return findReporterBelow(*editor);
}

juce::String RefusalReporter::lineOf(const juce::String& what, const juce::String& why)
{
    // An empty reason leaves out the colon too.
    return why.isEmpty() ? what : what + ": " + why;
}

void refuse(Plugin::PluginAudioProcessor& processor, juce::LookAndFeel& alertLook, const juce::String& what,
            const juce::String& why)
{
    alertLook.playAlertSound();
    showRefusalLine(processor, what, why);
}

void showRefusalLine(Plugin::PluginAudioProcessor& processor, const juce::String& what, const juce::String& why)
{
    if (auto* reporter = RefusalReporter::find(processor))
        reporter->showRefusal(what, why);
}
} // namespace Velmo::UI::Components
