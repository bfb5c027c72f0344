// SPDX-License-Identifier: GPL-3.0-or-later
// The frame behind the editor on a real context of Mesa's software renderer, through an owner as
// the editor is one: frames read back at fixed clocks and seeds, the pictures, the flags, errors
// seen by OpenGL itself, and contexts opened and closed while the processor plays.
#include "BackgroundOwner.h"
#include "UI/Rendering/GlState.h"
#include "UI/Rendering/PngDecoder.h"
#include "UI/Style/Artwork.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <glm/vec4.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace
{
using namespace UiTesting;
using namespace Velmo::UI::Rendering;
using namespace juce::gl;

constexpr int k_canvasWidth = 1224;
constexpr int k_canvasHeight = 800;

class BackgroundFrames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!displayOffersGlx())
            GTEST_SKIP() << "the display cannot make an OpenGL context, so no frame was drawn";
        if (displayDrawsOnTheCpu() && !isAnimationForced())
            GTEST_SKIP() << "the display's renderer draws on the CPU: VELMO_FORCE_ANIMATION=1 (as the test command "
                            "sets it) draws the animation all the same";
    }
};

BackgroundOwner& sized(BackgroundOwner& owner, int width, int height)
{
    owner.setSize(width, height);
    return owner;
}

// The owner at the canvas's size on a window of its own, on a clock that moves when told.
struct CanvasRig
{
    explicit CanvasRig(int width = k_canvasWidth, int height = k_canvasHeight)
        : owner(clock.function()), window(sized(owner, width, height), width + 40, height + 40)
    {
    }

    RendererSettings& settings() { return owner.background.getSettings(); }

    // Attached with no pucks and no grain, past the first frame, which still sees the camera as
    // it was made.
    bool startBare()
    {
        settings().noiseTransparency = 0.0f;
        settings().puckCount = 0.0f;
        return owner.attach() && owner.drawFrames(2);
    }

    ManualClock clock;
    BackgroundOwner owner;
    TestWindow window;
};

int channelDistance(juce::Colour a, juce::Colour b)
{
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue())});
}

juce::Colour colourOf(const glm::vec3& colour)
{
    return juce::Colour::fromFloatRGBA(colour.r, colour.g, colour.b, 1.0f);
}

// Where a puck's top centre lands in a frame, x from the left and y from the top.
juce::Point<int> pixelOf(const Renderer& renderer, const Shape& shape, int width, int height)
{
    const auto clip = renderer.getViewProjection() * renderer.modelOf(shape) * glm::vec4(0.0f, 0.0f, 0.001f, 1.0f);
    const auto x = (clip.x / clip.w + 1.0f) / 2.0f * static_cast<float>(width);
    const auto y = (1.0f - (clip.y / clip.w + 1.0f) / 2.0f) * static_cast<float>(height);
    return {static_cast<int>(x), static_cast<int>(y)};
}

// A picture as the frame draws it at half its size: each pixel the mean of a 2 x 2 block.
juce::Colour halfSizeReference(const DecodedImage& picture, int x, int y)
{
    int sums[3] = {};
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
            for (int c = 0; c < 3; ++c)
                sums[c] += picture.pixels.get()[((2 * y + dy) * picture.width + 2 * x + dx) * picture.channels + c];
    const auto mean = [&](int c) { return static_cast<juce::uint8>((sums[c] + 2) / 4); };
    return juce::Colour(mean(0), mean(1), mean(2));
}

DecodedImage decodedPicture(std::string_view name)
{
    const auto* file = Velmo::UI::Style::Artwork::find(name);
    return file == nullptr ? DecodedImage{} : decodePng(file->data(), static_cast<int>(file->size()), false);
}

