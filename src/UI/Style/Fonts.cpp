// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Style/Fonts.h"

#include "UI/Style/Artwork.h"

#include <array>

namespace Velmo::UI::Style
{
namespace
{
// Maps each face to its embedded font file, makes typefaces on demand and builds fonts from them.
// Both font functions go through getTypeface, whose switch picks the typefaceOnce instantiation
// that keeps the face. The names stand in the order of the Face enumerators, because
// resourceNameOf uses the enum value as index.
constexpr std::array<const char*, 8> k_resourceNames{"NexaRegular_ttf",  "NexaHeavy_ttf",       "NexaExtraBold_ttf",
                                                     "InterRegular_ttf", "InterMedium_ttf",     "InterSemiBold_ttf",
                                                     "RubikMedium_ttf",  "FontAwesomeSolid_ttf"};

juce::Typeface::Ptr makeTypeface(Face face)
{
    const auto* file = Artwork::find(resourceNameOf(face));
    if (file == nullptr)
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor(file->data(), file->size());
}

// Each instantiation has its own static, which C++ initialises once even when threads meet here. A
// null result is kept too, so a face that failed is not tried again.
template <Face face>
juce::Typeface::Ptr typefaceOnce()
{
    static const juce::Typeface::Ptr typeface = makeTypeface(face);
    return typeface;
}
} // namespace

const char* resourceNameOf(Face face)
{
    return k_resourceNames[static_cast<std::size_t>(face)];
}

// Turns the run-time value into the template argument typefaceOnce needs. A new enumerator needs a
// case here and a name in k_resourceNames.
juce::Typeface::Ptr getTypeface(Face face)
{
    switch (face)
    {
        case Face::NexaRegular:
            return typefaceOnce<Face::NexaRegular>();
        case Face::NexaHeavy:
            return typefaceOnce<Face::NexaHeavy>();
        case Face::NexaExtraBold:
            return typefaceOnce<Face::NexaExtraBold>();
        case Face::InterRegular:
            return typefaceOnce<Face::InterRegular>();
        case Face::InterMedium:
            return typefaceOnce<Face::InterMedium>();
        case Face::InterSemiBold:
            return typefaceOnce<Face::InterSemiBold>();
        case Face::RubikMedium:
            return typefaceOnce<Face::RubikMedium>();
        case Face::FontAwesomeSolid:
            return typefaceOnce<Face::FontAwesomeSolid>();
    }
    return nullptr;
}

juce::Font getFont(Face face, float pointHeight, float extraKerning)
{
    return juce::Font(getTypeface(face)).withPointHeight(pointHeight).withExtraKerningFactor(extraKerning);
}

juce::Font getDefaultTypeface()
{
    return juce::Font(getTypeface(Face::NexaRegular)).withExtraKerningFactor(0.02f);
}
} // namespace Velmo::UI::Style
