// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/SamplePlayHead.h"
#include "LoopSteps.h"

#include <gtest/gtest.h>

#include <cmath>

using Velmo::Core::Sample::SamplePlayHead;

namespace
{
// Sample i holds the value i, so every output sample names the source sample it came from.
juce::AudioBuffer<float> makeIndexRamp(int length)
{
    // Floats hold whole numbers exactly up to 2^24, so tests on a ramp of 1000 or 2000 samples can
    // compare with EXPECT_EQ as long as no fade gain is applied.
    juce::AudioBuffer<float> buffer(1, length);
    for (int i = 0; i < length; ++i)
        buffer.setSample(0, i, static_cast<float>(i));
    return buffer;
}

// 1.0 inside [start, end), `outside` elsewhere.
juce::AudioBuffer<float> makeRegionMask(int length, int start, int end, float inside, float outside)
{
    // Equal levels give a constant signal, so the output is then the gain itself. With 1 and 0, or
    // 0 and 1, only material from one side of the region bounds reaches the output, which
    // separates the two halves of a crossfade.
    juce::AudioBuffer<float> buffer(1, length);
    for (int i = 0; i < length; ++i)
        buffer.setSample(0, i, i >= start && i < end ? inside : outside);
    return buffer;
}

// Reading leaves the head where it is; the separate advance moves it, so both calls need the same
// count for successive chunks to join up. The buffer starts with no channels or samples, and read
// has to size it.
juce::AudioBuffer<float> readNext(SamplePlayHead& head, const juce::AudioBuffer<float>& input, int count)
{
    juce::AudioBuffer<float> output;
    head.read(output, input, count);
    head.advance(count);
    return output;
}
} // namespace

