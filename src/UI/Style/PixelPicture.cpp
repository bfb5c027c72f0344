// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Style/PixelPicture.h"

namespace Velmo::UI::Style
{
namespace
{
// Halved while it stays at least as large as the target (each halving averages every pixel),
// then brought to the target's size.
juce::Image halvedThenResized(const juce::Image& picture, int width, int height)
{
    // A 400 x 100 picture for a 90 x 25 target goes to 200 x 50, then 100 x 25. The next half, 50,
    // would be narrower than 90, so the loop ends and the last step makes 90 x 25.
    auto image = picture;
    while (image.getWidth() / 2 >= width && image.getHeight() / 2 >= height)
        image = image.rescaled(image.getWidth() / 2, image.getHeight() / 2, juce::Graphics::highResamplingQuality);
    if (image.getWidth() == width && image.getHeight() == height)
        return image;
    return image.rescaled(width, height, juce::Graphics::highResamplingQuality);
}
} // namespace

void PixelPicture::draw(juce::Graphics& g, const juce::Image& picture, juce::Rectangle<float> area)
{
    // The area is in logical units and the copy in display pixels: an area 45 wide at a scale of 2
    // needs a copy 90 wide.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto width = juce::roundToInt(area.getWidth() * scale);
    const auto height = juce::roundToInt(area.getHeight() * scale);
    if (!picture.isValid() || width <= 0 || height <= 0)
        return;
    if (width >= picture.getWidth() || height >= picture.getHeight())
    {
        m_drawn = picture;
        // A valid picture never equals this null image, so the next shrunk draw makes its copy
        // anew.
        m_drawnFrom = {};
    }
    else if (m_drawnFrom != picture || m_drawn.getWidth() != width || m_drawn.getHeight() != height)
    {
        m_drawn = halvedThenResized(picture, width, height);
        m_drawnFrom = picture;
    }
    g.drawImage(m_drawn, area, juce::RectanglePlacement::stretchToFit);
}
} // namespace Velmo::UI::Style
