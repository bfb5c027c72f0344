// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArtworkPainter.h"

#include "UI/Style/KeyShapes.h"
#include "UI/Style/Palette.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Velmo::Artwork
{
namespace Palette = Velmo::UI::Style::Palette;

namespace
{
// Turns the manifest's rows into pictures: paint() renders an image row to a bitmap, choosing the
// drawing code by role, and drawingDocument() writes a drawing row as SVG text. Both take their
// motifs from glyphPath, which returns each one as a single path to be filled; lines are first
// converted to outlines by strokeOf, so one shape serves pixels and SVG alike. The calls share
// only the lettering typeface and fixed colours, and the random fields use fixed seeds, so calls
// can come in any order and a repeated call draws the same picture.
juce::Path strokeOf(const juce::Path& centreLine, float thickness)
{
    juce::Path outline;
    // The rounded caps reach half the thickness beyond each open end, so a centre line has to stop
    // that much short of where the ink should end.
    juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath(outline, centreLine);
    return outline;
}

juce::Path ring(juce::Rectangle<float> area, float thickness)
{
    juce::Path circle;
    circle.addEllipse(area.reduced(thickness / 2.0f));
    return strokeOf(circle, thickness);
}

// Angles are in radians, clockwise from the top. Unlike ring, area bounds the centre line here, so
// the ink reaches half the thickness further out: Power passes a radius of 8 with a line of 2.5,
// and its outer edge lies at 9.25.
juce::Path arcStroke(juce::Rectangle<float> area, float fromAngle, float toAngle, float thickness)
{
    juce::Path arc;
    arc.addCentredArc(area.getCentreX(), area.getCentreY(), area.getWidth() / 2.0f, area.getHeight() / 2.0f, 0.0f,
                      fromAngle, toAngle, true);
    return strokeOf(arc, thickness);
}

// At angle 0 the head points up, and a positive angle turns it clockwise. The point called tip is
// where the triangle's origin lands: the apex lies size beyond it in the pointing direction and
// the back edge 0.6 x size behind it, so callers pass a point a little short of where the arrow
// should end.
juce::Path arrowHead(juce::Point<float> tip, float angle, float size)
{
    juce::Path head;
    head.addTriangle(0.0f, -size, size * 0.9f, size * 0.6f, -size * 0.9f, size * 0.6f);
    head.applyTransform(juce::AffineTransform::rotation(angle).translated(tip));
    return head;
}

// Text as one outline, fitted into area by its ink and centred.
juce::Path lettering(const juce::Typeface::Ptr& face, const juce::String& text, juce::Rectangle<float> area)
{
    juce::Path glyphs;
    // Without a typeface the path stays empty, and the callers then fill nothing instead of
    // failing.
    if (face != nullptr)
    {
        juce::GlyphArrangement arrangement;
        // The height of 100 is only a working size, as the fit below rescales the outline. Fitting
        // by ink means that a short and a long text can end up with letters of different heights
        // in equal areas.
        arrangement.addLineOfText(juce::Font(face).withHeight(100.0f), text, 0.0f, 0.0f);
        arrangement.createPath(glyphs);
        // Text without ink, such as a space, leaves an empty path that has no bounds to scale
        // from, so it is returned as it is.
        if (!glyphs.isEmpty())
            glyphs.applyTransform(glyphs.getTransformToScaleToFit(area, true));
    }
    return glyphs;
}

juce::Path letter(const juce::Typeface::Ptr& face, juce::juce_wchar character, juce::Rectangle<float> area)
{
    return lettering(face, juce::String::charToString(character), area);
}

juce::Path polyline(std::initializer_list<juce::Point<float>> points, bool closed = false)
{
    juce::Path line;
    for (const auto& point : points)
    {
        // The first point is recognised by its address, so a later point with equal coordinates
        // does not start a new sub-path. This depends on the loop taking references: a copy would
        // have another address and no point would match.
        if (&point == points.begin())
            line.startNewSubPath(point);
        else
            line.lineTo(point);
    }
    // Closing joins the last point to the first, so a stroke of the shape gets a joint there
    // instead of two round caps.
    if (closed)
        line.closeSubPath();
    return line;
}

// Runs from the bottom tip (12, 21) up the left side to the notch at (12, 6.5) and down the right.
// The right half mirrors the left about x = 12, so a control point moved on one side needs its
// partner moved too: x = 5 goes with x = 19.
juce::Path heartShape()
{
    juce::Path heart;
    heart.startNewSubPath(12.0f, 21.0f);
    heart.cubicTo(5.0f, 16.0f, 1.0f, 11.5f, 2.5f, 7.0f);
    heart.cubicTo(4.0f, 2.5f, 10.0f, 2.0f, 12.0f, 6.5f);
    heart.cubicTo(14.0f, 2.0f, 20.0f, 2.5f, 21.5f, 7.0f);
    heart.cubicTo(23.0f, 11.5f, 19.0f, 16.0f, 12.0f, 21.0f);
    heart.closeSubPath();
    return heart;
}

// The ink ends at x = 13.9, the flag's edge at 13 plus half its 1.8 stroke, which leaves room for
// the minus or plus that glyphPath adds from x = 14.5.
juce::Path noteSign()
{
    juce::Path note;
    note.addEllipse(3.0f, 15.0f, 7.0f, 5.5f);
    note.addRectangle(8.2f, 4.0f, 1.8f, 13.5f);
    note.addPath(strokeOf(polyline({{9.1f, 4.5f}, {13.0f, 7.0f}, {13.0f, 10.0f}}), 1.8f));
    return note;
}

juce::Path diskBody()
{
    return polyline({{3.0f, 3.0f}, {17.0f, 3.0f}, {21.0f, 7.0f}, {21.0f, 21.0f}, {3.0f, 21.0f}}, true);
}

juce::Colour fromFloats(float red, float green, float blue)
{
    return juce::Colour::fromFloatRGBA(red, green, blue, 1.0f);
}

// The renderer's warm clear colour and its surround, so that the picture behind the animation
// matches its frame.
const juce::Colour k_backdrop = fromFloats(0.878f, 0.761f, 0.655f);
const juce::Colour k_surround = fromFloats(0.835f, 0.694f, 0.569f);

// A rounded panel in one colour over a soft shadow.
void panelOnShadow(juce::Graphics& g, juce::Rectangle<float> area, float corner, juce::DropShadow shadow,
                   juce::Colour fill)
{
    juce::Path shape;
    shape.addRoundedRectangle(area, corner);
    shadow.drawForPath(g, shape);
    g.setColour(fill);
    g.fillPath(shape);
}

// A soft shadow made of a few widening translucent layers: on full-canvas images the framework's
// blur costs far more than the build can spend.
void layeredShadow(juce::Graphics& g, juce::Rectangle<float> area, float corner, float spread, int layers)
{
    // The widest layer comes first and each later one lies over its middle, so the darkness builds
    // up inwards. With a spread of 12 and 4 layers the growth is 12, 9, 6 and 3, and where all
    // four overlap the black reaches 1 - 0.965^4, about 13 %. Zero layers draw nothing and skip
    // the division.
    for (int i = layers; i > 0; --i)
    {
        const auto grow = spread * static_cast<float>(i) / static_cast<float>(layers);
        g.setColour(juce::Colours::black.withAlpha(0.035f));
        // Moving each layer down by half its growth puts more shadow below than above: the layer
        // grown by 12 shows 6 above the panel and 18 below. Adding the growth to the corner radius
        // keeps the rounded corners concentric.
        g.fillRoundedRectangle(area.expanded(grow).translated(0.0f, grow * 0.5f), corner + grow);
    }
}

// A faint grain that tiles seamlessly: smoothed random values, wrapped at the edges, as white
// (lighter) or black (darker) at an opacity of at most 11 / 255, reached at 2.5 standard
// deviations. Drawn at the renderer's 0.7 it moves no channel by more than 8 levels, whatever lies
// below. A fixed seed gives the same bytes.
void paintGrain(juce::Image& image)
{
    constexpr int k_maxAlpha = 11;
    const auto width = image.getWidth();
    const auto height = image.getHeight();
    juce::Random random(0x5eed);
    std::vector<float> raw(static_cast<std::size_t>(width * height));
    // The sum of two uniform values, less 1, lies between -1 and 1 and centres on 0, with small
    // values more likely than large ones.
    for (auto& value : raw)
        value = random.nextFloat() + random.nextFloat() - 1.0f;
    // Adding the size before the remainder keeps it from going negative: in a width of 256, x = -1
    // reads column 255 and x = 256 reads column 0. This wrap makes the smoothed edges match when
    // the image is tiled.
    const auto at = [&](int x, int y)
    { return raw[static_cast<std::size_t>(((y + height) % height) * width + (x + width) % width)]; };
    // The result needs its own buffer, because smoothing in place would mix values already
    // smoothed into their neighbours' sums.
    std::vector<float> smooth(raw.size());
    double squares = 0.0;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            float sum = 0.0f;
            // The weights are 4 for the pixel itself, 2 for the four beside it and 1 for the
            // corners; they add up to 16, the divisor below.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    sum += at(x + dx, y + dy) * static_cast<float>((2 - std::abs(dx)) * (2 - std::abs(dy)));
            const auto value = sum / 16.0f;
            smooth[static_cast<std::size_t>(y * width + x)] = value;
            squares += static_cast<double>(value * value);
        }
    }
    // The values centre on zero, so their root mean square serves as the standard deviation, and
    // full is the value that gets the greatest opacity. It needs the sum over the whole image,
    // which is why the pixels are written in a second pass.
    const auto full = 2.5f * static_cast<float>(std::sqrt(squares / static_cast<double>(smooth.size())));
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto value = std::clamp(smooth[static_cast<std::size_t>(y * width + x)] / full, -1.0f, 1.0f);
            const auto alpha = static_cast<juce::uint8>(std::lround(std::abs(value) * k_maxAlpha));
            // The uint8 type of alpha picks the overload that counts from 0 to 255; a float would
            // be read as 0 to 1. A value at half of full gives 5.5, rounded to 6, and a value of
            // exactly 0 gives black at alpha 0, which is invisible.
            pixels.setPixelColour(x, y, (value > 0.0f ? juce::Colours::white : juce::Colours::black).withAlpha(alpha));
        }
    }
}
} // namespace

