// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Rendering/ShaderSources.h"

#include "UI/Style/Artwork.h"

namespace Velmo::UI::Rendering::ShaderSources
{
// Looks the name up among the embedded files and decodes the bytes as UTF-8 by their recorded
// size; an unknown name gives an empty string.
juce::String get(std::string_view resourceName)
{
    const auto* file = Style::Artwork::find(resourceName);
    if (file == nullptr)
        return {};
    return juce::String::fromUTF8(static_cast<const char*>(file->data()), static_cast<int>(file->size()));
}
} // namespace Velmo::UI::Rendering::ShaderSources
