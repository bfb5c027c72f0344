// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Resources/EmbeddedResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// The images, drawings and fonts compiled into the editor, by resource name ("knob_face_png",
// "NexaRegular_ttf"). Their bytes live as long as the program.
namespace Velmo::UI::Style::Artwork
{
// The same record as the content files': resource name, file name and bytes.
using EmbeddedFile = Velmo::Resources::Resource;

std::span<const EmbeddedFile> allFiles();

// Null when nothing has that resource name.
const EmbeddedFile* find(std::string_view resourceName);

// The image from the framework's image cache; an invalid image for an unknown name.
juce::Image getImage(std::string_view resourceName);

// A new drawable parsed from the embedded SVG; null for an unknown name or text that is no SVG.
std::unique_ptr<juce::Drawable> getDrawing(std::string_view resourceName);

// The caption image of a key by its note (48 to 71): A, or B when strong ("key_caption_61_strong_png").
std::string keyCaptionName(int note, bool strong);

namespace Detail
{
extern const EmbeddedFile k_files[];
extern const std::size_t k_numFiles;
} // namespace Detail
} // namespace Velmo::UI::Style::Artwork
