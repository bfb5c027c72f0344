// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Sampler/SampleBankFileWriter.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace Velmo::Plugin
{
class PluginAudioProcessor;
} // namespace Velmo::Plugin

namespace Velmo::UI::Components
{
// Whatever shows the sample-info screen for a user-bank sample: the open editor, reached through
// the processor from components that are not children of the canvas.
class SampleInfoOpener
{
public:
    using Properties = Core::Sampler::SampleBankFileWriter::Properties;
    // ok false, with empty properties, when the user cancelled.
    using Completion = std::function<void(bool ok, Properties properties)>;

    virtual ~SampleInfoOpener() = default;

    virtual void showEditSampleScreen(int sampleId, Completion onDone) = 0;

    // The processor's open editor, or the first opener inside it; null while no editor is open.
    static SampleInfoOpener* find(Plugin::PluginAudioProcessor& processor);
};

// The longest audio file the user bank takes.
inline constexpr float k_maxUserSampleSeconds = 30.0f;

// A file for the user bank under sampleId: once the user saves its properties it is added
// (copied into the user folder, "user.json" written, the bank reloaded), and then onAdded runs,
// only if the addition succeeded; a failed addition is told in the editor's line. Nothing when
// the screen was opened; else why nothing was asked: the file cannot be opened or is too long
// (the caller then refuses it with that reason), or no editor is open (an empty reason).
std::optional<juce::String> offerUserSample(Plugin::PluginAudioProcessor& processor, int sampleId,
                                            const juce::File& file,
                                            std::function<void(Plugin::PluginAudioProcessor&)> onAdded = {});

// The properties of a user-bank sample, rewritten once the user saves them; false when no editor
// is open.
bool editUserSampleInfo(Plugin::PluginAudioProcessor& processor, int sampleId);
} // namespace Velmo::UI::Components
