// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Style/Artwork.h"

namespace Velmo::UI::Style::Artwork
{
// Serves the embedded files: a linear search by exact name feeds both getImage and getDrawing,
// which give an empty result when it finds nothing.
std::span<const EmbeddedFile> allFiles()
{
    return {Detail::k_files, Detail::k_numFiles};
}

const EmbeddedFile* find(std::string_view resourceName)
{
    for (const auto& file : allFiles())
        if (resourceName == file.name)
            return &file;
    return nullptr;
}

juce::Image getImage(std::string_view resourceName)
{
    const auto* file = find(resourceName);
    if (file == nullptr)
        return {};
    return juce::ImageCache::getFromMemory(file->data(), static_cast<int>(file->size()));
}

// Note 61 gives "key_caption_61_png", or "key_caption_61_strong_png" when strong. The note's range
// is not checked here.
std::string keyCaptionName(int note, bool strong)
{
    return "key_caption_" + std::to_string(note) + (strong ? "_strong_png" : "_png");
}

std::unique_ptr<juce::Drawable> getDrawing(std::string_view resourceName)
{
    const auto* file = find(resourceName);
    if (file == nullptr)
        return nullptr;
    // Text that is not well-formed XML parses to null, so a drawable is attempted only from a real
    // root element.
    const auto xml =
        juce::parseXML(juce::String::fromUTF8(static_cast<const char*>(file->data()), static_cast<int>(file->size())));
    return xml != nullptr ? juce::Drawable::createFromSVG(*xml) : nullptr;
}
} // namespace Velmo::UI::Style::Artwork
