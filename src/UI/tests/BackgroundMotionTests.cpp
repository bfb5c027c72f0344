// SPDX-License-Identifier: GPL-3.0-or-later
// The background's motion without drawing: the ticks that follow the music, the drops, pushes and
// rows of pucks, and the curves they move along, on a clock of the test's own.
#include "UI/Rendering/Easing.h"
#include "UI/Rendering/FrameTicks.h"
#include "UI/Rendering/PuckField.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace Velmo::UI::Rendering;

// Two of these steps make 32 ms, just under the thirtieth of a second between ticks, and three
// make 48 ms, just over it, so the frame counts below follow from this value.
constexpr std::int64_t k_frameNanoseconds = 16'000'000;

// What a frame of the background does to the motion, at 16 ms a frame: the ticks read the
// tempo and level, then the pucks move.
struct MotionRig
{
    // The field works on the rig's own settings, so a flag a test sets later reaches it. That
    // needs settings declared before field, since members are built in that order. Every test
    // starts with the twenty pucks regenerate makes.
    explicit MotionRig(std::uint32_t seed = 7u) : field(settings, seed) { field.regenerate(); }

    void frame(double bpm, float level, int milliseconds = 16)
    {
        now += static_cast<std::int64_t>(milliseconds) * 1'000'000;
        // The ticks write the drop interval and the audio flag that the field goes by, so they
        // come first; the other way round a change of tempo would reach the pucks a frame late.
        ticks.update(now, bpm, level, settings);
        field.advance(static_cast<float>(milliseconds));
    }

    std::vector<Shape> snapshot() const
    {
        // The field holds its pucks by pointer and moves them in place, so they are copied by
        // value here; copied pointers would show the new positions in an old snapshot.
        std::vector<Shape> shapes;
        for (const auto& shape : field.shapes())
            shapes.push_back(*shape);
        return shapes;
    }

    bool allFinite() const
    {
        // An empty field passes as well, so callers also check the number of pucks where that
        // matters.
        return std::all_of(field.shapes().begin(), field.shapes().end(),
                           [](const auto& s) { return std::isfinite(s->x) && std::isfinite(s->y); });
    }

    RendererSettings settings;
    FrameTicks ticks;
    PuckField field;
    std::int64_t now = 5'000'000'000;
};

// Frames until the next puck drops; -1 when none came in limit.
int framesUntilADrop(MotionRig& rig, double bpm, int limit = 200)
{
    // Counted afresh at each call, so a second call measures from the drop that ended the first.
    const auto before = rig.field.spawnedCount();
    for (int frame = 1; frame <= limit; ++frame)
    {
        rig.frame(bpm, 0.5f);
        if (rig.field.spawnedCount() > before)
            return frame;
    }
    return -1;
}

TEST(BackgroundEasing, EveryCurveAtAQuarterAndItsEnds)
{
    // At a quarter, 1 gives 0.25 cubed, 0.015625; 2 gives 1 - 0.75 cubed, 0.578125; 3 gives 4
    // times 0.25 cubed, 0.0625. Curve 5 dips below zero on its way. The values for 4 and 5 are
    // rounded to four places, hence the wider tolerance. The numbers 6 and -1 name no curve and
    // must come out linear, like 0.
    const struct
    {
        int easing;
        float atQuarter;
        float tolerance;
    } cases[] = {
        {0, 0.25f, 1e-6f},   {1, 0.015625f, 1e-6f}, {2, 0.578125f, 1e-6f}, {3, 0.0625f, 1e-6f},
        {4, 0.0120f, 1e-4f}, {5, -0.0997f, 1e-4f},  {6, 0.25f, 1e-6f},     {-1, 0.25f, 1e-6f},
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR(ease(c.easing, 0.25f), c.atQuarter, c.tolerance) << "easing " << c.easing;
        EXPECT_NEAR(ease(c.easing, 0.0f), 0.0f, 1e-6f) << "easing " << c.easing;
        EXPECT_NEAR(ease(c.easing, 1.0f), 1.0f, 1e-5f) << "easing " << c.easing;
    }
}