TEST_F(BackgroundFrames, TheSurroundAndAPuckReadBackInTheirColours)
{
    CanvasRig rig;
    ASSERT_TRUE(rig.startBare());
    const auto frame = rig.owner.readNextFrame();
    ASSERT_EQ(frame.width, k_canvasWidth);
    ASSERT_EQ(frame.height, k_canvasHeight);
    const struct
    {
        int x, y;
        juce::Colour colour;
    } surround[] = {{612, 400, juce::Colour(224, 194, 167)},
                    {962, 400, juce::Colour(221, 189, 161)},
                    {0, 0, juce::Colour(218, 185, 155)},
                    {1223, 799, juce::Colour(218, 185, 155)}};
    for (const auto& point : surround)
        EXPECT_LE(channelDistance(frame.at(point.x, point.y), point.colour), 2)
            << point.x << ", " << point.y << ": " << frame.at(point.x, point.y).toDisplayString(false);

    // A puck placed at (0.6, 0.625) sits at the world's origin, which the camera looks at.
    rig.owner.onGlThread(
        [&] {
            rig.owner.background.getRenderer()->getField().place({0.1f, 0.15f, 2, 0.6f, 0.625f, {}}, false);
        });
    const auto withPuck = rig.owner.readNextFrame();
    ASSERT_FALSE(withPuck.isEmpty());
    const auto top = colourOf(rig.settings().puckColours[2].top);
    EXPECT_LE(channelDistance(withPuck.at(612, 400), top), 2) << withPuck.at(612, 400).toDisplayString(false);
}

TEST_F(BackgroundFrames, PucksFadeInAtTheTopAndOutAtTheBottom)
{
    CanvasRig rig;
    ASSERT_TRUE(rig.startBare());
    const auto empty = rig.owner.readNextFrame();
    ASSERT_FALSE(empty.isEmpty());
    const auto top = colourOf(rig.settings().puckColours[0].top);
    const struct
    {
        float y;
        float alpha;
    } cases[] = {{0.5f, 1.0f}, {0.135f, 0.5f}, {1.125f, 0.5f}, {1.25f, 0.0f}};
    for (const auto& c : cases)
    {
        juce::Point<int> where;
        rig.owner.onGlThread(
            [&]
            {
                auto& renderer = *rig.owner.background.getRenderer();
                renderer.getField().clear();
                const Shape puck{0.08f, 0.15f, 0, 0.3f, c.y, {}};
                renderer.getField().place(puck, false);
                where = pixelOf(renderer, puck, empty.width, empty.height);
            });
        ASSERT_TRUE(empty.width > where.x && where.x >= 0 && empty.height > where.y && where.y >= 0)
            << "y " << c.y << " lies off the frame at " << where.toString();
        const auto frame = rig.owner.readNextFrame();
        ASSERT_FALSE(frame.isEmpty());
        const auto below = empty.at(where.x, where.y);
        const auto seen = frame.at(where.x, where.y);
        const auto alpha =
            static_cast<float>(seen.getRed() - below.getRed()) / static_cast<float>(top.getRed() - below.getRed());
        EXPECT_NEAR(alpha, c.alpha, 0.03f) << "y " << c.y << " at " << where.toString();
    }
}

TEST_F(BackgroundFrames, TheNoiseIsAFaintGrainThatTilesSixPointThreeTimesAFrameHigh)
{
    CanvasRig rig;
    ASSERT_TRUE(rig.startBare());
    const auto plain = rig.owner.readNextFrame();
    rig.owner.onGlThread([&] { rig.settings().noiseTransparency = 0.7f; });
    const auto grained = rig.owner.readNextFrame();
    ASSERT_FALSE(plain.isEmpty());
    ASSERT_FALSE(grained.isEmpty());

    std::vector<int> moved(static_cast<std::size_t>(plain.width * plain.height));
    int most = 0;
    long touched = 0;
    for (int y = 0; y < plain.height; ++y)
    {
        for (int x = 0; x < plain.width; ++x)
        {
            const auto before = plain.at(x, y);
            const auto after = grained.at(x, y);
            const auto change = after.getGreen() - before.getGreen();
            moved[static_cast<std::size_t>(y * plain.width + x)] = change;
            most = std::max(most, channelDistance(before, after));
            touched += change != 0 ? 1 : 0;
        }
    }
    EXPECT_LE(most, 8) << "the grain moved a channel by more than 8 levels";
    EXPECT_GT(touched, plain.width * plain.height / 4) << "hardly any grain";

    // One tile is 800 / 6.3 = 127 pixels, across and down: the grain there repeats, while half a
    // tile away it does not.
    const auto meanDifference = [&](int dx, int dy)
    {
        double sum = 0.0;
        int count = 0;
        for (int y = 0; y + dy < plain.height; y += 3)
        {
            for (int x = 0; x + dx < plain.width; x += 3)
            {
                sum += std::abs(moved[static_cast<std::size_t>(y * plain.width + x)] -
                                moved[static_cast<std::size_t>((y + dy) * plain.width + x + dx)]);
                ++count;
            }
        }
        return sum / count;
    };
    const auto unrelated = meanDifference(63, 0);
    EXPECT_LT(meanDifference(127, 0), 0.25 * unrelated);
    EXPECT_LT(meanDifference(0, 127), 0.25 * unrelated);
    EXPECT_GT(unrelated, 0.5);
}

