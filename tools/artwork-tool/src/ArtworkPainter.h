// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ArtworkManifest.h"

#include <juce_graphics/juce_graphics.h>

namespace Velmo::Artwork
{
// Draws the editor's artwork: flat shapes in the palette's colours, letters in the given face.
// The same entry always gives the same pixels.
class ArtworkPainter
{
public:
    explicit ArtworkPainter(juce::Typeface::Ptr letteringFace);

    juce::Image paint(const ImageEntry& entry) const;

    // An SVG document holding one path filled white, sized as the entry says.
    juce::String drawingDocument(const DrawingEntry& entry) const;

    // The motif of a glyph fitted into area, as one path (non-zero winding).
    juce::Path glyphPath(Glyph glyph, juce::Rectangle<float> area) const;

    // SVG path data (absolute commands) for a path.
    static juce::String toSvgPathData(const juce::Path& path);

private:
    void paintIcon(juce::Graphics& g, const ImageEntry& entry, juce::Colour colour) const;
    void paintSwitch(juce::Graphics& g, juce::Rectangle<float> area, bool on, bool hover) const;
    void paintBackdrop(juce::Graphics& g, juce::Rectangle<float> area, bool visualiser) const;
    // The entry's glyph, or else its lettering, fitted into area.
    void paintLettering(juce::Graphics& g, const ImageEntry& entry, juce::Rectangle<float> area,
                        juce::Colour colour) const;

    juce::Typeface::Ptr m_letteringFace;
};
} // namespace Velmo::Artwork