ArtworkPainter::ArtworkPainter(juce::Typeface::Ptr letteringFace) : m_letteringFace(std::move(letteringFace)) {}

// Returns the motif as a path to fill inside area, or an empty path for Glyph::None. Most cases
// leave their shape in the 24 x 24 box for the scaling at the end, which stretches width and
// height separately, so callers pass a square to keep the proportions. Cursor and Fullscreen are
// laid out in boxes of their own, fit themselves and return early.
juce::Path ArtworkPainter::glyphPath(Glyph glyph, juce::Rectangle<float> area) const
{
    // Every motif is drawn in a 24 x 24 box, then fitted.
    const juce::Rectangle<float> box(0.0f, 0.0f, 24.0f, 24.0f);
    juce::Path p;
    switch (glyph)
    {
        case Glyph::None:
            break;
        case Glyph::Banks:
            for (int i = 0; i < 3; ++i)
                p.addRoundedRectangle(3.0f + 1.5f * static_cast<float>(i), 4.0f + 6.0f * static_cast<float>(i),
                                      18.0f - 3.0f * static_cast<float>(i), 4.5f, 1.5f);
            break;
        case Glyph::Dice:
            p.addPath(ring(box.reduced(2.0f), 2.0f));
            for (const auto& spot : {juce::Point<float>(8, 8), {16, 8}, {12, 12}, {8, 16}, {16, 16}})
                p.addEllipse(spot.x - 1.6f, spot.y - 1.6f, 3.2f, 3.2f);
            break;
        case Glyph::Effects:
            for (int i = 0; i < 3; ++i)
            {
                const auto x = 5.0f + 7.0f * static_cast<float>(i);
                p.addRectangle(x - 0.8f, 3.0f, 1.6f, 18.0f);
                const auto knobY = i == 1 ? 15.0f : (i == 0 ? 7.0f : 11.0f);
                p.addRoundedRectangle(x - 2.5f, knobY - 2.0f, 5.0f, 4.0f, 1.0f);
            }
            break;
        // y grows downwards, so going from 9 to 15 and back gives a chevron that points down;
        // ChevronUp swaps the two values.
        case Glyph::Expand:
        {
            juce::Path chevron;
            chevron.startNewSubPath(6.0f, 9.0f);
            chevron.lineTo(12.0f, 15.0f);
            chevron.lineTo(18.0f, 9.0f);
            p = strokeOf(chevron, 2.5f);
            break;
        }
        case Glyph::Grip:
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 2; ++column)
                    p.addEllipse(8.0f + 6.0f * static_cast<float>(column), 5.0f + 6.0f * static_cast<float>(row), 3.0f,
                                 3.0f);
            break;
        case Glyph::Rows:
            for (int i = 0; i < 3; ++i)
                p.addRoundedRectangle(4.0f, 6.0f + 5.0f * static_cast<float>(i), 16.0f, 2.2f, 1.1f);
            break;
        case Glyph::Pencil:
            p.startNewSubPath(3.0f, 21.0f);
            p.lineTo(4.5f, 15.5f);
            p.lineTo(15.5f, 4.5f);
            p.lineTo(19.5f, 8.5f);
            p.lineTo(8.5f, 19.5f);
            p.closeSubPath();
            p.addTriangle(17.0f, 3.0f, 21.0f, 7.0f, 20.0f, 3.5f);
            break;
        case Glyph::ChevronUp:
        {
            juce::Path chevron;
            chevron.startNewSubPath(6.0f, 15.0f);
            chevron.lineTo(12.0f, 9.0f);
            chevron.lineTo(18.0f, 15.0f);
            p = strokeOf(chevron, 2.5f);
            break;
        }
        case Glyph::UpDown:
            p.addTriangle(12.0f, 3.0f, 17.0f, 10.0f, 7.0f, 10.0f);
            p.addTriangle(7.0f, 14.0f, 17.0f, 14.0f, 12.0f, 21.0f);
            break;
        case Glyph::Play:
            p.addTriangle(7.0f, 4.0f, 19.0f, 12.0f, 7.0f, 20.0f);
            break;
        case Glyph::Bar:
            p.addRoundedRectangle(3.0f, 9.0f, 18.0f, 6.0f, 2.0f);
            break;
        case Glyph::Wave:
        {
            juce::Path wave;
            wave.startNewSubPath(2.0f, 12.0f);
            // The 40 short segments run from x = 2 to 22. The factor 0.63 turns those 20 units
            // into 12.6 radians, close to two full periods, so the wave ends near the midline
            // where it began; the minus sign makes it rise first.
            for (int i = 1; i <= 40; ++i)
            {
                const auto x = 2.0f + 20.0f * static_cast<float>(i) / 40.0f;
                wave.lineTo(x, 12.0f - 6.0f * std::sin((x - 2.0f) * 0.63f));
            }
            p = strokeOf(wave, 2.0f);
            break;
        }
        case Glyph::Echoes:
            for (int i = 0; i < 3; ++i)
            {
                // The radii are 3, 6 and 9 around the dot at (4, 12). The angles 0.5 and 2.64 lie
                // evenly either side of a quarter turn, so the arcs open to the right.
                const auto radius = 3.0f + 3.0f * static_cast<float>(i);
                p.addPath(arcStroke({4.0f - radius, 12.0f - radius, 2.0f * radius, 2.0f * radius}, 0.5f, 2.64f, 1.8f));
            }
            p.addEllipse(2.0f, 10.0f, 4.0f, 4.0f);
            break;
        case Glyph::Drive:
            p.startNewSubPath(12.0f, 2.0f);
            p.cubicTo(18.0f, 8.0f, 20.0f, 13.0f, 17.0f, 18.0f);
            p.cubicTo(15.0f, 21.5f, 9.0f, 21.5f, 7.0f, 18.0f);
            p.cubicTo(4.0f, 13.0f, 8.0f, 9.0f, 12.0f, 2.0f);
            p.closeSubPath();
            break;
        case Glyph::Cursor:
            // An I-beam with a pencil tip at its foot, in the 16 x 16 box of the drawing itself.
            p.addRectangle(7.0f, 2.0f, 2.0f, 10.0f);
            p.addRectangle(5.0f, 1.0f, 6.0f, 1.5f);
            p.addRectangle(5.0f, 11.5f, 6.0f, 1.5f);
            p.addTriangle(0.0f, 16.0f, 1.0f, 12.0f, 4.0f, 15.0f);
            // The shape is fitted to area here, so it has to return at once: the scaling after the
            // switch assumes a 24 x 24 box and would scale it a second time.
            p.applyTransform(p.getTransformToScaleToFit(area, true));
            return p;
        case Glyph::Retrigger:
            p.addPath(ring(box.reduced(3.0f), 2.0f));
            p.addPath(strokeOf(polyline({{12.0f, 7.0f}, {12.0f, 12.0f}, {15.5f, 14.5f}}), 2.0f));
            break;
        case Glyph::Bin:
            p.addRoundedRectangle(4.0f, 5.0f, 16.0f, 2.2f, 1.0f);
            p.addRoundedRectangle(9.5f, 2.5f, 5.0f, 3.0f, 1.0f);
            p.addPath(strokeOf(polyline({{6.5f, 8.5f}, {7.5f, 21.0f}, {16.5f, 21.0f}, {17.5f, 8.5f}}), 2.0f));
            p.addRectangle(10.0f, 10.5f, 1.5f, 8.0f);
            p.addRectangle(12.5f, 10.5f, 1.5f, 8.0f);
            break;
        case Glyph::Folder:
            p = polyline({{2.0f, 5.0f}, {9.0f, 5.0f}, {11.0f, 7.5f}, {22.0f, 7.5f}, {22.0f, 19.0f}, {2.0f, 19.0f}},
                         true);
            break;
        case Glyph::Tick:
            p = strokeOf(polyline({{5.0f, 12.5f}, {10.0f, 17.5f}, {19.0f, 7.0f}}), 2.5f);
            break;
        case Glyph::ChevronLeft:
            p = strokeOf(polyline({{15.0f, 5.0f}, {8.0f, 12.0f}, {15.0f, 19.0f}}), 2.5f);
            break;
        case Glyph::ChevronRight:
            p = strokeOf(polyline({{9.0f, 5.0f}, {16.0f, 12.0f}, {9.0f, 19.0f}}), 2.5f);
            break;
        case Glyph::ReverseArrow:
            p.addRoundedRectangle(3.0f, 5.0f, 2.2f, 14.0f, 1.0f);
            p.addPath(strokeOf(polyline({{21.0f, 12.0f}, {10.0f, 12.0f}}), 2.2f));
            p.addTriangle(7.0f, 12.0f, 12.5f, 7.0f, 12.5f, 17.0f);
            break;
        case Glyph::NoteMinus:
            p = noteSign();
            p.addRoundedRectangle(14.5f, 15.5f, 7.5f, 2.2f, 1.0f);
            break;
        case Glyph::NotePlus:
            p = noteSign();
            p.addRoundedRectangle(14.5f, 15.5f, 7.5f, 2.2f, 1.0f);
            // Both bars have their middle at (18.25, 16.6), so moving one means moving the other.
            // Under the default non-zero winding their overlap stays solid.
            p.addRoundedRectangle(17.15f, 12.85f, 2.2f, 7.5f, 1.0f);
            break;
        case Glyph::User:
            p.addEllipse(7.5f, 2.0f, 9.0f, 9.0f);
            p.startNewSubPath(2.5f, 22.0f);
            p.quadraticTo(2.5f, 13.0f, 12.0f, 13.0f);
            p.quadraticTo(21.5f, 13.0f, 21.5f, 22.0f);
            p.closeSubPath();
            break;
        case Glyph::Heart:
            p = heartShape();
            break;
        case Glyph::HeartOutline:
            p = strokeOf(heartShape(), 2.2f);
            break;
        case Glyph::Info:
            // A disc with the sign cut out of it.
            p.setUsingNonZeroWinding(false);
            // With non-zero winding off, a point inside both the disc and the sign is covered
            // twice and stays empty; otherwise the sign would vanish into the disc. The setting
            // belongs to the path, so filling respects it and drawingDocument writes it out as the
            // fill rule.
            p.addEllipse(box.reduced(2.0f));
            p.addEllipse(10.6f, 5.5f, 2.8f, 2.8f);
            p.addRoundedRectangle(10.7f, 10.0f, 2.6f, 8.5f, 1.0f);
            break;
        case Glyph::InfoOutline:
            p.addPath(ring(box.reduced(2.0f), 2.0f));
            p.addEllipse(10.6f, 5.5f, 2.8f, 2.8f);
            p.addRoundedRectangle(10.7f, 10.0f, 2.6f, 8.5f, 1.0f);
            break;
        case Glyph::Disk:
            // The body with its shutter and label cut out.
            p.setUsingNonZeroWinding(false);
            // The body is added to p and not assigned to it, as an assignment would also replace
            // the winding rule just set.
            p.addPath(diskBody());
            p.addRectangle(7.0f, 5.0f, 8.0f, 4.5f);
            p.addRectangle(6.5f, 13.0f, 11.0f, 6.0f);
            break;
        case Glyph::DiskOutline:
            p.addPath(strokeOf(diskBody(), 2.0f));
            p.addRectangle(7.0f, 3.0f, 8.0f, 6.0f);
            p.addRectangle(7.0f, 14.0f, 10.0f, 2.0f);
            break;
        case Glyph::Power:
            p.addPath(arcStroke(box.reduced(4.0f), 0.6f, juce::MathConstants<float>::twoPi - 0.6f, 2.5f));
            p.addRoundedRectangle(10.75f, 2.5f, 2.5f, 10.0f, 1.25f);
            break;
        case Glyph::Loop:
            p.addPath(arcStroke(box.reduced(4.5f), 0.5f, juce::MathConstants<float>::twoPi - 0.3f, 2.2f));
            // The head sits at 0.5 radians, where the arc starts, slightly inside the radius of
            // 7.5. Its angle of 2.1 is about 0.5 plus a quarter turn, the clockwise tangent at
            // that point, so the arrow follows the circle.
            p.addPath(arrowHead({12.0f + 6.8f * std::sin(0.5f), 12.0f - 6.8f * std::cos(0.5f)}, 2.1f, 3.0f));
            break;
        case Glyph::Pendulum:
        {
            juce::Path swing;
            swing.startNewSubPath(4.0f, 12.0f);
            swing.lineTo(20.0f, 12.0f);
            // This assignment replaces the whole path, so it has to come before the arrow heads
            // are added.
            p = strokeOf(swing, 2.0f);
            p.addPath(arrowHead({3.0f, 12.0f}, -juce::MathConstants<float>::halfPi, 3.5f));
            p.addPath(arrowHead({21.0f, 12.0f}, juce::MathConstants<float>::halfPi, 3.5f));
            break;
        }
        case Glyph::Lock:
        {
            p.addRoundedRectangle(5.0f, 11.0f, 14.0f, 10.0f, 2.0f);
            juce::Path shackle;
            // The arc runs from the left end (7.5, 10) over the top to the right end (16.5, 10).
            // The right leg simply continues from there; the left one needs a sub-path of its own,
            // or a line would cross the opening. Both reach y = 11, the top of the body.
            shackle.addCentredArc(12.0f, 10.0f, 4.5f, 5.0f, 0.0f, -juce::MathConstants<float>::halfPi,
                                  juce::MathConstants<float>::halfPi, true);
            shackle.lineTo(16.5f, 11.0f);
            shackle.startNewSubPath(7.5f, 10.0f);
            shackle.lineTo(7.5f, 11.0f);
            p.addPath(strokeOf(shackle, 2.0f));
            break;
        }
        case Glyph::LetterS:
            // The letter is fitted into a 16-unit square inside the box and then scaled with the
            // box like any other motif, which gives it a wider margin than most.
            p = letter(m_letteringFace, 'S', box.reduced(4.0f));
            break;
        case Glyph::LetterM:
            p = letter(m_letteringFace, 'M', box.reduced(4.0f));
            break;
        case Glyph::Copy:
            p.addPath(strokeOf(
                []
                {
                    juce::Path front;
                    front.addRoundedRectangle(8.0f, 8.0f, 11.0f, 13.0f, 1.5f);
                    return front;
                }(),
                2.0f));
            // Only the left and top edges of the rear sheet are drawn, as an open line, so that it
            // seems to lie behind the front one without lines crossing.
            p.addPath(strokeOf(
                []
                {
                    juce::Path back;
                    back.startNewSubPath(5.0f, 17.0f);
                    back.lineTo(5.0f, 4.0f);
                    back.lineTo(15.0f, 4.0f);
                    return back;
                }(),
                2.0f));
            break;
        case Glyph::Paste:
            p.addPath(strokeOf(
                []
                {
                    juce::Path board;
                    board.addRoundedRectangle(5.0f, 5.0f, 14.0f, 16.0f, 1.5f);
                    return board;
                }(),
                2.0f));
            p.addRoundedRectangle(9.0f, 3.0f, 6.0f, 4.0f, 1.0f);
            break;
        case Glyph::Velocity:
            for (int i = 0; i < 4; ++i)
            {
                const auto barHeight = 5.0f + 4.0f * static_cast<float>(i);
                p.addRoundedRectangle(3.5f + 4.6f * static_cast<float>(i), 20.0f - barHeight, 3.2f, barHeight, 1.0f);
            }
            break;
        case Glyph::Fullscreen:
        {
            // Four corner brackets in the 14 x 11 box of the drawing itself.
            juce::Path corners;
            corners.startNewSubPath(1.0f, 4.0f);
            corners.lineTo(1.0f, 1.0f);
            corners.lineTo(4.5f, 1.0f);
            corners.startNewSubPath(9.5f, 1.0f);
            corners.lineTo(13.0f, 1.0f);
            corners.lineTo(13.0f, 4.0f);
            corners.startNewSubPath(13.0f, 7.0f);
            corners.lineTo(13.0f, 10.0f);
            corners.lineTo(9.5f, 10.0f);
            corners.startNewSubPath(4.5f, 10.0f);
            corners.lineTo(1.0f, 10.0f);
            corners.lineTo(1.0f, 7.0f);
            p = strokeOf(corners, 1.6f);
            p.applyTransform(p.getTransformToScaleToFit(area, true));
            return p;
        }
    }
    // Maps the 24-unit box and its blank edges onto area, so a motif keeps its place within the
    // box. The scaling has to precede the translation, or the offset would be scaled too.
    if (!p.isEmpty())
        p.applyTransform(
            juce::AffineTransform::scale(area.getWidth() / box.getWidth(), area.getHeight() / box.getHeight())
                .translated(area.getX(), area.getY()));
    return p;
}