TEST_F(BackgroundFrames, WithShapesOrVisualiserOffTheFrameIsAPictureAndAFlagShowsNextFrame)
{
    const auto pictureA = decodedPicture("background_png");
    const auto pictureB = decodedPicture("background_visualiser_png");
    ASSERT_TRUE(pictureA.isValid());
    ASSERT_TRUE(pictureB.isValid());
    // A place where B's pucks differ from A.
    juce::Point<int> apart;
    for (int y = 0; y < k_canvasHeight && apart.isOrigin(); y += 7)
        for (int x = 0; x < k_canvasWidth && apart.isOrigin(); x += 7)
            if (channelDistance(halfSizeReference(pictureA, x, y), halfSizeReference(pictureB, x, y)) > 30)
                apart = {x, y};
    ASSERT_FALSE(apart.isOrigin());

    CanvasRig rig;
    rig.settings().puckCount = 0.0f;
    rig.settings().noiseTransparency = 0.0f;
    rig.owner.background.setShapesOn(false);
    rig.owner.background.setShowPictureB(false);
    ASSERT_TRUE(rig.owner.attach());
    const auto matches = [](const FramePixels& frame, const DecodedImage& picture)
    {
        int worst = 0;
        for (int y = 5; y < frame.height; y += 53)
            for (int x = 3; x < frame.width; x += 61)
                worst = std::max(worst, channelDistance(frame.at(x, y), halfSizeReference(picture, x, y)));
        return worst;
    };

    const auto a = rig.owner.readNextFrame();
    ASSERT_FALSE(a.isEmpty());
    EXPECT_LE(matches(a, pictureA), 2);
    EXPECT_LE(channelDistance(a.at(apart.x, apart.y), halfSizeReference(pictureA, apart.x, apart.y)), 2);

    rig.owner.background.setShowPictureB(true);
    const auto b = rig.owner.readNextFrame();
    EXPECT_LE(matches(b, pictureB), 2);
    EXPECT_LE(channelDistance(b.at(apart.x, apart.y), halfSizeReference(pictureB, apart.x, apart.y)), 2);

    rig.owner.background.setShapesOn(true);
    rig.owner.background.setVisualiserOn(false);
    EXPECT_LE(matches(rig.owner.readNextFrame(), pictureB), 2) << "the visualiser off shows the picture too";

    rig.owner.background.setVisualiserOn(true);
    const auto animated = rig.owner.readNextFrame();
    EXPECT_GT(channelDistance(animated.at(apart.x, apart.y), halfSizeReference(pictureB, apart.x, apart.y)), 10)
        << "the animation clears over the picture";
    EXPECT_LE(channelDistance(animated.at(612, 400), juce::Colour(224, 194, 167)), 2);
}

struct DebugErrors
{
    const BackgroundOwner* owner = nullptr;
    std::atomic<int> count{0};
    std::mutex mutex;
    std::string first;
};

