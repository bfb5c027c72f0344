// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <glm/vec3.hpp>

#include <array>
#include <atomic>

namespace Velmo::UI::Rendering
{
// The top and side colour of one kind of puck.
struct PuckColours
{
    glm::vec3 top;
    glm::vec3 side;
};

// Every tunable value of the animated background, read by the renderer at every frame. Only the
// OpenGL thread touches it while a context is alive, except the two requests, which any thread
// may set.
struct RendererSettings
{
    float meshSegments = 48.0f;
    // Added to a disc's diameter where it masks the wall behind it.
    float stencilMargin = 0.009f;
    // A puck's radius and height are drawn uniformly within mean - spread (at least 0) and mean + spread.
    float widthMean = 0.1f;
    float widthSpread = 0.05f;
    float heightMean = 0.15f;
    float heightSpread = 0.095f;
    // While the audio is not active, the next frame drops one puck and clears the request.
    std::atomic<bool> spawnRequest{false};
    // The output level is above its threshold (written by the frame every tick).
    bool audioActive = false;
    // Seconds between drops while the audio is active: half a beat, written every frame.
    float spawnInterval = 0.2f;
    float puckCount = 20.0f;
    // The next frame replaces all pucks by puck count still ones and clears the request.
    std::atomic<bool> regenerate{false};
    // A dropping puck starts this much above its place.
    float entryDrop = 0.25f;
    // The least distance older pucks move when a taller puck joins the top row.
    float minimumPush = 0.0f;
    // The extra distance older rows move when a new row starts.
    float rowGap = 0.1f;
    // Field units to world units.
    float xScale = 1.2f;
    float yScale = 1.2f;
    float yOffset = 0.15f;
    // Fraction of a movement done per second.
    float tweenRate = 1.0f;
    int entryEasing = 1;
    int pushEasing = 2;
    // Below this height a puck fades out; within this distance below 1 + entry drop it fades in.
    float bottomFade = 0.27f;
    float topFade = 0.25f;
    // The clear central circle, in frame heights, and the surround outside it.
    float circleRadius = 0.35f;
    float circleEdgeFalloff = 0.4f;
    float circleTransparency = 0.55f;
    // Noise tiles per frame height, and the grain's opacity.
    float noiseScale = 6.3f;
    float noiseTransparency = 0.7f;
    glm::vec3 clearColour{0.878f, 0.761f, 0.655f};
    glm::vec3 circleColour{0.835f, 0.694f, 0.569f};
    // Given to the masking pass, whose colour writes are off.
    glm::vec3 stencilColour{0.835f, 0.694f, 0.569f};
    std::array<PuckColours, 5> puckColours{{
        {{0.275f, 0.373f, 0.416f}, {0.635f, 0.604f, 0.569f}},
        {{0.675f, 0.298f, 0.271f}, {0.804f, 0.635f, 0.553f}},
        {{0.369f, 0.416f, 0.333f}, {0.667f, 0.635f, 0.537f}},
        {{0.765f, 0.404f, 0.247f}, {0.816f, 0.651f, 0.545f}},
        {{0.349f, 0.325f, 0.294f}, {0.686f, 0.616f, 0.537f}},
    }};
    float cameraZoom = 0.5f;
    // Degrees of the camera above the field plane.
    float cameraTilt = 35.0f;
    // Frames asked for per second.
    float frameRate = 30.0f;
};
} // namespace Velmo::UI::Rendering
