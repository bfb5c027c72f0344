// SPDX-License-Identifier: GPL-3.0-or-later
// The background's frame update reads the tempo and level the audio thread writes: a thread
// standing in for the OpenGL thread runs it while the processor plays notes under a changing
// tempo. Built on its own for the thread sanitizer, without the editor's library.
#include "ProcessorRig.h"
#include "UI/Rendering/FrameTicks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace
{
using namespace ProcessorTesting;
using Velmo::UI::Rendering::FrameTicks;
using Velmo::UI::Rendering::RendererSettings;

class ChangingTempo : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setBpm(bpm);
        position.setPpqPosition(ppq);
        position.setIsPlaying(true);
        return position;
    }

    double bpm = 90.0;
    double ppq = 0.0;
};

TEST(BackgroundTicksWithProcessor, TheFrameUpdateFollowsAProcessorPlayingUnderAChangingTempo)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    ChangingTempo playHead;
    processor.setPlayHead(&playHead);
    const double tempos[] = {90.0, 120.0, 174.0};

    std::atomic<bool> framesDone{false};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, k_block);
            for (int block = 0; !framesDone.load() || block < 48; ++block)
            {
                playHead.bpm = tempos[(block / 8) % 3];
                juce::MidiBuffer midi;
                if (block % 16 == 0)
                    midi.addEvent(juce::MidiMessage::noteOn(1, k_toneNote1k, 0.9f), 3);
                processor.processBlock(buffer, midi);
                playHead.ppq += k_block / k_rate * playHead.bpm / 60.0;
                ++blocks;
            }
        });

    std::set<float> intervals;
    int activeFrames = 0;
    std::thread frames(
        [&]
        {
            RendererSettings settings;
            FrameTicks ticks;
            std::int64_t now = 0;
            // Past the warm-up, and on until the audio has gone through every tempo twice while
            // the frames listen for sound, and the frames have heard it or the audio has played on
            // for a long while: on a busy machine either thread may run far ahead, and the notes
            // sound in only some of the blocks.
            int blocksAtWarmUp = -1;
            for (int frame = 0;; ++frame)
            {
                now += 16'000'000;
                ticks.update(now, processor.getHostBpm(), processor.getSampleOutputLevel(), settings);
                intervals.insert(settings.spawnInterval);
                activeFrames += settings.audioActive ? 1 : 0;
                if (ticks.warmedUp() && blocksAtWarmUp < 0)
                    blocksAtWarmUp = blocks.load();
                const auto blocksSinceWarmUp = blocksAtWarmUp < 0 ? 0 : blocks.load() - blocksAtWarmUp;
                if (frame >= 300 && blocksSinceWarmUp >= 48 && (activeFrames > 0 || blocksSinceWarmUp >= 960))
                    break;
                std::this_thread::yield();
            }
            framesDone.store(true);
        });
    frames.join();
    audio.join();
    processor.setPlayHead(nullptr);

    std::set<float> expected{static_cast<float>(60.0 / (2.0 * 120.0))};
    for (const auto bpm : tempos)
        expected.insert(static_cast<float>(60.0 / (2.0 * bpm)));
    for (const auto interval : intervals)
        EXPECT_TRUE(expected.count(interval) == 1) << "an interval of no tempo played: " << interval;
    EXPECT_GT(activeFrames, 0) << "the notes never counted as sound";
}
} // namespace
