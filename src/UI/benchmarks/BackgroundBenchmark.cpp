// SPDX-License-Identifier: GPL-3.0-or-later
// Times the background's frames on the display at the canvas's size, 1224 x 800, with 4x
// multisampling: per frame, the wall time until glFinish returns and the render thread's CPU time,
// for the animated frame at 120 BPM with the audio active, for the picture, and for the clear with
// the surround and noise quads alone, with the animation forced onto a software renderer
// (VELMO_FORCE_ANIMATION=1, which it sets itself). Run it on a virtual display:
//   bash src/UI/tests/run-under-xvfb.sh build/src/UI/velmo_background_benchmark
#include "BackgroundOwner.h"
#include "ThreadCpuTime.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace UiTesting;
using namespace juce::gl;

constexpr int k_width = 1224;
constexpr int k_height = 800;
// Drawn before each measurement but not recorded, so that the costs of the first frames after a
// change of scene stay out of the figures.
constexpr int k_warmUpFrames = 20;
constexpr int k_measuredFrames = 120;

struct FrameCost
{
    double wallMs;
    double cpuMs;
    // The number of shapes in the field after the frame, kept with the times because the work
    // depends on it.
    std::size_t pucks;
};

// Wraps the owner's drawing in two clocks. The render thread adds the costs and main takes them
// between runs, hence the mutex around the list.
class TimedOwner : public BackgroundOwner
{
public:
    using BackgroundOwner::BackgroundOwner;

    void renderOpenGL() override
    {
        const auto wallStart = std::chrono::steady_clock::now();
        const auto cpuStart = Velmo::Testing::threadCpuSeconds();
        BackgroundOwner::renderOpenGL();
        // Waits until the drawing is complete. Without it the wall time would cover little more
        // than handing over the commands.
        glFinish();
        // Counts this thread alone: work a software renderer does on threads of its own shows in
        // the wall time but not here.
        const auto cpu = (Velmo::Testing::threadCpuSeconds() - cpuStart) * 1000.0;
        const auto wall =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
        if (measuring.load())
        {
            const auto* renderer = background.getRenderer();
            const std::scoped_lock lock(m_mutex);
            m_costs.push_back({wall, cpu, renderer != nullptr ? renderer->getField().shapes().size() : 0u});
        }
    }

    std::vector<FrameCost> takeCosts()
    {
        const std::scoped_lock lock(m_mutex);
        // Leaves an empty list behind, so that the next run does not include this one's frames.
        return std::exchange(m_costs, {});
    }

    // Written by main while the render thread reads it, so it is atomic.
    std::atomic<bool> measuring{false};

private:
    std::mutex m_mutex;
    std::vector<FrameCost> m_costs;
};

struct Summary
{
    double meanWall, medianWall, p90Wall, meanCpu, meanPucks;
};

// Needs at least one cost, as it divides by their number and indexes the sorted times. With 120
// frames the median is the time at index 60 and the 90th percentile the one at index 108.
Summary summarise(std::vector<FrameCost> costs)
{
    std::vector<double> walls;
    for (const auto& cost : costs)
        walls.push_back(cost.wallMs);
    std::sort(walls.begin(), walls.end());
    const auto n = static_cast<double>(costs.size());
    const auto sum = [&](auto member)
    {
        return std::accumulate(costs.begin(), costs.end(), 0.0,
                               [&](double s, const FrameCost& c) { return s + member(c); });
    };
    return {sum([](const FrameCost& c) { return c.wallMs; }) / n, walls[walls.size() / 2], walls[walls.size() * 9 / 10],
            sum([](const FrameCost& c) { return c.cpuMs; }) / n,
            sum([](const FrameCost& c) { return static_cast<double>(c.pucks); }) / n};
}
} // namespace

