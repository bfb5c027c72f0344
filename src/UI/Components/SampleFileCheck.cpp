// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/SampleFileCheck.h"

#include "Core/Sample/AudioFormats.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace Velmo::UI::Components::SampleFiles
{
namespace
{
// Decides whether paths name one readable sample file and puts a refusal into words. The extension
// list comes from the registered audio formats, and the chooser wildcards, the wording and the
// file tests are all derived from it. singleSampleFile relies on whyNotOneSampleFile, so
// acceptance and the reason for refusal cannot disagree.
juce::String quoted(const juce::String& name)
{
    return "\"" + name + "\"";
}
} // namespace

const juce::String& extensions()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const juce::String list = []
    {
        juce::AudioFormatManager formats;
        Core::Sample::registerSampleFormats(formats);
        juce::StringArray all;
        for (auto* format : formats)
            all.addArray(format->getFileExtensions());
        all.trim();
        all.removeEmptyStrings();
        // With a leading dot on each entry, "wav" and ".wav" merge as duplicates below, and
        // extensionsInWords can cut exactly one character.
        for (auto& extension : all)
            if (!extension.startsWithChar('.'))
                extension = "." + extension;
        all.removeDuplicates(true);
        return all.joinIntoString(";");
    }();
    return list;
}

juce::String wildcards()
{
    auto list = juce::StringArray::fromTokens(extensions(), ";", "");
    for (auto& extension : list)
        extension = "*" + extension;
    return list.joinIntoString(";");
}

juce::String extensionsInWords()
{
    auto list = juce::StringArray::fromTokens(extensions(), ";", "");
    for (auto& extension : list)
        extension = extension.substring(1).toUpperCase();
    return list.joinIntoString(", ");
}

bool isSampleFile(const juce::File& file)
{
    return file.existsAsFile() && file.hasFileExtension(extensions());
}

std::optional<juce::File> singleSampleFile(const juce::StringArray& paths)
{
    if (whyNotOneSampleFile(paths).has_value())
        return std::nullopt;
    return juce::File(paths[0]);
}

std::optional<juce::String> whyNotOneSampleFile(const juce::StringArray& paths)
{
    if (paths.isEmpty())
        return juce::String("no file came with the drop");
    if (paths.size() > 1)
        return juce::String(paths.size()) + " files at once: drop one sample at a time";
    // Tested before the File is made, because juce::File expects an absolute path.
    if (!juce::File::isAbsolutePath(paths[0]))
        return quoted(paths[0]) + " is not a file on this computer";
    const juce::File file(paths[0]);
    // Has to precede existsAsFile, which is false for a folder too and would report it as missing.
    if (file.isDirectory())
        return quoted(file.getFileName()) + " is a folder: drop one sample file";
    if (!file.existsAsFile())
        return quoted(file.getFileName()) + " does not exist";
    if (!file.hasFileExtension(extensions()))
        return quoted(file.getFileName()) + " is not an audio file the instrument reads (" + extensionsInWords() + ")";
    return std::nullopt;
}
} // namespace Velmo::UI::Components::SampleFiles