void KHRONOS_APIENTRY onDebugMessage(GLenum, GLenum type, GLuint, GLenum, GLsizei, const GLchar* message,
                                     const void* user)
{
    auto& errors = *static_cast<DebugErrors*>(const_cast<void*>(user));
    if (type != GL_DEBUG_TYPE_ERROR || !errors.owner->inBackground.load())
        return;
    if (errors.count++ == 0)
    {
        const std::scoped_lock lock(errors.mutex);
        errors.first = message;
    }
}

TEST_F(BackgroundFrames, AnAnimatedFirstFrameWaitsForNoPictureAndBothFollowInTheNextTwo)
{
    CanvasRig rig;
    rig.settings().puckCount = 0.0f;
    // No frame of the timer's between the ones asked for.
    rig.settings().frameRate = 0.2f;
    ASSERT_TRUE(rig.owner.attach());
    const auto texturesHeld = [&rig]
    {
        std::size_t count = 0;
        rig.owner.onGlThread([&] { count = rig.owner.background.ownedNames().textures.size(); });
        return count;
    };
    ASSERT_TRUE(rig.owner.drawFrames(1));
    EXPECT_EQ(texturesHeld(), 1u) << "the noise alone";
    ASSERT_TRUE(rig.owner.drawFrames(2));
    EXPECT_EQ(texturesHeld(), 3u) << "the noise and both pictures";
}

// Frames come from the background's own timer at its frame rate, never from a context that
// repaints flat out: where the display has no vertical blank that would take the render thread
// every editor shares. Nothing here asks for a frame.
TEST_F(BackgroundFrames, WhileTheAudioSoundsFramesComeFromTheTimerAtTheFrameRate)
{
    {
        CanvasRig rig(240, 160);
        rig.owner.level = [] { return 0.5f; };
        rig.settings().frameRate = 30.0f;
        ASSERT_TRUE(rig.owner.attach());
        const auto start = rig.owner.frames();
        EXPECT_TRUE(pumpUntil([&] { return rig.owner.frames() >= start + 10; })) << "the timer asks for frames";
    }
    {
        CanvasRig rig(240, 160);
        rig.owner.level = [] { return 0.5f; };
        rig.settings().frameRate = 1.0f;
        ASSERT_TRUE(rig.owner.attach());
        // The first frame may come with the context; after it, a context repainting on its own
        // would draw dozens in half a second, the timer of one frame a second at most one.
        ASSERT_TRUE(pumpUntil([&] { return rig.owner.frames() >= 1; }));
        const auto start = rig.owner.frames();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(500);
        EXPECT_LE(rig.owner.frames() - start, 2);
    }
}

// Frames drawn while the message loop runs for ms; the owner's own frames and the framework's
// count alike.
int framesWithin(BackgroundOwner& owner, int ms)
{
    const auto start = owner.frames();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
    return owner.frames() - start;
}

// Runs the loop until no frame has come for a second: the background has stopped asking.
bool framesStop(BackgroundOwner& owner)
{
    for (int attempt = 0; attempt < 30; ++attempt)
        if (framesWithin(owner, 1000) == 0)
            return true;
    return false;
}