TEST(SamplePlayHead, AdvanceThroughTheRegion)
{
    struct Case
    {
        const char* name;
        bool forward, loop, pendulum;
        // Lengths of two successive advances, so that a row can land exactly on a region end with
        // the first and show with the second what happens from there.
        double first, second;
        double offset, position;
        int repeats;
        bool finished, forwardAfter;
        int remaining;
    };
    // Region [100, 1100) of 2000 samples.
    const Case cases[] = {
        {"one pass stops at the end", true, false, false, 600, 600, 1000, 1100, 0, true, true, 0},
        {"loop wraps", true, true, false, 600, 600, 0, 300, 1, false, true, 1000},
        {"backward loop wraps below the start", false, true, false, 50, 10, 60, 1040, 0, false, false, 940},
        {"backward one pass stops at the start", false, false, false, 1000, 5, 1000, 100, 0, true, false, 0},
        {"pendulum turns once", true, false, true, 1000, 400, 400, 700, 1, false, false, 600},
        {"pendulum ends after the way back", true, false, true, 1000, 1000, 1000, 100, 2, true, true, 0},
        {"looping pendulum turns at every end", true, true, true, 1000, 1000, 0, 100, 2, false, true, 1000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SamplePlayHead head(2000, 100, 1100, c.forward, c.loop, c.pendulum);
        // In the row where the pendulum turns once, the first 1000 samples reach the trim end and
        // flip the direction. The next 400 count from there: offset 400, position 1100 - 400 =
        // 700, and 600 samples left on the way back.
        head.advance(c.first);
        head.advance(c.second);
        EXPECT_DOUBLE_EQ(head.getOffset(), c.offset);
        EXPECT_DOUBLE_EQ(head.getPosition(), c.position);
        EXPECT_EQ(head.getRepeats(), c.repeats);
        EXPECT_EQ(head.isFinished(), c.finished);
        EXPECT_EQ(head.isForward(), c.forwardAfter);
        // In each row this is the region's 1000 samples minus the offset of the current pass, so
        // an offset of 60 leaves 940.
        EXPECT_EQ(head.getRemainingSamples(), c.remaining);
    }
}

TEST(SamplePlayHead, PendulumTurnsOnlyTwice)
{
    SamplePlayHead head(1000, 0, 1000, true, false, true);
    head.advance(1000);
    head.advance(1000);
    ASSERT_TRUE(head.isFinished());
    // The way out and the way back have used up both turns. A finished head has to swallow this
    // further advance: a third turn would raise the repeats to 3 and give the note samples to play
    // again.
    head.advance(500);
    EXPECT_EQ(head.getRepeats(), 2);
    EXPECT_EQ(head.getRemainingSamples(), 0);
}

TEST(SamplePlayHead, ReadsInPlaybackOrderAndWrapsAtTheRegionEnds)
{
    const auto input = makeIndexRamp(2000);
    {
        SamplePlayHead forward(2000, 100, 1100, true, true, false);
        // 995 samples into the region is source sample 1095. Five more reach 1099, the last one
        // inside because the trim end is exclusive, and the sixth comes from the trim start at
        // 100.
        forward.advance(995);
        const auto output = readNext(forward, input, 10);
        const float expected[] = {1095, 1096, 1097, 1098, 1099, 100, 101, 102, 103, 104};
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(output.getSample(0, i), expected[i]) << i;
    }
    {
        // The first backward sample is the one just below the trim end.
        SamplePlayHead backward(2000, 100, 1100, false, true, false);
        const auto output = readNext(backward, input, 3);
        EXPECT_EQ(output.getSample(0, 0), 1099.0f);
        EXPECT_EQ(output.getSample(0, 2), 1097.0f);
        // With the 3 samples already read this makes 997 played, so the next source sample is 1099
        // - 997 = 102. Three samples remain down to and including 100 before the wrap to 1099.
        backward.advance(994);
        const auto seam = readNext(backward, input, 6);
        const float expected[] = {102, 101, 100, 1099, 1098, 1097};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(seam.getSample(0, i), expected[i]) << i;
    }
}

TEST(SamplePlayHead, SetTrimRescalesOrRefuses)
{
    SamplePlayHead head(2000, 0, 1000, true, false, false);
    head.advance(500);
    // Setting the trim the head already has reports false, so a caller can tell that nothing
    // moved.
    EXPECT_FALSE(head.setTrim(0, 1000));
    EXPECT_TRUE(head.setTrim(700, 700));
    EXPECT_TRUE(head.setTrim(800, 300));
    EXPECT_EQ(head.getTrimStart(), 0);
    EXPECT_EQ(head.getTrimEnd(), 1000);

    // The head keeps its relative place in the region: 500 of 1000 samples is half way, which
    // becomes 125 of 250.
    EXPECT_TRUE(head.setTrim(0, 250));
    EXPECT_DOUBLE_EQ(head.getOffset(), 125.0);
    EXPECT_DOUBLE_EQ(head.getPosition(), 250.0);
    EXPECT_EQ(head.getTrimLength(), 250);
}

// A region has to lie inside the sample and hold at least one sample. Usually the start stays and
// the end becomes start + 1, as 700, 300 gives 700, 701. At the very end there is no room for
// that, so 1000, 1000 moves the start back to 999. Bounds outside the sample are clamped to it.
TEST(SamplePlayHead, InvalidTrimsKeepOneSample)
{
    struct Case
    {
        int start, end, validStart, validEnd;
    };
    const Case cases[] = {
        {500, 500, 500, 501}, {1000, 1000, 999, 1000}, {700, 300, 700, 701}, {-5, 2000, 0, 1000}, {0, 1000, 0, 1000}};
    for (const auto& c : cases)
    {
        const auto region = SamplePlayHead::makeValidRegion(1000, c.start, c.end);
        EXPECT_EQ(region.start, c.validStart) << c.start << " " << c.end;
        EXPECT_EQ(region.end, c.validEnd) << c.start << " " << c.end;
    }

    // A play head built on an empty trim plays its one sample instead of failing its checks.
    const auto input = makeIndexRamp(1000);
    // The empty trim at 600 becomes [600, 601). After its single sample a one-shot head is
    // finished, while a looping one wraps onto the same sample and goes on.
    for (const bool loop : {false, true})
    {
        SamplePlayHead head(1000, 600, 600, true, loop, false);
        EXPECT_EQ(head.getRemainingSamples(), 1);
        EXPECT_EQ(readNext(head, input, 1).getSample(0, 0), 600.0f);
        EXPECT_EQ(head.isFinished(), !loop);
    }
}

TEST(SamplePlayHead, NormalisedPositionFollowsPlaybackOrder)
{
    SamplePlayHead forward(1000, 0, 1000, true, false, false);
    forward.advance(250);
    EXPECT_FLOAT_EQ(forward.getNormalisedPosition(), 0.25f);

    // The normalised position is a place in the source, not the share already played: 250 samples
    // down from the end is 750 of 1000.
    SamplePlayHead backward(1000, 0, 1000, false, false, false);
    backward.advance(250);
    EXPECT_FLOAT_EQ(backward.getNormalisedPosition(), 0.75f);

    SamplePlayHead reversed(1000, 0, 1000, true, true, false);
    // Applied twice but undone by a single revert below: the inverse is a state that is on or off,
    // neither a toggle nor a count.
    reversed.applyInverse();
    reversed.applyInverse();
    reversed.advance(250);
    EXPECT_FALSE(reversed.isForward());
    // Under the inverse the offset of a head built forward runs down from where it stood, here
    // below zero. The looping region wraps that to 750 of 1000, hence 0.75 on the next line.
    EXPECT_DOUBLE_EQ(reversed.getOffset(), -250.0);
    EXPECT_FLOAT_EQ(reversed.getNormalisedPosition(), 0.75f);
    reversed.revertInverse();
    EXPECT_TRUE(reversed.isForward());
    EXPECT_FALSE(reversed.isInverseApplied());
}

TEST(SamplePlayHead, RegionFadesAreLinearAtBothEnds)
{
    // A constant input of 1 makes the output equal to the fade gain.
    const auto input = makeRegionMask(1000, 0, 1000, 1.0f, 1.0f);
    for (const bool forward : {true, false})
    {
        SCOPED_TRACE(forward);
        SamplePlayHead head(1000, 0, 1000, forward, false, false);
        head.setFadeLength(100);
        juce::AudioBuffer<float> output(1, 1000);
        // Four chunks make up the pass, so the fade gains have to follow the head's position in
        // the region and not the index within a chunk.
        for (int start = 0; start < 1000; start += 250)
        {
            const auto chunk = readNext(head, input, 250);
            output.copyFrom(0, start, chunk, 0, 0, 250);
        }
        for (int i = 0; i < 100; ++i)
        {
            // In playback order: rising from 0 over the first 100 samples, falling to 0 over the last.
            EXPECT_NEAR(output.getSample(0, i),
                        forward ? static_cast<float>(i) / 100.0f : static_cast<float>(i + 1) / 100.0f, 1e-5f)
                << i;
            // The gain belongs to the source sample, whatever the direction: sample 0 gets 0 and
            // sample 999 gets 0.01. That is why the i and i + 1 forms swap between forward and
            // backward.
            EXPECT_NEAR(output.getSample(0, 999 - i),
                        forward ? static_cast<float>(i + 1) / 100.0f : static_cast<float>(i) / 100.0f, 1e-5f)
                << i;
        }
        EXPECT_EQ(output.getSample(0, 500), 1.0f);
    }

    // Without a call to setFadeLength there is no fade, so even the first and last samples come
    // through at full level.
    SamplePlayHead unfaded(1000, 0, 1000, true, false, false);
    const auto output = readNext(unfaded, input, 1000);
    EXPECT_EQ(output.getSample(0, 0), 1.0f);
    EXPECT_EQ(output.getSample(0, 999), 1.0f);
}

// Over the last 100 samples before the trim end, 1100 to 1199, the head mixes in the 100 samples
// that lead up to the trim start, 100 to 199. Those lie outside the region, so the masks can tell
// the two apart. Half way, at x = 0.5, the outgoing gain is 0.707 and the incoming 0.293, which
// add up to 1.
TEST(SamplePlayHead, ForwardSeamGainsSumToOne)
{
    // Region [200, 1200) of 1400; 100-sample crossfade. Outgoing and incoming isolated by masks.
    const auto outgoingOnly = makeRegionMask(1400, 200, 1200, 1.0f, 0.0f);
    const auto incomingOnly = makeRegionMask(1400, 200, 1200, 0.0f, 1.0f);
    for (const auto* input : {&outgoingOnly, &incomingOnly})
    {
        SamplePlayHead head(1400, 200, 1200, true, true, false);
        head.setFadeLength(100);
        readNext(head, *input, 900);
        const auto seam = readNext(head, *input, 100);
        for (int i = 0; i < 100; ++i)
        {
            const double x = i / 100.0;
            const double expected = input == &outgoingOnly ? std::sqrt(1.0 - x) : 1.0 - std::sqrt(1.0 - x);
            EXPECT_NEAR(seam.getSample(0, i), expected, 1e-6) << i;
        }
    }

    // The sum: a constant signal passes the seam unchanged.
    const auto constant = makeRegionMask(1400, 0, 1400, 1.0f, 1.0f);
    SamplePlayHead head(1400, 200, 1200, true, true, false);
    head.setFadeLength(100);
    // Stops at source sample 1150, so the next chunk holds the second half of the crossfade and
    // the first 50 samples of the new pass. A fade-in repeated after the wrap would show there as
    // a dip.
    readNext(head, constant, 950);
    const auto seam = readNext(head, constant, 100);
    for (int i = 0; i < 100; ++i)
        EXPECT_NEAR(seam.getSample(0, i), 1.0f, 1e-6f) << i;
}

// Played backward, the seam lies over source samples 299 down to 200, and the incoming material
// comes from just above the trim end, at 1200 and up. Here the squares of the gains add up to 1,
// not the gains themselves: at x = 0.5 both are 0.707.
TEST(SamplePlayHead, BackwardSeamGainsAreEqualPower)
{
    const auto outgoingOnly = makeRegionMask(1400, 200, 1200, 1.0f, 0.0f);
    const auto incomingOnly = makeRegionMask(1400, 200, 1200, 0.0f, 1.0f);
    juce::AudioBuffer<float> seams[2];
    int which = 0;
    for (const auto* input : {&outgoingOnly, &incomingOnly})
    {
        SamplePlayHead head(1400, 200, 1200, false, true, false);
        head.setFadeLength(100);
        readNext(head, *input, 900);
        // One chunk longer than the zone: the incoming audio must still be mixed in.
        seams[which++] = readNext(head, *input, 100);
    }
    for (int i = 0; i < 100; ++i)
    {
        const double x = (i + 1) / 100.0; // playback reaches the trim start last
        EXPECT_NEAR(seams[0].getSample(0, i), std::sqrt(1.0 - x), 1e-6) << i;
        EXPECT_NEAR(seams[1].getSample(0, i), std::sqrt(x), 1e-6) << i;
        const double power = std::pow(seams[0].getSample(0, i), 2.0) + std::pow(seams[1].getSample(0, i), 2.0);
        EXPECT_NEAR(power, 1.0, 1e-5) << i;
    }

    SamplePlayHead head(1400, 200, 1200, false, true, false);
    head.setFadeLength(100);
    // The next 300 samples begin well before the crossfade, which starts at index 200 of that
    // chunk. Index 250 is therefore the 51st sample of the zone, with gain sqrt(0.51), and index
    // 299 the last, with gain 1.
    readNext(head, incomingOnly, 700);
    const auto longChunk = readNext(head, incomingOnly, 300);
    EXPECT_NEAR(longChunk.getSample(0, 299), std::sqrt(1.0), 1e-6);
    EXPECT_NEAR(longChunk.getSample(0, 250), std::sqrt(0.51), 1e-6);
}

TEST(SamplePlayHead, SeamsOfUntrimmedLoopsDoNotStep)
{
    struct Case
    {
        const char* name;
        bool forward;
        int trimStart, trimEnd;
    };
    // A sine that starts and ends away from a zero crossing, so a jump at the seam would show.
    constexpr int length = 4800;
    // At 330 Hz and 48 kHz, 4000 samples hold 27.5 periods. A bare wrap from there to sample 0
    // would jump from about -0.38 to 0.39, while the sine itself moves by at most about 0.022 per
    // sample.
    juce::AudioBuffer<float> sine(1, length);
    for (int i = 0; i < length; ++i)
        sine.setSample(0, i, 0.5f * static_cast<float>(std::sin(0.9 + 6.283185307179586 * 330.0 * i / 48000.0)));
    const float ordinary = LoopSteps::ordinaryStep(sine.getReadPointer(0), length);
    const Case cases[] = {
        {"forward from the sample's start", true, 0, 4000},
        {"backward to the sample's end", false, 1000, length},
        {"forward over the whole sample", true, 0, length},
        {"backward over the whole sample", false, 0, length},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SamplePlayHead head(length, c.trimStart, c.trimEnd, c.forward, true, false);
        head.setFadeLength(96);
        std::vector<float> played;
        // 25600 samples in all, over five passes of even the longest region. The blocks are joined
        // into one signal so that steps across block borders are measured too.
        for (int block = 0; block < 100; ++block)
        {
            const auto out = readNext(head, sine, 256);
            played.insert(played.end(), out.getReadPointer(0), out.getReadPointer(0) + out.getNumSamples());
        }
        // Without wraps in the rendered audio the step limit below would pass without having
        // tested a seam.
        ASSERT_GE(head.getRepeats(), 2);
        float largest = 0.0f;
        for (std::size_t i = 1; i < played.size(); ++i)
            largest = std::max(largest, std::abs(played[i] - played[i - 1]));
        EXPECT_LE(largest, 2.0f * ordinary);
    }
}

TEST(SamplePlayHead, LoopCrossfadeEdgeCases)
{
    const auto constant = makeRegionMask(1000, 0, 1000, 1.0f, 1.0f);
    {
        // No material before a trim start of 0: the tail fades out, and the start fades in again.
        SamplePlayHead head(1000, 0, 1000, true, true, false);
        head.setFadeLength(100);
        readNext(head, constant, 900);
        const auto tail = readNext(head, constant, 100);
        // The outgoing half keeps its square-root curve although nothing is mixed in: sqrt(1 -
        // 0.5) at index 50 and sqrt(1 - 0.99) = 0.1 at the last sample. The pass after it then
        // opens with the linear fade, 50 / 100 at index 50.
        EXPECT_NEAR(tail.getSample(0, 50), std::sqrt(0.5), 1e-6);
        EXPECT_NEAR(tail.getSample(0, 99), std::sqrt(0.01), 1e-6);
        const auto start = readNext(head, constant, 100);
        EXPECT_EQ(start.getSample(0, 0), 0.0f);
        EXPECT_NEAR(start.getSample(0, 50), 0.5f, 1e-6f);
    }
    {
        // A fade longer than the region crossfades over the whole region; the first pass still
        // opens with the full fade.
        SamplePlayHead head(1000, 400, 500, true, true, false);
        // The region holds only 100 samples, so the crossfade is cut to that length and the whole
        // second pass lies inside it. A constant signal still has to come out at 1 throughout.
        head.setFadeLength(400);
        const auto pass = readNext(head, constant, 100);
        EXPECT_EQ(pass.getSample(0, 0), 0.0f);
        const auto next = readNext(head, constant, 100);
        for (int i = 0; i < 100; ++i)
            EXPECT_NEAR(next.getSample(0, i), 1.0f, 1e-6f) << i;
    }
    {
        // No fade, no crossfade.
        SamplePlayHead head(1000, 100, 600, true, true, false);
        // Leaves the head 50 samples before the trim end, so the wrap falls in the middle of the
        // next chunk.
        readNext(head, constant, 450);
        const auto seam = readNext(head, constant, 100);
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(seam.getSample(0, i), 1.0f);
    }
    {
        // The first pass opens with a fade; the second pass does not.
        SamplePlayHead head(1000, 100, 600, true, true, false);
        head.setFadeLength(50);
        const auto first = readNext(head, constant, 500);
        EXPECT_EQ(first.getSample(0, 0), 0.0f);
        EXPECT_NEAR(first.getSample(0, 25), 0.5f, 1e-6f);
        // The crossfade at the end of the first pass has already brought in the 50 samples before
        // the trim start, so the new pass continues at full level. Fading in again would leave a
        // gap at the seam.
        const auto second = readNext(head, constant, 10);
        EXPECT_NEAR(second.getSample(0, 0), 1.0f, 1e-6f);
    }
}