TEST(BackgroundTicks, TheDropIntervalIsHalfABeat)
{
    for (const auto& [bpm, interval] : {std::pair{60.0, 0.5f}, std::pair{120.0, 0.25f}, std::pair{240.0, 0.125f}})
    {
        RendererSettings settings;
        FrameTicks ticks;
        // A single update has to be enough to set the interval: at 120 BPM a beat is 60 / 120 =
        // 0.5 s, and half of it 0.25 s.
        ticks.update(k_frameNanoseconds, bpm, 0.0f, settings);
        EXPECT_FLOAT_EQ(settings.spawnInterval, interval) << bpm << " BPM";
    }
}

TEST(BackgroundTicks, SilentForEightyTicksThenTheLevelDecides)
{
    RendererSettings settings;
    FrameTicks ticks;
    std::int64_t now = 0;
    // A tick is due once more than a thirtieth of a second has passed: every third 16 ms frame.
    int frames = 0;
    while (ticks.ticks() < FrameTicks::k_warmUpTicks)
    {
        now += k_frameNanoseconds;
        ticks.update(now, 120.0, 0.5f, settings);
        ++frames;
        ASSERT_FALSE(settings.audioActive) << "during the warm-up, tick " << ticks.ticks();
    }
    // The first tick may come before three frames have passed, so only the other 79 are sure to
    // take three each: at least 237 frames.
    EXPECT_GE(frames, 3 * (FrameTicks::k_warmUpTicks - 1));

    const auto nextTick = [&](float level)
    {
        // 48 ms is more than a thirtieth of a second, so a tick is due at each call and the level
        // is read.
        now += 3 * k_frameNanoseconds;
        ticks.update(now, 120.0, level, settings);
        return settings.audioActive;
    };
    EXPECT_TRUE(nextTick(0.00026f));
    // The level has to be above 0.00025; exactly that much still counts as silence.
    EXPECT_FALSE(nextTick(0.00025f));
    EXPECT_TRUE(nextTick(0.00026f));
    // Between ticks the flag keeps its value, whatever the level.
    now += k_frameNanoseconds;
    // Only 16 ms after the last tick none is due, so the zero level goes unread until the next
    // call.
    ticks.update(now, 120.0, 0.0f, settings);
    EXPECT_TRUE(settings.audioActive);
    EXPECT_FALSE(nextTick(0.0f));
}

// Frames stop while nothing moves: a pause counts toward the warm-up by the ticks it lasted, so
// sound after a long rest drops pucks at once, while the warm-up still lasts its 80 ticks.
TEST(BackgroundTicks, APauseBetweenFramesCountsTowardTheWarmUpByItsLength)
{
    // The border lies between 2600 and 2700 ms: with the first tick, 1 + 78 = 79 falls short of
    // 80, while 1 + 81 = 82 passes it.
    const struct
    {
        int pauseMs;
        bool warmedUp;
    } cases[] = {{100, false}, {2000, false}, {2600, false}, {2700, true}, {60000, true}};
    for (const auto& c : cases)
    {
        RendererSettings settings;
        FrameTicks ticks;
        std::int64_t now = 1'000'000'000;
        ticks.update(now, 120.0, 0.0f, settings);
        ASSERT_EQ(ticks.ticks(), 1);
        // Widened before multiplying, as 60000 ms in nanoseconds does not fit in an int.
        now += static_cast<std::int64_t>(c.pauseMs) * 1'000'000;
        ticks.update(now, 120.0, 0.5f, settings);
        EXPECT_EQ(ticks.warmedUp(), c.warmedUp) << c.pauseMs << " ms, " << ticks.ticks() << " ticks";
        EXPECT_LE(ticks.ticks(), 1 + c.pauseMs * 30 / 1000) << c.pauseMs << " ms";
        EXPECT_FALSE(settings.audioActive) << "the tick that ends the warm-up still counts as silence";
        // 40 ms makes one more tick due. After 2600 ms it can at most be the 80th, which ends the
        // warm-up and is itself still silent, so that case expects no audio here either.
        now += 40'000'000;
        ticks.update(now, 120.0, 0.5f, settings);
        EXPECT_EQ(settings.audioActive, c.warmedUp) << c.pauseMs << " ms";
    }
}

