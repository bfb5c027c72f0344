// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// What every drop target and file pick of the editor takes as a sample: one existing file whose
// extension, in any case, is one of the formats the engine reads; and, for the user bank, one the
// engine opens and that is short enough. Each refusal comes with its reason in words, for the
// editor's line.
namespace Velmo::UI::Components::SampleFiles
{
// The extensions of the registered sample formats, ";"-separated (".wav;.aiff;...").
const juce::String& extensions();
// The same as a chooser's wildcards ("*.wav;*.aiff;...").
juce::String wildcards();
// The same as a reader sees them in a sentence ("WAV, AIFF, ...").
juce::String extensionsInWords();

bool isSampleFile(const juce::File& file);

// The one dropped sample file, or nothing for several files, a folder or another kind of file.
std::optional<juce::File> singleSampleFile(const juce::StringArray& paths);

// Why the paths are not one sample file; nothing when they are.
std::optional<juce::String> whyNotOneSampleFile(const juce::StringArray& paths);
} // namespace Velmo::UI::Components::SampleFiles
