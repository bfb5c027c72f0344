// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/SampleFileCheck.h"

#include "Core/Sample/AudioFormats.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace Velmo::UI::Components::SampleFiles
{
const juce::String& extensions()
{
    static const juce::String list = []
    {
        juce::AudioFormatManager formats;
        Core::Sample::registerSampleFormats(formats);
        juce::StringArray all;
        for (auto* format : formats)
            all.addArray(format->getFileExtensions());
        all.trim();
        all.removeEmptyStrings();
        for (auto& extension : all)
            if (!extension.startsWithChar('.'))
                extension = "." + extension;
        all.removeDuplicates(true);
        return all.joinIntoString(";");
    }();
    return list;
}

bool isSampleFile(const juce::File& file)
{
    return file.existsAsFile() && file.hasFileExtension(extensions());
}

std::optional<juce::File> singleSampleFile(const juce::StringArray& paths)
{
    if (paths.size() != 1 || !juce::File::isAbsolutePath(paths[0]))
        return std::nullopt;
    const juce::File file(paths[0]);
    if (!isSampleFile(file))
        return std::nullopt;
    return file;
}
} // namespace Velmo::UI::Components::SampleFiles