TEST(BackgroundMotion, TheFieldIsAtRestUntilADropAndAgainOnceEveryPuckHasLanded)
{
    MotionRig rig;
    EXPECT_TRUE(rig.field.isAtRest()) << "the twenty made at once stand still";
    rig.settings.audioActive = true;
    ASSERT_GT(framesUntilADrop(rig, 120.0), 0);
    EXPECT_FALSE(rig.field.isAtRest());
    // Cleared so that no further drop starts, and the loop advances the field directly, so no tick
    // can set the flag again from a level.
    rig.settings.audioActive = false;
    // Each movement takes a second; the last drop's push and entry end together.
    int frames = 0;
    while (!rig.field.isAtRest() && frames < 200)
    {
        rig.field.advance(16.0f);
        ++frames;
    }
    EXPECT_TRUE(rig.field.isAtRest());
    // A second is 62.5 frames of 16 ms, so about 63 are expected, with a little room on both
    // sides.
    EXPECT_GE(frames, 60);
    EXPECT_LE(frames, 64);
}

TEST(BackgroundMotion, SilenceKeepsTheTwentyPucksStillWhateverTheTempo)
{
    for (const auto bpm : {120.0, 240.0})
    {
        MotionRig rig;
        // Twenty made; each new row pushes the oldest ones off the bottom at once.
        ASSERT_EQ(rig.field.spawnedCount(), 20);
        ASSERT_GT(rig.field.shapes().size(), 5u);
        const auto before = rig.snapshot();
        // Were the silence ignored, a drop every 16 frames at 120 BPM would add 39 pucks in this
        // time, and one every 8 frames at 240 BPM would add 78.
        for (int frame = 0; frame < 625; ++frame) // 10 s
            rig.frame(bpm, 0.0f);
        const auto after = rig.snapshot();
        ASSERT_EQ(after.size(), before.size()) << bpm << " BPM";
        EXPECT_EQ(rig.field.spawnedCount(), 20) << bpm << " BPM";
        for (std::size_t i = 0; i < after.size(); ++i)
        {
            // Compared exactly, since a puck at rest must not drift even by a rounding error.
            EXPECT_EQ(after[i].x, before[i].x) << bpm << " BPM, puck " << i;
            EXPECT_EQ(after[i].y, before[i].y) << bpm << " BPM, puck " << i;
            EXPECT_TRUE(after[i].tweens.empty());
        }
    }
}

TEST(BackgroundMotion, WhileTheAudioSoundsAPuckDropsAtTheFirstFramePastTheInterval)
{
    // At 120 BPM 15 frames make 240 ms, short of the 250 ms interval, and 16 make 256. At 60 BPM
    // the 32nd frame is 12 ms late; were that carried over, the next drop would come after 31
    // frames, so the equal second count shows the timer starting again from zero.
    for (const auto& [bpm, frames] : {std::pair{120.0, 16}, std::pair{60.0, 32}})
    {
        MotionRig rig;
        // Set by hand to skip the warm-up. These frames all fall within its 80 ticks, so the test
        // also relies on warm-up ticks leaving the flag alone.
        rig.settings.audioActive = true;
        EXPECT_EQ(framesUntilADrop(rig, bpm), frames) << bpm << " BPM";
        // And again from there.
        EXPECT_EQ(framesUntilADrop(rig, bpm), frames) << bpm << " BPM";
    }
}

