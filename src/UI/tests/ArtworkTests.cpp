// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArtworkManifest.h"
#include "UI/Style/Artwork.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
namespace Manifest = Velmo::Artwork;
namespace Artwork = Velmo::UI::Style::Artwork;
using Velmo::UI::Style::Face;

TEST(Artwork, EveryImageEmbeddedAtItsSize)
{
    for (const auto& entry : Manifest::images())
    {
        const auto image = Artwork::getImage(entry.resourceName);
        ASSERT_TRUE(image.isValid()) << entry.resourceName;
        EXPECT_EQ(image.getWidth(), entry.width) << entry.resourceName;
        EXPECT_EQ(image.getHeight(), entry.height) << entry.resourceName;
        EXPECT_EQ(Manifest::fileNameOf(entry.resourceName), Artwork::find(entry.resourceName)->fileName);
    }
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
        EXPECT_EQ(document->getContentArea().getWidth(), static_cast<float>(entry.width)) << entry.resourceName;
        EXPECT_EQ(document->getContentArea().getHeight(), static_cast<float>(entry.height)) << entry.resourceName;
        int paths = 0;
        std::function<void(const juce::Component&)> countPaths = [&](const juce::Component& c)
        {
            paths += dynamic_cast<const juce::DrawablePath*>(&c) != nullptr ? 1 : 0;
            for (const auto* child : c.getChildren())
                countPaths(*child);
        };
        countPaths(*drawing);
        EXPECT_EQ(paths, 1) << entry.resourceName;

        const auto render = [&](const juce::Drawable& d)
        {
            juce::Image image(juce::Image::ARGB, entry.width * 4, entry.height * 4, true, juce::SoftwareImageType());
            juce::Graphics g(image);
            d.drawWithin(g, image.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
            return image;
        };
        const auto white = render(*drawing);
        int covered = 0;
        for (int y = 0; y < white.getHeight(); ++y)
        {
            for (int x = 0; x < white.getWidth(); ++x)
            {
                if (const auto pixel = white.getPixelAt(x, y); pixel.getAlpha() > 0)
                {
                    ++covered;
                    ASSERT_EQ(pixel.withAlpha(1.0f), juce::Colours::white) << entry.resourceName;
                }
            }
        }
        EXPECT_GT(covered, 0) << entry.resourceName;

        auto recoloured = drawing->createCopy();
        EXPECT_TRUE(recoloured->replaceColour(juce::Colours::white, Velmo::UI::Style::Palette::ACCENT_GREEN));
        const auto green = render(*recoloured);
        for (int y = 0; y < green.getHeight(); ++y)
        {
            for (int x = 0; x < green.getWidth(); ++x)
            {
                if (const auto pixel = green.getPixelAt(x, y); pixel.getAlpha() == 255)
                {
                    ASSERT_EQ(pixel, Velmo::UI::Style::Palette::ACCENT_GREEN) << entry.resourceName;
                }
            }
        }
    }
}

TEST(Artwork, EveryFontEmbeddedWithOutlinesForWhatTheWidgetsDraw)
{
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
    ASSERT_EQ(std::size(cases), Manifest::fonts().size());
    for (const auto& c : cases)
    {
        const auto* name = Velmo::UI::Style::resourceNameOf(c.face);
        ASSERT_NE(Artwork::find(name), nullptr) << name;
        const auto typeface = Velmo::UI::Style::getTypeface(c.face);
        ASSERT_NE(typeface, nullptr) << name;
        EXPECT_EQ(typeface.get(), Velmo::UI::Style::getTypeface(c.face).get()) << "made once";
        const juce::Font font(typeface);
        for (const auto character : c.characters)
        {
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
    juce::Image image(juce::Image::ARGB, 640, 8 * 36 + 20, true);
    {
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
        g.fillCheckerBoard(image.getBounds().toFloat(), 10.0f, 10.0f, juce::Colours::white, juce::Colours::lightgrey);
        for (int i = 0; i < 16; ++i)
        {
            g.setColour(colours[i]);
            g.fillRect((i % 8) * 60 + 4, (i / 8) * 60 + 4, 52, 52);
        }
    }
    UiTesting::saveImage(image, "palette");
}

TEST(Artwork, ImagesSheetScreenshot)
{
    juce::Image sheet(juce::Image::ARGB, 1000, 1500, true);
    {
        juce::Graphics g(sheet);
        g.fillAll(juce::Colours::white);
        int x = 10;
        int y = 10;
        int rowHeight = 0;
        for (const auto& entry : Manifest::images())
        {
            const auto image = Artwork::getImage(entry.resourceName);
            if (x + image.getWidth() > 990)
            {
                x = 10;
                y += rowHeight + 10;
                rowHeight = 0;
            }
            g.drawImageAt(image, x, y);
            x += image.getWidth() + 10;
            rowHeight = std::max(rowHeight, image.getHeight());
        }
    }
    UiTesting::saveImage(sheet, "artwork-sheet");
}
} // namespace
