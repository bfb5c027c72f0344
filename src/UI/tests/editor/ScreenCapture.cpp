// SPDX-License-Identifier: GPL-3.0-or-later
// Xlib's macros stay in this file: it is built on its own, never batched.
#include "../ScreenCapture.h"

#include "UiTestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <memory>

namespace UiTesting
{
// Reads window pixels back from the X server, for tests that need what really reached the screen.
// Component captures run the message loop first, turn the component's bounds into physical pixels
// and read that part of the root window; the retrying one repeats this while the picture is
// uniform. An invalid image stands for failure throughout. Each X call sequence opens a display
// connection of its own and closes it on return.
juce::Image captureScreen(juce::Rectangle<int> area)
{
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (display == nullptr || area.isEmpty())
        return {};
    const auto root = DefaultRootWindow(display.get());
    XWindowAttributes attributes{};
    XGetWindowAttributes(display.get(), root, &attributes);
    area = area.getIntersection({0, 0, attributes.width, attributes.height});
    if (area.isEmpty())
        return {};
    XSync(display.get(), False);
    auto* shot = XGetImage(display.get(), root, area.getX(), area.getY(), static_cast<unsigned>(area.getWidth()),
                           static_cast<unsigned>(area.getHeight()), AllPlanes, ZPixmap);
    if (shot == nullptr)
        return {};
    juce::Image image(juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    {
        // The inner scope ends this writer before the image is returned.
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto p = XGetPixel(shot, x, y);
                // The shifts expect 8-bit channels with red at bit 16, green at bit 8 and blue at
                // bit 0: 0x204060 gives 0x20, 0x40, 0x60.
                pixels.setPixelColour(x, y,
                                      juce::Colour(static_cast<juce::uint8>((p & shot->red_mask) >> 16),
                                                   static_cast<juce::uint8>((p & shot->green_mask) >> 8),
                                                   static_cast<juce::uint8>(p & shot->blue_mask)));
            }
    }
    XDestroyImage(shot);
    return image;
}

juce::Image captureOnScreen(juce::Component& c)
{
    for (int i = 0; i < 10; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    auto* peer = c.getPeer();
    if (peer == nullptr)
        return {};
    const auto scale = static_cast<float>(peer->getPlatformScaleFactor());
    // Rounds outwards, so partly covered edge pixels are kept: at scale 1.5, x from 1 to 102
    // becomes 1 to 153.
    return captureScreen((c.getScreenBounds().toFloat() * scale).getSmallestIntegerContainer());
}

juce::Image captureOnceDrawn(juce::Component& c)
{
    auto image = captureOnScreen(c);
    // At most 26 captures; a failed one counts as uniform and is retried too, so the result may
    // still be invalid or blank.
    for (int attempt = 0; attempt < 25 && isUniform(image); ++attempt)
        image = captureOnScreen(c);
    return image;
}

bool saveScreenCapture(juce::Component& c, const juce::String& name)
{
    const auto image = captureOnScreen(c);
    if (!image.isValid())
        return false;
    saveImage(image, name);
    return true;
}

bool isUniform(const juce::Image& image)
{
    if (!image.isValid())
        return true;
    const auto first = image.getPixelAt(0, 0);
    // Samples every third pixel each way, so a difference lying wholly between samples goes
    // unnoticed.
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
            if (image.getPixelAt(x, y) != first)
                return false;
    return true;
}

void wakeWindowEvents(juce::Component& c)
{
    auto* peer = c.getPeer();
    if (peer == nullptr)
        return;
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (display == nullptr)
        return;
    // A property of the test's own on the window: its change comes to the window's connection.
    const auto window = reinterpret_cast<Window>(peer->getNativeHandle());
    const auto property = XInternAtom(display.get(), "VELMO_TEST_WAKE", False);
    // Xlib takes format 32 data as an array of long, even where long has 64 bits.
    const long value = 1;
    XChangeProperty(display.get(), window, property, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(display.get(), False);
}
} // namespace UiTesting