// Uses the largest centred square, less 12 % of its side on each edge, so an oblong image does not
// distort the motif. For 129 x 120 the square is 120 with a margin of 14.4: the motif's box is
// 91.2 wide and starts at (18.9, 14.4).
void ArtworkPainter::paintIcon(juce::Graphics& g, const ImageEntry& entry, juce::Colour colour) const
{
    const auto bounds =
        juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(entry.width), static_cast<float>(entry.height));
    const auto side = std::min(bounds.getWidth(), bounds.getHeight());
    const auto area = bounds.withSizeKeepingCentre(side, side).reduced(side * 0.12f);
    g.setColour(colour);
    g.fillPath(glyphPath(entry.glyph, area));
}

// The knob is at the top when on and at the bottom when off. In a 64 x 100 image the track is 32 x
// 80 at (16, 10) and the knob 24 across with a gap of 4 at the sides; its upper edge lies at y =
// 14 when on and at 62 when off.
void ArtworkPainter::paintSwitch(juce::Graphics& g, juce::Rectangle<float> area, bool on, bool hover) const
{
    const auto track = area.withSizeKeepingCentre(area.getWidth() * 0.5f, area.getHeight() * 0.8f);
    auto trackColour = on ? Palette::ACCENT_GREEN : Palette::LIGHT_SILVER;
    if (hover)
        trackColour = trackColour.brighter(on ? 0.35f : -0.1f);
    g.setColour(trackColour);
    g.fillRoundedRectangle(track, track.getWidth() / 2.0f);
    const auto knobSide = track.getWidth() - 8.0f;
    const auto knobY = on ? track.getY() + 4.0f : track.getBottom() - 4.0f - knobSide;
    g.setColour(Palette::WHITE);
    g.fillEllipse(track.getX() + 4.0f, knobY, knobSide, knobSide);
}

