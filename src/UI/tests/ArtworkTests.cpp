// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArtworkManifest.h"
#include "UI/Rendering/PngDecoder.h"
#include "UI/Style/Artwork.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>

namespace
{
namespace Manifest = Velmo::Artwork;
namespace Artwork = Velmo::UI::Style::Artwork;
using Velmo::UI::Style::Face;

// True when some pixel differs from the first one: neither empty nor one flat colour.
bool hasContent(const juce::Image& image)
{
    // Reading pixel (0, 0) needs an image with at least one pixel, so a caller must have seen
    // isValid() hold first.
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    const auto first = pixels.getPixelColour(0, 0);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            if (pixels.getPixelColour(x, y) != first)
                return true;
    return false;
}

// The manifest is the expected list and the embedded files are checked against it, so an image the
// manifest lacks goes unnoticed here; the count in EveryResourceNameIsUnique catches that one.
TEST(Artwork, EveryImageEmbeddedAtItsSizeAndNotBlank)
{
    for (const auto& entry : Manifest::images())
    {
        const auto image = Artwork::getImage(entry.resourceName);
        // An ASSERT, as the lines below look up the file and read pixels; a wrong size or a blank
        // image only marks the test failed and the loop goes on to the next entry.
        ASSERT_TRUE(image.isValid()) << entry.resourceName;
        EXPECT_EQ(image.getWidth(), entry.width) << entry.resourceName;
        EXPECT_EQ(image.getHeight(), entry.height) << entry.resourceName;
        EXPECT_EQ(Manifest::fileNameOf(entry.resourceName), Artwork::find(entry.resourceName)->fileName);
        EXPECT_TRUE(hasContent(image)) << entry.resourceName << " is blank";
    }
}

TEST(Artwork, EveryKeyHasBothCaptionsAtItsSize)
{
    const auto isBlack = [](int note) { return juce::MidiMessage::isMidiNoteBlack(note); };
    // Two octaves of 12 notes with two captions each make 48 images: 20 for the ten black keys and
    // 28 for the fourteen white ones.
    for (int note = 48; note <= 71; ++note)
    {
        for (const auto strong : {false, true})
        {
            const auto name = Artwork::keyCaptionName(note, strong);
            const auto image = Artwork::getImage(name);
            ASSERT_TRUE(image.isValid()) << name;
            // An image's bounds start at (0, 0), so comparing the rectangles compares width and
            // height alone.
            EXPECT_EQ(image.getBounds(), isBlack(note) ? juce::Rectangle<int>(88, 76) : juce::Rectangle<int>(104, 90))
                << name;
        }
    }
    // Note 72 is the first past the captioned range: whatever name comes back for it must find no
    // image.
    EXPECT_FALSE(Artwork::getImage(Artwork::keyCaptionName(72, false)).isValid());
    EXPECT_EQ(Artwork::getImage("key_shadow_png").getBounds(), juce::Rectangle<int>(128, 122));
}

// The effect panel's expand arrow turns when the panel expands: its two images differ in shape,
// not only in colour.
TEST(Artwork, TheExpandArrowTurnsWhenThePanelExpands)
{
    const auto collapsed = Artwork::getImage("icon_expand_off_png");
    const auto expanded = Artwork::getImage("icon_expand_on_png");
    // The loop below indexes both images by the width and height of the first, so it may only run
    // once the sizes are known to agree.
    ASSERT_EQ(collapsed.getBounds(), expanded.getBounds());
    const juce::Image::BitmapData a(collapsed, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b(expanded, juce::Image::BitmapData::readOnly);
    // Only alpha is compared, because a recoloured copy of the same arrow keeps its alpha and
    // would count no pixel at all. A pixel counts when it goes from nearly clear to nearly solid:
    // 0 against 255 does, while 100 against 200 at a softened edge does not.
    int differing = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (std::abs(static_cast<int>(a.getPixelColour(x, y).getAlpha()) -
                         static_cast<int>(b.getPixelColour(x, y).getAlpha())) > 128)
                ++differing;
    EXPECT_GT(differing, 100) << "the same arrow in another colour";
}

TEST(Artwork, EveryResourceNameIsUnique)
{
    // insert() returns false in second when the name is already in the set, so each repeated name
    // is reported by itself.
    std::set<std::string> names;
    for (const auto& file : Artwork::allFiles())
        EXPECT_TRUE(names.insert(file.name).second) << file.name;
    // Only the numbers are compared. A file embedded but listed nowhere makes the left side
    // larger, and a listed file that was not embedded makes it smaller; a new kind of file in the
    // manifest has to join this sum.
    EXPECT_EQ(names.size(), Manifest::images().size() + Manifest::drawings().size() + Manifest::fonts().size() +
                                Manifest::shaders().size());
}

TEST(Artwork, EveryDrawingIsOneWhitePathThatRecolours)
{
    for (const auto& entry : Manifest::drawings())
    {
        auto drawing = Artwork::getDrawing(entry.resourceName);
        ASSERT_NE(drawing, nullptr) << entry.resourceName;
        // The document's own size, and a single path in it.
        const auto* document = dynamic_cast<const juce::DrawableComposite*>(drawing.get());
        ASSERT_NE(document, nullptr) << entry.resourceName;
        // Whole numbers of this size are exact in a float, so plain equality needs no tolerance.
        EXPECT_EQ(document->getContentArea().getWidth(), static_cast<float>(entry.width)) << entry.resourceName;
        EXPECT_EQ(document->getContentArea().getHeight(), static_cast<float>(entry.height)) << entry.resourceName;
        int paths = 0;
        // A std::function rather than auto, since the lambda calls itself. It visits the root and
        // then every child at every depth, so a path nested in groups is counted too.
        std::function<void(const juce::Component&)> countPaths = [&](const juce::Component& c)
        {
            paths += dynamic_cast<const juce::DrawablePath*>(&c) != nullptr ? 1 : 0;
            for (const auto* child : c.getChildren())
                countPaths(*child);
        };
        countPaths(*drawing);
        EXPECT_EQ(paths, 1) << entry.resourceName;

        // Draws at four times the size, so that even a thin path covers some pixels fully. The
        // image starts cleared, which is what lets an alpha above 0 mean that the path touched the
        // pixel.
        const auto render = [&](const juce::Drawable& d)
        {
            juce::Image image(juce::Image::ARGB, entry.width * 4, entry.height * 4, true, juce::SoftwareImageType());
            juce::Graphics g(image);
            d.drawWithin(g, image.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
            return image;
        };
        const auto white = render(*drawing);
        // Counted so that a drawing that renders nothing fails: the colour check in the loop would
        // pass with no pixel to look at.
        int covered = 0;
        for (int y = 0; y < white.getHeight(); ++y)
        {
            for (int x = 0; x < white.getWidth(); ++x)
            {
                // Partly covered edge pixels can be checked as well. An ARGB image stores colours
                // multiplied by alpha, and white survives that exactly: at alpha 128 each channel
                // is stored as 128 and reads back as 128 * 255 / 128 = 255.
                if (const auto pixel = white.getPixelAt(x, y); pixel.getAlpha() > 0)
                {
                    ++covered;
                    ASSERT_EQ(pixel.withAlpha(1.0f), juce::Colours::white) << entry.resourceName;
                }
            }
        }
        EXPECT_GT(covered, 0) << entry.resourceName;

        // A copy is recoloured and the original stays white. replaceColour() matches the exact
        // colour and returns false when it found none, so a path in an off-white would fail here.
        auto recoloured = drawing->createCopy();
        EXPECT_TRUE(recoloured->replaceColour(juce::Colours::white, Velmo::UI::Style::Palette::ACCENT_GREEN));
        const auto green = render(*recoloured);
        for (int y = 0; y < green.getHeight(); ++y)
        {
            for (int x = 0; x < green.getWidth(); ++x)
            {
                // Only solid pixels are compared, unlike in the white pass: other colours lose
                // precision at low alpha. A channel of 100 at alpha 10 is stored as about 4 and
                // reads back as 102.
                if (const auto pixel = green.getPixelAt(x, y); pixel.getAlpha() == 255)
                {
                    ASSERT_EQ(pixel, Velmo::UI::Style::Palette::ACCENT_GREEN) << entry.resourceName;
                }
            }
        }
    }
}

// The background's grain: white or black texels at most 11 / 255 opaque (drawn at 0.7 it moves no
// channel by more than 8 levels), as many lighter as darker, and no seam where the tiles meet.
TEST(Artwork, TheNoiseTextureIsAFaintGrainThatTiles)
{
    const auto* file = Artwork::find("noise_texture_png");
    ASSERT_NE(file, nullptr);
    const auto grain = Velmo::UI::Rendering::decodePng(file->data(), static_cast<int>(file->size()), false);
    ASSERT_TRUE(grain.isValid());
    // The texel arithmetic below steps four bytes at a time and takes the fourth as alpha, so any
    // other channel count would read the wrong bytes.
    ASSERT_EQ(grain.channels, 4);
    // Rows follow one another without padding, four bytes a texel: (3, 0) starts at byte 12, and
    // (0, 1) at byte 4 * width.
    const auto texel = [&](int x, int y) { return grain.pixels.get() + (y * grain.width + x) * 4; };
    // Lighter texels count up, darker ones down.
    const auto signedAt = [&](int x, int y)
    {
        const auto* p = texel(x, y);
        // White at alpha 9 gives 9 and black at alpha 9 gives -9, so the step between two such
        // neighbours is 18. A clear texel gives 0 whatever its colour.
        return p[0] == 255 ? p[3] : -p[3];
    };
    int lighter = 0;
    int darker = 0;
    int most = 0;
    for (int y = 0; y < grain.height; ++y)
    {
        for (int x = 0; x < grain.width; ++x)
        {
            const auto* p = texel(x, y);
            most = std::max(most, static_cast<int>(p[3]));
            // A clear texel shows no colour, so it counts for neither side and its colour bytes
            // are not checked.
            if (p[3] == 0)
                continue;
            ASSERT_TRUE((p[0] == 255 && p[1] == 255 && p[2] == 255) || (p[0] == 0 && p[1] == 0 && p[2] == 0))
                << x << ", " << y;
            ++(p[0] == 255 ? lighter : darker);
        }
    }
    EXPECT_LE(most, 11);
    // Each kind must fill more than a quarter of the texture, so together they cover more than
    // half of it.
    EXPECT_GT(lighter, grain.width * grain.height / 4);
    EXPECT_GT(darker, grain.width * grain.height / 4);

    // The mean jump between two lines of texels: columns x0 and x1 compared row by row when across
    // is true, else rows y0 and y1 compared column by column; the other pair of arguments is
    // ignored. The index runs to the width in both cases, so the texture has to be square.
    const auto meanStep = [&](int x0, int y0, int x1, int y1, bool across)
    {
        double sum = 0.0;
        for (int i = 0; i < grain.width; ++i)
            sum += across ? std::abs(signedAt(x0, i) - signedAt(x1, i)) : std::abs(signedAt(i, y0) - signedAt(i, y1));
        return sum / grain.width;
    };
    const auto last = grain.width - 1;
    EXPECT_LT(meanStep(last, 0, 0, 0, true), 1.5 * meanStep(127, 0, 128, 0, true))
        << "a seam where tiles meet sideways";
    EXPECT_LT(meanStep(0, last, 0, 0, false), 1.5 * meanStep(0, 127, 0, 128, false)) << "a seam where tiles meet";
}

TEST(Artwork, EveryFontEmbeddedWithOutlinesForWhatTheWidgetsDraw)
{
    // No space among the characters: a space has no outline and would fail the check below.
    const juce::String text = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%+-/:.,#()";
    const struct
    {
        Face face;
        juce::String characters;
    } cases[] = {
        {Face::NexaRegular, text},
        {Face::NexaHeavy, text},
        {Face::NexaExtraBold, text},
        {Face::InterRegular, text},
        {Face::InterMedium, text},
        {Face::InterSemiBold, text},
        {Face::RubikMedium, text},
        {Face::FontAwesomeSolid, Velmo::UI::Style::k_iconPlus + Velmo::UI::Style::k_iconMinus},
    };
    // A font added to the manifest without a case above fails here instead of going untested.
    ASSERT_EQ(std::size(cases), Manifest::fonts().size());
    for (const auto& c : cases)
    {
        const auto* name = Velmo::UI::Style::resourceNameOf(c.face);
        ASSERT_NE(Artwork::find(name), nullptr) << name;
        const auto typeface = Velmo::UI::Style::getTypeface(c.face);
        ASSERT_NE(typeface, nullptr) << name;
        // The first typeface is still held while the second is asked for, so equal pointers mean
        // one shared object and not a freed address used again.
        EXPECT_EQ(typeface.get(), Velmo::UI::Style::getTypeface(c.face).get()) << "made once";
        const juce::Font font(typeface);
        for (const auto character : c.characters)
        {
            // One arrangement for each character: laid out together, the outlines of the others
            // would hide a missing one.
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText(font, juce::String::charToString(character), 0.0f, 0.0f);
            juce::Path outline;
            glyphs.createPath(outline);
            EXPECT_FALSE(outline.isEmpty())
                << name << " has no outline for U+" << juce::String::toHexString(static_cast<int>(character));
        }
    }
}

TEST(Artwork, FontsScreenshot)
{
    const juce::String sample = "Velmo 0123 Attack : Release -6.0 dB";
    // Eight rows of 36 with a margin of 10 above and below: seven text faces, then the icons at y
    // = 10 + 7 * 36 = 262.
    juce::Image image(juce::Image::ARGB, 640, 8 * 36 + 20, true);
    {
        // The inner block ends the Graphics before the image is saved, so that all drawing has
        // reached the image by then. The sheets below do the same.
        juce::Graphics g(image);
        g.fillAll(juce::Colours::white);
        int y = 10;
        for (const auto face : {Face::NexaRegular, Face::NexaHeavy, Face::NexaExtraBold, Face::InterRegular,
                                Face::InterMedium, Face::InterSemiBold, Face::RubikMedium})
        {
            g.setColour(Velmo::UI::Style::Palette::DARK_SLATE);
            g.setFont(Velmo::UI::Style::getFont(face, 18.0f));
            g.drawText(juce::String(Velmo::UI::Style::resourceNameOf(face)) + "  " + sample, 10, y, 620, 30,
                       juce::Justification::centredLeft);
            y += 36;
        }
        g.setFont(Velmo::UI::Style::getFont(Face::FontAwesomeSolid, 18.0f));
        g.drawText(Velmo::UI::Style::k_iconPlus + " " + Velmo::UI::Style::k_iconMinus, 10, y, 620, 30,
                   juce::Justification::centredLeft);
    }
    UiTesting::saveImage(image, "fonts");
}

TEST(Artwork, PaletteScreenshot)
{
    namespace Palette = Velmo::UI::Style::Palette;
    const juce::Colour colours[] = {
        Palette::ACCENT_GREEN, Palette::OFF_WHITE,  Palette::DARK_SLATE,  Palette::MID_GREY,
        Palette::LIGHT_GREY,   Palette::PALE_GREY,  Palette::SILVER,      Palette::LIGHT_SILVER,
        Palette::WHITE,        Palette::STEEL_BLUE, Palette::TRANSPARENT, Palette::GREY_C7,
        Palette::GREY_CD,      Palette::METER_RED,  Palette::SHADOW,      Palette::DARK_SLATE_TINT};
    juce::Image image(juce::Image::ARGB, 8 * 60, 2 * 60, true);
    {
        juce::Graphics g(image);
        // The check shows through any colour that is not opaque, which a plain background would
        // pass off as a solid one.
        g.fillCheckerBoard(image.getBounds().toFloat(), 10.0f, 10.0f, juce::Colours::white, juce::Colours::lightgrey);
        // The 16 is the length of the list above and fills the 8 x 2 cells exactly; another colour
        // needs this limit and the image's height changed too. Index 10 falls in column 2 of row
        // 1, its square at (124, 64).
        for (int i = 0; i < 16; ++i)
        {
            g.setColour(colours[i]);
            g.fillRect((i % 8) * 60 + 4, (i / 8) * 60 + 4, 52, 52);
        }
    }
    UiTesting::saveImage(image, "palette");
}

// Every image scaled into a cell with its name, on a grey check that shows white and dark artwork
// alike.
TEST(Artwork, ImagesSheetScreenshot)
{
    constexpr int k_columns = 8;
    constexpr int k_cellWidth = 180;
    constexpr int k_cellHeight = 150;
    const auto entries = Manifest::images();
    // Division rounded up, so that a last row that is only partly filled still gets its height: 8
    // images take one row, 9 take two.
    const auto rows = (static_cast<int>(entries.size()) + k_columns - 1) / k_columns;
    juce::Image sheet(juce::Image::ARGB, k_columns * k_cellWidth, rows * k_cellHeight, true);
    {
        juce::Graphics g(sheet);
        g.fillCheckerBoard(sheet.getBounds().toFloat(), 12.0f, 12.0f, juce::Colour(0xFF9A9A9A),
                           juce::Colour(0xFFB5B5B5));
        g.setFont(11.0f);
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            const auto cell =
                juce::Rectangle<int>(static_cast<int>(i % k_columns) * k_cellWidth,
                                     static_cast<int>(i / k_columns) * k_cellHeight, k_cellWidth, k_cellHeight)
                    .reduced(5);
            const auto image = Artwork::getImage(entries[i].resourceName);
            // The cell is 170 x 140 after its margin, which leaves 170 x 110 for the picture and
            // the strip below for the caption. An image of 104 x 90 keeps its size; one of 128 x
            // 122 is too tall and shrinks to about 115 x 110.
            const auto area = cell.withTrimmedBottom(30);
            // Small images at their own size, large ones shrunk to the cell.
            const auto placement = image.getWidth() <= area.getWidth() && image.getHeight() <= area.getHeight()
                                       ? juce::RectanglePlacement::centred | juce::RectanglePlacement::doNotResize
                                       : juce::RectanglePlacement::centred;
            g.drawImageWithin(image, area.getX(), area.getY(), area.getWidth(), area.getHeight(), placement);
            g.setColour(juce::Colours::black);
            g.drawFittedText(juce::String(entries[i].resourceName) + "\n" + juce::String(entries[i].width) + " x " +
                                 juce::String(entries[i].height),
                             cell.withTop(cell.getBottom() - 28), juce::Justification::centred, 2, 0.7f);
        }
    }
    UiTesting::saveImage(sheet, "artwork-sheet");
}

// Every drawing white on the darkest palette colour and recoloured on white, six times its size.
TEST(Artwork, DrawingsSheetScreenshot)
{
    constexpr int k_cell = 140;
    const auto entries = Manifest::drawings();
    // One column for each drawing and three bands down: the dark row, the white row and 30 pixels
    // for the names.
    juce::Image sheet(juce::Image::ARGB, static_cast<int>(entries.size()) * k_cell, 2 * k_cell + 30, true);
    {
        juce::Graphics g(sheet);
        g.fillAll(juce::Colours::white);
        g.setColour(Velmo::UI::Style::Palette::DARK_SLATE);
        g.fillRect(0, 0, sheet.getWidth(), k_cell);
        g.setFont(11.0f);
        for (std::size_t i = 0; i < entries.size(); ++i)
        {
            const auto x = static_cast<float>(i) * k_cell;
            // At six times its size a drawing of up to 23 units, 138 pixels, stays within its cell
            // of 140; a larger one would run into its neighbours.
            const auto size = juce::Rectangle<float>(static_cast<float>(entries[i].width) * 6.0f,
                                                     static_cast<float>(entries[i].height) * 6.0f);
            auto drawing = Artwork::getDrawing(entries[i].resourceName);
            drawing->drawWithin(g, size.withCentre({x + k_cell / 2.0f, k_cell / 2.0f}),
                                juce::RectanglePlacement::centred, 1.0f);
            // Changes this drawing in place, so the white one has to be drawn before it.
            drawing->replaceColour(juce::Colours::white, Velmo::UI::Style::Palette::ACCENT_GREEN);
            drawing->drawWithin(g, size.withCentre({x + k_cell / 2.0f, k_cell * 1.5f}),
                                juce::RectanglePlacement::centred, 1.0f);
            // Set again on each pass, as the band's dark slate is still the current colour when
            // the first name is due.
            g.setColour(juce::Colours::black);
            g.drawFittedText(entries[i].resourceName, static_cast<int>(x), 2 * k_cell, k_cell, 30,
                             juce::Justification::centred, 2, 0.7f);
        }
    }
    UiTesting::saveImage(sheet, "drawings-sheet");
}
} // namespace