TEST(BackgroundMotion, ASpawnRequestDropsOnePuckInSilence)
{
    MotionRig rig;
    rig.settings.spawnRequest = true;
    // With a limit of one frame the request must be served at once, long before the 250 ms
    // interval is up.
    EXPECT_EQ(framesUntilADrop(rig, 120.0, 1), 1);
    EXPECT_FALSE(rig.settings.spawnRequest.load());
    rig.frame(120.0, 0.0f);
    EXPECT_EQ(rig.field.spawnedCount(), 21) << "one request, one puck";
}

TEST(BackgroundMotion, ADropLandsAfterASecondAnEighthOfTheWayAtHalfTime)
{
    MotionRig rig;
    rig.field.spawnShape(true);
    // The newest puck is at the back, and this pointer follows it as it moves.
    const auto dropped = rig.field.shapes().back();
    const auto start = dropped->y;
    const auto entry = rig.settings.entryDrop;
    // 25 steps of 20 ms are half of the one-second movement, where a cubic start has covered 0.5
    // cubed, an eighth of the way.
    for (int frame = 0; frame < 25; ++frame)
        rig.field.updateTweens(20.0f);
    EXPECT_NEAR(start - dropped->y, entry / 8.0f, 1e-4f) << "cubic in, half way";
    for (int frame = 0; frame < 25; ++frame)
        rig.field.updateTweens(20.0f);
    EXPECT_NEAR(start - dropped->y, entry, 1e-5f);
    EXPECT_TRUE(dropped->tweens.empty());
}

TEST(BackgroundMotion, ANewRowMovesEveryPuckDownByItsHeightAndTheGap)
{
    MotionRig rig;
    rig.field.clear();
    // A full top row: no gap is wider than any new puck.
    for (int i = 0; i < 5; ++i)
        rig.field.place(Shape{0.1f, 0.15f, i, 0.1f + 0.2f * static_cast<float>(i), 1.0f, {}}, true);
    // Not part of the top row, yet a new row has to push it down too.
    rig.field.place(Shape{0.08f, 0.1f, 0, 0.5f, 0.6f, {}}, false);
    const auto before = rig.snapshot();
    rig.field.spawnShape(true);
    const auto added = rig.field.shapes().back();
    ASSERT_EQ(rig.field.topRow().size(), 1u) << "a new row starts with the new puck";
    const auto push = added->height + rig.settings.rowGap;
    // 70 frames are 1120 ms, enough for the one-second push and entry to end.
    for (int frame = 0; frame < 70; ++frame)
        rig.field.updateTweens(16.0f);
    // No puck may have left at the bottom, or the indices below would no longer match the
    // snapshot.
    ASSERT_EQ(rig.field.shapes().size(), before.size() + 1);
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR(rig.field.shapes()[i]->y, before[i].y - push, 1e-5f) << "puck " << i;
    EXPECT_NEAR(added->y, 1.0f, 1e-5f);
}

TEST(BackgroundMotion, ATallerPuckJoiningTheTopRowMovesTheFieldByTheDifference)
{
    MotionRig rig;
    rig.field.clear();
    // One low, narrow puck at the left leaves room beside it, so the new one joins this row
    // instead of starting another.
    rig.field.place(Shape{0.05f, 0.01f, 0, 0.06f, 1.0f, {}}, true);
    rig.field.place(Shape{0.05f, 0.1f, 1, 0.5f, 0.5f, {}}, false);
    // Without animation the moves are done on return, so the positions can be checked with no
    // frames in between.
    rig.field.spawnShape(false);
    const auto added = rig.field.shapes().back();
    ASSERT_EQ(rig.field.topRow().size(), 2u) << "it joined the row";
    // A new puck 0.06 high would give 0.05, taking the row from 1.0 to 0.95 and the puck below
    // from 0.5 to 0.45. As y is the top edge, both pucks of the row then end at 0.94.
    const auto difference = added->height - 0.01f;
    EXPECT_NEAR(rig.field.shapes()[0]->y, 1.0f - difference, 1e-6f);
    EXPECT_NEAR(rig.field.shapes()[1]->y, 0.5f - difference, 1e-6f);
    EXPECT_FLOAT_EQ(added->y, 1.0f) << "the row's pucks share their bottom edge";
    EXPECT_FLOAT_EQ(rig.field.topRowHeight(), added->height);
}