void ArtworkPainter::paintBackdrop(juce::Graphics& g, juce::Rectangle<float> area, bool visualiser) const
{
    g.setColour(k_backdrop);
    g.fillRect(area);
    // The surround outside the central circle, as the animation draws it.
    const auto centre = area.getCentre();
    // At a height of 1600 the clear circle has a radius of 560 and the surround reaches full
    // strength at 2.4 times that, 1344 from the centre. The left and right edges of a 2448-wide
    // canvas, at 1224, therefore get about 85 % of it.
    const auto radius = area.getHeight() * 0.35f;
    juce::ColourGradient surround(k_surround.withAlpha(0.0f), centre, k_surround,
                                  centre.translated(radius * 2.4f, 0.0f), true);
    // Without this stop at 1 / 2.4 = 0.42 the colour would begin to build up at the centre. The
    // clear stops use the surround's own colour at alpha 0, so only the opacity changes along the
    // fade.
    surround.addColour(radius / (radius * 2.4f), k_surround.withAlpha(0.0f));
    g.setGradientFill(surround);
    g.fillRect(area);
    if (!visualiser)
        return;
    // A still field of pucks in the animation's five kinds.
    const juce::Colour tops[] = {fromFloats(0.275f, 0.373f, 0.416f), fromFloats(0.675f, 0.298f, 0.271f),
                                 fromFloats(0.369f, 0.416f, 0.333f), fromFloats(0.765f, 0.404f, 0.247f),
                                 fromFloats(0.349f, 0.325f, 0.294f)};
    // The fixed seed repeats the same field on each run. Every puck draws its size, its x and then
    // its colour from one sequence, so an extra or reordered draw changes all the pucks after it.
    juce::Random random(0x9ac5);
    for (int row = 0; row < 4; ++row)
    {
        for (int i = 0; i < 6; ++i)
        {
            const auto side = area.getHeight() * (0.05f + 0.04f * random.nextFloat());
            const auto x =
                area.getX() + area.getWidth() * (0.08f + 0.15f * static_cast<float>(i) + 0.05f * random.nextFloat());
            const auto y = area.getY() + area.getHeight() * (0.12f + 0.22f * static_cast<float>(row));
            // The 5 has to match the number of colours in tops: a larger bound could read past the
            // array, a smaller one would leave colours out.
            g.setColour(tops[random.nextInt(5)].withAlpha(0.35f));
            g.fillEllipse(x, y, side * 1.6f, side);
        }
    }
}