// The frames stop once the pucks have landed and the audio is silent; the timer then only reads
// the level, and sound starts the frames again, which drop pucks; a flag changed draws one frame.
TEST_F(BackgroundFrames, AtRestTheTimerAsksForNoFrameAndTheAudioSoundingStartsThemAgain)
{
    CanvasRig rig(240, 160);
    std::atomic<float> level{0.0f};
    rig.owner.level = [&level] { return level.load(); };
    ASSERT_TRUE(rig.owner.attach());
    ASSERT_TRUE(pumpUntil([&] { return rig.owner.frames() >= 3; })) << "the first frames and both pictures";
    ASSERT_TRUE(framesStop(rig.owner)) << "frames went on with nothing moving";
    EXPECT_FALSE(rig.owner.background.isMoving());
    EXPECT_EQ(framesWithin(rig.owner, 1500), 0);

    // Frames with the sound, past the warm-up, which counts the rest of three seconds as well.
    rig.clock.advanceMilliseconds(3000);
    const auto atRestFrames = rig.owner.frames();
    level.store(0.5f);
    EXPECT_TRUE(pumpUntil([&] { return rig.owner.frames() > atRestFrames; })) << "the sound started no frame";
    std::int64_t madeBefore = 0;
    rig.owner.onGlThread([&] { madeBefore = rig.owner.background.getRenderer()->getField().spawnedCount(); });
    for (int frame = 0; frame < 40; ++frame)
    {
        rig.clock.advanceMilliseconds(100);
        ASSERT_TRUE(rig.owner.drawFrames(1));
    }
    std::int64_t madeWhilePlaying = 0;
    rig.owner.onGlThread(
        [&] { madeWhilePlaying = rig.owner.background.getRenderer()->getField().spawnedCount() - madeBefore; });
    EXPECT_GT(madeWhilePlaying, 5) << "a puck every half beat once the sound counted";

    // Silence: the ticks hear it, the last pucks land within a second, and the frames stop.
    level.store(0.0f);
    for (int frame = 0; frame < 20; ++frame)
    {
        rig.clock.advanceMilliseconds(100);
        ASSERT_TRUE(rig.owner.drawFrames(1));
    }
    ASSERT_TRUE(framesStop(rig.owner)) << "frames went on after the pucks landed";
    bool atRest = false;
    rig.owner.onGlThread([&] { atRest = rig.owner.background.getRenderer()->isAtRest(); });
    EXPECT_TRUE(atRest);

    const auto beforeFlag = rig.owner.frames();
    rig.owner.background.setShapesOn(false);
    EXPECT_TRUE(pumpUntil([&] { return rig.owner.frames() > beforeFlag; })) << "the flag was not drawn";
    EXPECT_TRUE(framesStop(rig.owner));
    rig.owner.background.setShapesOn(false);
    EXPECT_EQ(framesWithin(rig.owner, 500), 0) << "a flag set as it was asks for nothing";
}

TEST_F(BackgroundFrames, OpenGLSeesNoErrorFromMakingToClosing)
{
    CanvasRig rig(240, 160);
    DebugErrors errors;
    errors.owner = &rig.owner;
    rig.owner.level = [] { return 0.5f; };
    rig.owner.beforeCreated = [&]
    {
        glEnable(GL_DEBUG_OUTPUT);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(onDebugMessage, &errors);
    };
    ASSERT_TRUE(rig.owner.attach());
    // Pucks made before the warm-up ends, and later.
    std::int64_t madeAtStart = 0;
    std::int64_t madeLater = 0;
    const auto made = [&] { return rig.owner.background.getRenderer()->getField().spawnedCount(); };
    int discVertices = 0, wallVertices = 0, discBytes = 0;
    std::int64_t regenerated = 0;
    for (int frame = 0; frame < 600; ++frame)
    {
        rig.clock.advanceMilliseconds(16);
        ASSERT_TRUE(rig.owner.drawFrames(1)) << "frame " << frame;
        if (frame == 100)
            rig.owner.onGlThread([&] { madeAtStart = made(); });
        if (frame == 450)
            rig.owner.onGlThread([&] { rig.settings().meshSegments = 12.0f; });
        if (frame == 451)
        {
            rig.owner.onGlThread(
                [&]
                {
                    auto& renderer = *rig.owner.background.getRenderer();
                    discVertices = renderer.getDisc().getVertexCount();
                    wallVertices = renderer.getCylinder().getVertexCount();
                    discBytes = renderer.getDisc().getVertexArray()->getVertexBuffer().getCapacity();
                    madeLater = made();
                    rig.settings().regenerate = true;
                });
        }
        if (frame == 452)
            rig.owner.onGlThread([&] { regenerated = made() - madeLater; });
    }
    rig.owner.detach();
    EXPECT_EQ(rig.owner.closed(), 1);
    EXPECT_EQ(errors.count.load(), 0) << errors.first;
    EXPECT_EQ(madeAtStart, 20) << "a puck dropped during the warm-up";
    EXPECT_GT(madeLater, 25) << "pucks dropped once the sound counted";
    EXPECT_EQ(discVertices, 36);
    EXPECT_EQ(wallVertices, 72);
    EXPECT_EQ(discBytes, 36 * 44);
    EXPECT_EQ(regenerated, 20) << "regenerating makes twenty pucks at once";
}