TEST(BackgroundMotion, TenMinutesAt240BpmStayBoundedAndRegenerateGivesTwenty)
{
    MotionRig rig;
    rig.settings.audioActive = true;
    std::size_t most = 0;
    // Ten minutes of 16 ms frames, with a drop about every eighth: over 4000 pucks, so the bound
    // below holds only if they leave at the bottom.
    for (int frame = 0; frame < 37'500; ++frame)
    {
        rig.frame(240.0, 0.5f);
        most = std::max(most, rig.field.shapes().size());
    }
    EXPECT_GT(most, 20u);
    EXPECT_LT(most, 120u);
    EXPECT_LT(rig.field.topRow().size(), 20u);
    EXPECT_TRUE(rig.allFinite());

    rig.settings.regenerate = true;
    // Silenced so that the frame serving the request adds no drop of its own to the twenty.
    rig.settings.audioActive = false;
    const auto made = rig.field.spawnedCount();
    rig.frame(240.0, 0.0f);
    EXPECT_FALSE(rig.settings.regenerate.load());
    // The count runs on through a regenerate, so only the difference tells how many were made.
    EXPECT_EQ(rig.field.spawnedCount() - made, 20);
    EXPECT_GT(rig.field.shapes().size(), 5u);
    EXPECT_LE(rig.field.shapes().size(), 20u);
    for (const auto& shape : rig.field.shapes())
        EXPECT_TRUE(shape->tweens.empty());
}

// A movement with no length or no speed would divide by zero: the puck would turn NaN, never
// leave at the bottom and pile up with every drop. It completes at once instead.
TEST(BackgroundMotion, MovementsWithoutLengthOrSpeedCompleteAtOnce)
{
    const struct
    {
        const char* name;
        // A zero entryDrop gives a movement no length, and a zero tweenRate gives it no speed.
        float entryDrop;
        float tweenRate;
    } cases[] = {{"entry drop 0", 0.0f, 1.0f}, {"tween rate 0", 0.25f, 0.0f}, {"both", 0.0f, 0.0f}};
    for (const auto& c : cases)
    {
        MotionRig rig;
        rig.settings.entryDrop = c.entryDrop;
        rig.settings.tweenRate = c.tweenRate;
        rig.settings.audioActive = true;
        std::size_t most = 0;
        for (int frame = 0; frame < 37'500; ++frame)
        {
            rig.frame(240.0, 0.5f);
            most = std::max(most, rig.field.shapes().size());
            for (const auto& shape : rig.field.shapes())
                for (const auto& tween : shape->tweens)
                    ASSERT_TRUE(std::hypot(tween.dx, tween.dy) > 0.0f && tween.rate > 0.0f)
                        << c.name << ": a movement without length or speed outlived its frame";
        }
        EXPECT_TRUE(rig.allFinite()) << c.name;
        EXPECT_LT(most, 120u) << c.name;
    }
}

TEST(BackgroundMotion, PucksFadeInBelowTheirEntryAndOutNearTheBottom)
{
    // The table rests on the default settings: alpha falls from 1 at y 1.0 to 0 at 1.25, so 1.125
    // gives a half, and near the bottom 0.135 is half of 0.27, where the puck is fully visible.
    const RendererSettings settings;
    const struct
    {
        float y;
        float alpha;
    } cases[] = {{0.5f, 1.0f}, {0.135f, 0.5f}, {1.125f, 0.5f}, {1.25f, 0.0f}, {1.0f, 1.0f}, {0.27f, 1.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(shapeAlpha(Shape{0.1f, 0.1f, 0, 0.5f, c.y, {}}, settings), c.alpha, 1e-5f) << "y " << c.y;
}
} // namespace