// A motif takes precedence over text and is kept to a centred square, while text may use the full
// width of area. No margin is added, unlike in paintIcon, so the caller passes an area that is
// already inset. With neither motif nor text nothing is drawn.
void ArtworkPainter::paintLettering(juce::Graphics& g, const ImageEntry& entry, juce::Rectangle<float> area,
                                    juce::Colour colour) const
{
    g.setColour(colour);
    if (entry.glyph != Glyph::None)
    {
        const auto side = std::min(area.getWidth(), area.getHeight());
        g.fillPath(glyphPath(entry.glyph, area.withSizeKeepingCentre(side, side)));
    }
    else if (entry.lettering != nullptr)
    {
        // fromUTF8 is needed for captions with bytes beyond ASCII, as in the key 51 rows.
        g.fillPath(lettering(m_letteringFace, juce::String::fromUTF8(entry.lettering), area));
    }
}

// Draws one row at its exact pixel size. Apart from the two canvas backgrounds the image starts
// transparent, and what a role leaves unpainted stays so.
juce::Image ArtworkPainter::paint(const ImageEntry& entry) const
{
    // The canvas backgrounds are opaque: no alpha channel keeps their files small.
    const auto opaque = entry.role == Role::Backdrop || entry.role == Role::BackdropVisualiser;
    // The true clears the memory before drawing, which the partly painted roles depend on, and the
    // software type keeps the pixels in ordinary memory, where paintGrain can write them.
    juce::Image image(opaque ? juce::Image::RGB : juce::Image::ARGB, entry.width, entry.height, true,
                      juce::SoftwareImageType());
    juce::Graphics g(image);
    const auto bounds = image.getBounds().toFloat();
    switch (entry.role)
    {
        case Role::Backdrop:
        case Role::BackdropVisualiser:
            paintBackdrop(g, bounds, entry.role == Role::BackdropVisualiser);
            break;
        case Role::EditBackdrop:
        case Role::EditBackdropFullscreen:
        {
            // The section's inner area at twice its size, with rules between the three rows.
            const auto inner =
                juce::Rectangle<float>(16.0f, 2.0f, bounds.getWidth() - 32.0f, bounds.getHeight() - 96.0f);
            // The shadow goes down before the panel, whose opaque fill then hides the layers
            // inside it; the other way round they would darken the panel.
            layeredShadow(g, inner, 16.0f, 12.0f, 4);
            g.setColour(Palette::OFF_WHITE);
            g.fillRoundedRectangle(inner, 16.0f);
            // The rules are centred on y = 466 and 930, measured from the panel's top at y = 2. In
            // the 1386-high image the panel is 1290 high, which makes rows of 464, 464 and 362.
            // The fullscreen variant is one undivided panel.
            if (entry.role == Role::EditBackdrop)
            {
                g.setColour(Palette::LIGHT_GREY);
                for (const auto y : {inner.getY() + 464.0f, inner.getY() + 928.0f})
                    g.fillRect(inner.getX() + 24.0f, y - 1.0f, inner.getWidth() - 48.0f, 2.0f);
            }
            break;
        }
        case Role::Logo:
            paintLettering(g, entry, bounds.reduced(bounds.getHeight() * 0.12f), Palette::DARK_SLATE);
            break;
        case Role::TextToggleOn:
        case Role::TextToggleOff:
        {
            const auto pill = bounds.reduced(2.0f);
            if (entry.role == Role::TextToggleOn)
            {
                g.setColour(Palette::DARK_SLATE.withAlpha(0.85f));
                g.fillRoundedRectangle(pill, 8.0f);
            }
            // A 164 x 64 toggle has a pill of 160 x 60 and a text area of 96 x 24. The off state
            // uses the same area without the pill, so the word stays in place when the state
            // changes.
            paintLettering(g, entry, pill.reduced(pill.getWidth() * 0.2f, pill.getHeight() * 0.3f),
                           entry.role == Role::TextToggleOn ? Palette::WHITE : Palette::MID_GREY);
            break;
        }
        case Role::Plate:
        {
            panelOnShadow(g, bounds.reduced(std::min(bounds.getWidth(), bounds.getHeight()) * 0.12f), 6.0f,
                          juce::DropShadow(juce::Colours::black.withAlpha(0.18f), 8, {0, 2}), Palette::WHITE);
            break;
        }
        // An image of 770 x 434 stands for a pop-up of 385 x 217, whose panel of 359 x 169 becomes
        // 718 x 338 here. That leaves 30 pixels at the right and 90 below for the shadow, which
        // falls downwards.
        case Role::PopupBackground:
        {
            // The shadow around the pop-up's panel, which lies at (11, 3, w - 26, h - 48) of the
            // half-size pop-up; the panel itself is filled too.
            panelOnShadow(g, {22.0f, 6.0f, bounds.getWidth() - 52.0f, bounds.getHeight() - 96.0f}, 16.0f,
                          juce::DropShadow(juce::Colours::black.withAlpha(0.25f), 16, {0, 10}), Palette::OFF_WHITE);
            break;
        }
        case Role::DarkBar:
            g.setColour(Palette::DARK_SLATE.withAlpha(0.9f));
            g.fillRoundedRectangle(bounds.reduced(2.0f), 16.0f);
            break;
        case Role::EdgeLine:
        {
            juce::ColourGradient line(juce::Colours::black.withAlpha(0.0f), 0.0f, 0.0f,
                                      juce::Colours::black.withAlpha(0.0f), 0.0f, bounds.getHeight(), false);
            line.addColour(0.5, juce::Colours::black.withAlpha(0.1f));
            g.setGradientFill(line);
            g.fillRect(bounds);
            break;
        }
        case Role::IconBright:
            paintIcon(g, entry, Palette::ACCENT_GREEN.interpolatedWith(Palette::WHITE, 0.3f));
            break;
        case Role::CaptionPale:
        case Role::CaptionStrong:
        case Role::CaptionGrey:
        case Role::CaptionWhite:
        {
            const auto colour = entry.role == Role::CaptionPale
                                    ? Palette::ACCENT_GREEN.interpolatedWith(Palette::WHITE, 0.55f)
                                : entry.role == Role::CaptionStrong ? Palette::ACCENT_GREEN
                                : entry.role == Role::CaptionGrey   ? Palette::DARK_SLATE
                                                                    : Palette::WHITE;
            // A 104 x 90 caption gets an area of 62.4 x 36. The area depends on the size alone, so
            // the plain and strong versions of a caption coincide and differ only in colour.
            paintLettering(g, entry, bounds.withSizeKeepingCentre(bounds.getWidth() * 0.6f, bounds.getHeight() * 0.4f),
                           colour);
            break;
        }
        case Role::KeyShadow:
        {
            auto shape = Velmo::UI::Style::KeyShapes::whiteKey();
            // The false lets the key outline stretch freely to fill the inset area, 96 x 94 in a
            // 128 x 122 image. Only its shadow is drawn and no key face.
            shape.applyTransform(shape.getTransformToScaleToFit(bounds.reduced(16.0f, 14.0f), false));
            juce::DropShadow(juce::Colours::black.withAlpha(0.3f), 12, {0, 4}).drawForPath(g, shape);
            break;
        }
        case Role::KnobFace:
        case Role::KnobFaceAlternate:
        {
            const auto face = bounds.reduced(3.0f);
            juce::DropShadow(juce::Colours::black.withAlpha(0.18f), 4, {0, 1})
                .drawForPath(g,
                             [&]
                             {
                                 juce::Path disc;
                                 disc.addEllipse(face);
                                 return disc;
                             }());
            g.setColour(entry.role == Role::KnobFace ? Palette::OFF_WHITE : Palette::ACCENT_GREEN);
            g.fillEllipse(face);
            g.setColour(entry.role == Role::KnobFace ? Palette::LIGHT_SILVER : Palette::DARK_SLATE);
            // The line is centred on the ellipse it follows, so moving that in by half a pixel
            // keeps the 1-pixel rim inside the disc.
            g.drawEllipse(face.reduced(0.5f), 1.0f);
            break;
        }
        case Role::KnobPointer:
        case Role::KnobPointerThin:
            g.setColour(entry.role == Role::KnobPointer ? Palette::ACCENT_GREEN : Palette::DARK_SLATE);
            g.fillRoundedRectangle(bounds.withTrimmedBottom(bounds.getHeight() * 0.45f), 1.0f);
            break;
        case Role::Thumb:
        {
            // The body shape, 24 x 98 in a 36 x 122 image, is used only to cast the shadow and is
            // not filled, in contrast to panelOnShadow.
            const auto body = bounds.withSizeKeepingCentre(bounds.getWidth() - 12.0f, bounds.getHeight() - 24.0f);
            juce::Path shape;
            shape.addRoundedRectangle(body, body.getWidth() / 2.0f);
            juce::DropShadow(juce::Colours::black.withAlpha(0.22f), 8, {0, 3}).drawForPath(g, shape);
            break;
        }
        case Role::Card:
            panelOnShadow(g, bounds.reduced(24.0f), 16.0f,
                          juce::DropShadow(juce::Colours::black.withAlpha(0.2f), 20, {0, 4}), Palette::WHITE);
            break;
        case Role::Shadow:
        {
            // The inset also sets the blur, so the two grow together: a smaller side of 76 gives
            // 12.16, cut to a radius of 12. The pill of 220 x 76 gets the same softness as the 76
            // x 76 square.
            const auto inset = std::min(bounds.getWidth(), bounds.getHeight()) * 0.16f;
            juce::Path shape;
            shape.addRoundedRectangle(bounds.reduced(inset), 6.0f);
            juce::DropShadow(juce::Colours::black.withAlpha(0.25f), static_cast<int>(inset), {0, 2})
                .drawForPath(g, shape);
            break;
        }
        case Role::KnobShadow:
        {
            // The knob draws this over its whole height: the shadow sits under the face, in the
            // image's upper part, so that none of it falls on the caption below.
            const auto width = bounds.getWidth();
            // In the 100 x 146 image the radius is 28, the centre lies at y = 39 and the blur is
            // 12. With the offset of 2 the shadow runs from about y = 1 to 81, which leaves the
            // rest of the height clear.
            const auto radius = width * 0.28f;
            juce::Path face;
            face.addEllipse(juce::Rectangle<float>(2.0f * radius, 2.0f * radius)
                                .withCentre({bounds.getCentreX(), bounds.getY() + width * 0.39f}));
            juce::DropShadow(juce::Colours::black.withAlpha(0.3f), static_cast<int>(width * 0.12f), {0, 2})
                .drawForPath(g, face);
            break;
        }
        case Role::Icon:
            paintIcon(g, entry, Palette::ACCENT_GREEN);
            break;
        case Role::IconOff:
            paintIcon(g, entry, Palette::MID_GREY);
            break;
        case Role::IconDark:
            paintIcon(g, entry, Palette::DARK_SLATE);
            break;
        case Role::NoiseTexture:
            // The grain sets each pixel's alpha itself, so it writes to the image directly and not
            // through g; it needs the ARGB format chosen above.
            paintGrain(image);
            break;
        case Role::SwitchOff:
        case Role::SwitchOffHover:
        case Role::SwitchOn:
        case Role::SwitchOnHover:
            paintSwitch(g, bounds, entry.role == Role::SwitchOn || entry.role == Role::SwitchOnHover,
                        entry.role == Role::SwitchOffHover || entry.role == Role::SwitchOnHover);
            break;
    }
    return image;
}

