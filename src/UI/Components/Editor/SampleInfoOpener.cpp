// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/Editor/SampleInfoOpener.h"

#include "Plugin/Processor/PluginProcessor.h"
#include "Plugin/Processor/UserBankHandler.h"
#include "UI/Components/Editor/RefusalReporter.h"

namespace Velmo::UI::Components
{
namespace
{
// Connects code that has only the processor with the sample-info screen in the open editor, and
// carries the saved properties to the user bank. Offering a new file and editing an existing
// sample both start by looking for an opener, first the editor itself and then its descendants,
// depth first, and give up at once if there is none. The screen answers through a callback that
// holds the processor weakly, so an answer that comes after the processor has gone changes
// nothing.
SampleInfoOpener* findOpenerBelow(juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (auto* opener = dynamic_cast<SampleInfoOpener*>(child))
            return opener;
        if (auto* opener = findOpenerBelow(*child))
            return opener;
    }
    return nullptr;
}
} // namespace

SampleInfoOpener* SampleInfoOpener::find(Plugin::PluginAudioProcessor& processor)
{
    auto* editor = processor.getActiveEditor();
    if (editor == nullptr)
        return nullptr;
    if (auto* opener = dynamic_cast<SampleInfoOpener*>(editor))
        return opener;
    return findOpenerBelow(*editor);
}

// The screen answers later, perhaps after the processor has gone.
std::optional<juce::String> offerUserSample(Plugin::PluginAudioProcessor& processor, int sampleId,
                                            const juce::File& file,
                                            std::function<void(Plugin::PluginAudioProcessor&)> onAdded)
{
    auto* opener = SampleInfoOpener::find(processor);
    if (opener == nullptr)
        return juce::String();
    // Tested before the screen opens, so the user is not asked for the properties of a file that
    // is then turned down.
    if (const auto why = Plugin::UserBankHandler::checkDroppedFile(file, k_maxUserSampleSeconds); why.isNotEmpty())
        return why;
    const juce::WeakReference<Plugin::PluginAudioProcessor> owner(&processor);
    // The id and the file are captured by value because this function returns before the user
    // answers.
    opener->showEditSampleScreen(
        sampleId,
        [owner, sampleId, file, onAdded = std::move(onAdded)](bool ok, SampleInfoOpener::Properties properties)
        {
            if (!ok || owner == nullptr)
                return;
            auto& userBank = owner->getUserBankHandler();
            if (!userBank.addSample(sampleId, file, properties))
            {
                refuse(*owner, juce::LookAndFeel::getDefaultLookAndFeel(), "Sample not added",
                       "\"" + file.getFileName() + "\" could not be added to the user bank in " +
                           userBank.getUserFolder().getFullPathName());
                return;
            }
            // Reached only after addSample has succeeded, so the follow-up can count on the sample
            // having been added.
            if (onAdded)
                onAdded(*owner);
        });
    return std::nullopt;
}

bool editUserSampleInfo(Plugin::PluginAudioProcessor& processor, int sampleId)
{
    auto* opener = SampleInfoOpener::find(processor);
    if (opener == nullptr)
        return false;
    const juce::WeakReference<Plugin::PluginAudioProcessor> owner(&processor);
    opener->showEditSampleScreen(sampleId,
                                 [owner, sampleId](bool ok, SampleInfoOpener::Properties properties)
                                 {
                                     // Cancelling leaves the stored properties as they were.
                                     if (ok && owner != nullptr)
                                         owner->getUserBankHandler().updateSample(sampleId, properties);
                                 });
    return true;
}
} // namespace Velmo::UI::Components
