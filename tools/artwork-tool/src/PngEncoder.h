// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Velmo::Artwork
{
// The image as PNG bytes, with an alpha channel only when it has one. The framework's own writer
// tries every row filter at the strongest effort, which made the canvas-sized images most of the
// build's drawing time; this one uses the "up" filter at a quick compression level.
juce::MemoryBlock encodePng(const juce::Image& image);
} // namespace Velmo::Artwork