// Writes each path element as an absolute SVG command, so the numbers are the path's own
// coordinates and the path must already be scaled to the view box. A line from (7, 4) to (19, 12)
// becomes "M7 4 L19 12". The winding rule is not part of the text and has to be given separately.
juce::String ArtworkPainter::toSvgPathData(const juce::Path& path)
{
    juce::String data;
    // Three decimals are written first, so there is always a point at which the zero trimming
    // stops: 12.500 becomes 12.5, and 10.000 becomes "10." and then 10. Trimming zeros from a
    // number without a point would turn 10 into 1.
    const auto number = [](float value)
    { return juce::String(value, 3).trimCharactersAtEnd("0").trimCharactersAtEnd("."); };
    const auto point = [&](float x, float y) { return number(x) + " " + number(y) + " "; };
    for (juce::Path::Iterator it(path); it.next();)
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
                data << "M" << point(it.x1, it.y1);
                break;
            case juce::Path::Iterator::lineTo:
                data << "L" << point(it.x1, it.y1);
                break;
            case juce::Path::Iterator::quadraticTo:
                data << "Q" << point(it.x1, it.y1) << point(it.x2, it.y2);
                break;
            case juce::Path::Iterator::cubicTo:
                data << "C" << point(it.x1, it.y1) << point(it.x2, it.y2) << point(it.x3, it.y3);
                break;
            case juce::Path::Iterator::closePath:
                data << "Z ";
                break;
        }
    }
    return data.trimEnd();
}