TEST_F(BackgroundFrames, TwentyOpensAndClosesWhileTheProcessorPlaysLeaveNoObjectAlive)
{
    ProcessorTesting::ProcessorRig processorRig;
    auto& processor = processorRig.processor();
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, ProcessorTesting::k_block);
            for (int block = 0; !done.load(); ++block)
            {
                juce::MidiBuffer midi;
                if (block % 32 == 0)
                    midi.addEvent(juce::MidiMessage::noteOn(1, 48 + (block / 32) % 12, 0.8f), 0);
                processor.processBlock(buffer, midi);
                // About as often as a device asks, leaving the software renderer its cores.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });

    BackgroundOwner owner;
    owner.tempo = [&] { return processor.getHostBpm(); };
    owner.level = [&] { return processor.getSampleOutputLevel(); };
    owner.setSize(240, 160);
    TestWindow window(owner, 280, 200);
    GlNames held;
    std::size_t heldCount = 0;
    int alive = 0;
    owner.beforeClosing = [&] { held = owner.background.ownedNames(); };
    owner.afterClosing = [&]
    {
        heldCount += held.buffers.size() + held.vertexArrays.size() + held.textures.size() + held.programs.size();
        for (const auto name : held.buffers)
            alive += glIsBuffer(name) ? 1 : 0;
        for (const auto name : held.vertexArrays)
            alive += glIsVertexArray(name) ? 1 : 0;
        for (const auto name : held.textures)
            alive += glIsTexture(name) ? 1 : 0;
        for (const auto name : held.programs)
            alive += glIsProgram(name) ? 1 : 0;
    };
    const auto before = callsWithoutContext();
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        ASSERT_TRUE(owner.attach()) << "cycle " << cycle;
        // The pictures come with the second and third frames.
        ASSERT_TRUE(owner.drawFrames(3)) << "cycle " << cycle;
        owner.detach();
    }
    done.store(true);
    audio.join();

    EXPECT_EQ(callsWithoutContext() - before, 0) << "OpenGL called with no context current";
    EXPECT_EQ(owner.callsOffContext(), 0) << "a hook ran without the owner's context current";
    EXPECT_EQ(owner.created(), 20);
    EXPECT_EQ(owner.closed(), 20);
    // A quad, a disc and a wall (4 buffers, 3 vertex arrays), 3 programs, the noise and 2 pictures.
    EXPECT_EQ(heldCount, 20u * 13u);
    EXPECT_EQ(alive, 0) << "objects outlived their context's closing";
}

TEST_F(BackgroundFrames, ScreenshotsOfThreeSecondsAt120BpmAndBothPictures)
{
    CanvasRig rig;
    ASSERT_TRUE(rig.owner.attach());
    ASSERT_TRUE(rig.owner.drawFrames(2));
    std::int64_t pucks = 0;
    rig.owner.onGlThread(
        [&]
        {
            auto& field = rig.owner.background.getRenderer()->getField();
            rig.settings().audioActive = true;
            rig.settings().spawnInterval = 0.25f;
            for (int frame = 0; frame < 188; ++frame)
                field.advance(16.0f);
            pucks = field.spawnedCount();
        });
    EXPECT_GT(pucks, 30) << "a dozen drops in three seconds";
    const auto animated = rig.owner.readNextFrame();
    ASSERT_FALSE(animated.isEmpty());
    saveImage(animated.toImage(), "background-animated-120bpm-3s");

    rig.owner.background.setShapesOn(false);
    rig.owner.background.setShowPictureB(false);
    saveImage(rig.owner.readNextFrame().toImage(), "background-picture-a");
    rig.owner.background.setShowPictureB(true);
    saveImage(rig.owner.readNextFrame().toImage(), "background-picture-b");
}
} // namespace