int main()
{
    // It times the animated frames, which a software renderer draws only when told to; set before
    // any thread reads the environment.
    ::setenv("VELMO_FORCE_ANIMATION", "1", 1);
    const juce::ScopedJuceInitialiser_GUI framework;
    if (!displayOffersGlx())
    {
        std::fprintf(stderr, "This display cannot make an OpenGL context of the background's pixel format.\n");
        return 1;
    }
    // Moved on by hand, so the animation sees the same time steps however slowly the frames are
    // drawn. The clock and the level are declared before the owner, which uses both, and so
    // outlive it.
    ManualClock clock;
    std::atomic<float> level{0.5f};
    juce::Component window;
    window.setSize(k_width, k_height);
    TimedOwner owner(clock.function());
    owner.level = [&level] { return level.load(); };
    owner.setSize(k_width, k_height);
    window.addAndMakeVisible(owner);
    window.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    window.setVisible(true);
    // The window may take a moment to appear: up to 200 turns of 10 ms, about two seconds, before
    // going on regardless.
    for (int turn = 0; turn < 200 && !owner.isShowing(); ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    if (!owner.attach() || !owner.drawFrames(3))
    {
        std::fprintf(stderr, "No frame was drawn.\n");
        return 1;
    }
    GLint samples = 0;
    std::string version;
    owner.onGlThread(
        [&]
        {
            // OpenGL queries need the context current on the calling thread, so they run here and
            // not in main directly.
            glGetIntegerv(GL_SAMPLES, &samples);
            version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
            // Three seconds of drops at 120 BPM, so that the field is as full as it gets.
            auto& settings = owner.background.getSettings();
            settings.audioActive = true;
            settings.spawnInterval = 0.25f;
            // 188 steps of 16 ms make 3008 ms.
            for (int frame = 0; frame < 188; ++frame)
                owner.background.getRenderer()->getField().advance(16.0f);
        });

    // One run: frames 0 to 19 warm up and frames 20 to 139 are recorded, with the clock moved 16
    // ms before each. The flag is set before the frame is asked for, as the render thread reads it
    // at the frame's end.
    const auto measure = [&]
    {
        for (int frame = 0; frame < k_warmUpFrames + k_measuredFrames; ++frame)
        {
            owner.measuring.store(frame >= k_warmUpFrames);
            clock.advanceMilliseconds(16);
            owner.drawFrames(1);
        }
        owner.measuring.store(false);
        return summarise(owner.takeCosts());
    };

    // The order of the runs matters: the field has just been filled for this one, the picture
    // needs the shapes off, the baseline needs the field emptied, and the placed pucks go into
    // that empty field.
    const auto animated = measure();
    owner.background.setShapesOn(false);
    const auto picture = measure();
    owner.background.setShapesOn(true);
    level.store(0.0f);
    owner.onGlThread(
        [&]
        {
            // With the audio inactive as well as the field cleared, the baseline is not measured
            // under the animated run's settings.
            owner.background.getSettings().audioActive = false;
            owner.background.getRenderer()->getField().clear();
        });
    const auto baseline = measure();
    // As many as the field holds at its fullest and more: 24 still pucks in four rows.
    owner.onGlThread(
        [&]
        {
            auto& field = owner.background.getRenderer()->getField();
            // Four rows of six. One position value runs from 0.08 to 0.88 along a row, the other
            // from 0.4 to 0.91 down the rows, so no two pucks share a place; the third value
            // cycles through 0 to 4.
            for (int row = 0; row < 4; ++row)
                for (int i = 0; i < 6; ++i)
                    field.place({0.07f,
                                 0.15f,
                                 (row + i) % 5,
                                 0.08f + 0.16f * static_cast<float>(i),
                                 0.4f + 0.17f * static_cast<float>(row),
                                 {}},
                                row == 3);
        });
    const auto placed = measure();
    owner.detach();

    // Mesa's llvmpipe takes its number of rendering threads from this variable, so it is printed
    // with the times, which depend on it. The fallback text keeps a null pointer from reaching
    // printf.
    const auto* threads = std::getenv("LP_NUM_THREADS");
    std::printf("Background frames at %d x %d, %d samples, %s, LP_NUM_THREADS=%s, %d frames each\n", k_width, k_height,
                samples, version.c_str(), threads != nullptr ? threads : "(unset)", k_measuredFrames);
    std::printf("%-40s %7s %30s %14s\n", "frame", "pucks", "to glFinish ms: mean median p90", "thread CPU ms");
    const auto row = [](const char* name, const Summary& s)
    {
        std::printf("%-40s %7.1f %14.2f %7.2f %7.2f %14.2f\n", name, s.meanPucks, s.meanWall, s.medianWall, s.p90Wall,
                    s.meanCpu);
    };
    row("animated, 120 BPM, audio active", animated);
    row("picture", picture);
    row("clear, surround and noise quads alone", baseline);
    row("24 still pucks placed", placed);
    // Each ratio divides by the baseline's mean: 6 ms against 2 ms prints 3.00x, just at the goal.
    // The goal is only printed; the exit code is 0 whatever the ratio.
    std::printf("animated / alone: %.2fx to glFinish, %.2fx thread CPU (goal: within 3x)\n",
                animated.meanWall / baseline.meanWall, animated.meanCpu / baseline.meanCpu);
    std::printf("picture / alone: %.2fx to glFinish, %.2fx thread CPU\n", picture.meanWall / baseline.meanWall,
                picture.meanCpu / baseline.meanCpu);
    std::printf("24 pucks / alone: %.2fx to glFinish, %.2fx thread CPU\n", placed.meanWall / baseline.meanWall,
                placed.meanCpu / baseline.meanCpu);
    return 0;
}