// Builds a whole SVG file around one path, so the motif has a single colour and any hole in it has
// to come from the path itself. The height and width serve as both the nominal size and the view
// box, which makes one unit one pixel at that size.
juce::String ArtworkPainter::drawingDocument(const DrawingEntry& entry) const
{
    const auto area =
        juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(entry.width), static_cast<float>(entry.height));
    const auto width = juce::String(entry.width);
    const auto height = juce::String(entry.height);
    // The motif fills its view box, keeping its proportions.
    auto path = glyphPath(entry.glyph, {0.0f, 0.0f, 24.0f, 24.0f});
    // This fits the ink and not the 24-unit box, so the blank edges that paintIcon keeps are
    // dropped. The disk spans 18 units and is scaled by 14 / 18 = 0.78 to fill its 14 x 14 view
    // box.
    path.applyTransform(path.getTransformToScaleToFit(area, true));
    // Info and Disk rely on the even-odd rule for their cut-outs; with a fixed "nonzero" a viewer
    // could fill those in.
    const auto* fillRule = path.isUsingNonZeroWinding() ? "nonzero" : "evenodd";
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height +
           "\" viewBox=\"0 0 " + width + " " + height + "\">\n  <path fill=\"#FFFFFF\" fill-rule=\"" + fillRule +
           "\" d=\"" + toSvgPathData(path) + "\"/>\n</svg>\n";
}
} // namespace Velmo::Artwork
