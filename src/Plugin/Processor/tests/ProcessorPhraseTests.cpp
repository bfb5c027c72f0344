// SPDX-License-Identifier: GPL-3.0-or-later
// Phrases steering the wet path: where a start takes effect, the grid that carries across blocks,
// what an end puts back, and what a transport stop releases.

#include "ProcessorRig.h"

#include <gtest/gtest.h>

using namespace ProcessorTesting;

namespace
{
constexpr int k_phraseNote = 61;

// A 15 kHz tone on the wet copy alone, behind a 1 kHz low-pass: it passes only once a phrase
// opens the filter.
void holdToneBehindClosedFilter(ProcessorRig& rig)
{
    rig.set("dry", 0.0f);
    rig.set("wet", 100.0f);
    rig.set("global_lo_pass", 1000.0f);
    rig.set("hicut_modulation_0", 1.0f);
    rig.render(24000, k_block, {{0, juce::MidiMessage::noteOn(1, k_toneNote15k, 1.0f)}});
}

class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setBpm(120.0);
        position.setPpqPosition(m_ppq);
        position.setIsPlaying(playing);
        return position;
    }
    bool playing = true;
    double m_ppq = 0.0;
};

struct ParameterChanges : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override { indices.push_back(index); }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    std::vector<int> indices;
};
} // namespace

TEST(ProcessorPhrases, AStartMidBlockOpensTheFilterThereAtOnce)
{
    ProcessorRig rig;
    holdToneBehindClosedFilter(rig);
    const auto closed = rig.render(k_block, k_block);
    EXPECT_LT(closed.getRMSLevel(0, 0, k_block), 0.02f);

    const auto block = rig.render(k_block, k_block, {{100, juce::MidiMessage::noteOn(1, k_phraseNote, 1.0f)}});
    EXPECT_EQ(rig.processor().getSequencer().getActivePatternIndex(), 0);
    EXPECT_LT(block.getRMSLevel(0, 0, 96), 0.02f);
    // A 15 ms ramp would still hold the cutoff near 1 kHz here; the jump has let the tone through.
    EXPECT_GT(block.getRMSLevel(0, 150, 200), 0.2f);
}

TEST(ProcessorPhrases, TheGridCarriesAcrossBlocks)
{
    ProcessorRig rig(false, 44100.0, 512);
    auto& processor = rig.processor();
    ASSERT_EQ(processor.getModulationGridLength(), 662);
    // Grid points fall where the phase plus the sample index reaches the length: at 0 in the first
    // block, then at 150 and 300.
    std::vector<int> points;
    for (int block = 0; block < 3; ++block)
    {
        const int phase = processor.getModulationGridPhase();
        points.push_back((662 - phase) % 662);
        rig.render(512, 512);
    }
    EXPECT_EQ(points, (std::vector<int>{0, 150, 300}));
}

TEST(ProcessorPhrases, AnEndPutsTheCutoffBackAndTellsTheHost)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    holdToneBehindClosedFilter(rig);
    rig.render(k_block, k_block, {{0, juce::MidiMessage::noteOn(1, k_phraseNote, 1.0f)}});
    rig.render(4 * k_block, k_block);
    EXPECT_GT(processor.getParameterManager().getRawValue("global_lo_pass"), 19000.0f);

    ParameterChanges changes;
    processor.addListener(&changes);
    processor.getSequencer().requestPatternStop(0);
    rig.render(2 * k_block, k_block);
    processor.removeListener(&changes);
    EXPECT_EQ(processor.getSequencer().getActivePatternIndex(), -1);
    EXPECT_NEAR(processor.getParameterManager().getRawValue("global_lo_pass"), 1000.0f, 1.0f);
    const int lowPassIndex = processor.getParameterManager().getParameter("global_lo_pass")->getParameterIndex();
    EXPECT_NE(std::find(changes.indices.begin(), changes.indices.end(), lowPassIndex), changes.indices.end());
}

TEST(ProcessorPhrases, ATransportStopReleasesLatchedKeysOnce)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    TestPlayHead playHead;
    processor.setPlayHead(&playHead);
    rig.set("playback_0", 1.0f);
    rig.render(4800, k_block, {{0, juce::MidiMessage::noteOn(1, k_toneNote1k, 1.0f)}});
    EXPECT_GT(rig.render(k_block, k_block).getRMSLevel(0, 0, k_block), 0.1f);

    playHead.playing = false;
    rig.render(9600, k_block);
    EXPECT_LT(rig.render(k_block, k_block).getMagnitude(0, k_block), 1.0e-4f);

    // Still stopped: a latched key played now keeps sounding.
    rig.render(4800, k_block, {{0, juce::MidiMessage::noteOn(1, k_toneNote1k, 1.0f)}});
    EXPECT_GT(rig.render(k_block, k_block).getRMSLevel(0, 0, k_block), 0.1f);
    processor.setPlayHead(nullptr);
}

// Each insert's Mix follows its lane while a phrase with that switch on plays (the lanes start at
// 0), and the end puts the Mix back, telling the host.
TEST(ProcessorPhrases, EachInsertMixFollowsItsLaneAndComesBackAtTheEnd)
{
    for (const auto& [effect, modulation] :
         {std::pair{"Noise", "noise_modulation_0"}, std::pair{"Dynamic", "dynamics_modulation_0"},
          std::pair{"Reverb", "reverb_modulation_0"}})
    {
        SCOPED_TRACE(effect);
        ProcessorRig rig;
        auto& processor = rig.processor();
        const juce::String mix = juce::String(effect) + "_mix";
        rig.set(juce::String(effect) + "_power", 1.0f);
        rig.set(mix, 80.0f);
        rig.set(modulation, 1.0f);
        rig.render(k_block, k_block, {{0, juce::MidiMessage::noteOn(1, k_phraseNote, 1.0f)}});
        rig.render(4 * k_block, k_block);
        ASSERT_EQ(processor.getSequencer().getActivePatternIndex(), 0);
        EXPECT_NEAR(processor.getParameterManager().getRawValue(mix), 0.0f, 1.0e-3f);

        ParameterChanges changes;
        processor.addListener(&changes);
        processor.getSequencer().requestPatternStop(0);
        rig.render(2 * k_block, k_block);
        processor.removeListener(&changes);
        EXPECT_NEAR(processor.getParameterManager().getRawValue(mix), 80.0f, 0.05f);
        const int mixIndex = processor.getParameterManager().getParameter(mix)->getParameterIndex();
        EXPECT_NE(std::find(changes.indices.begin(), changes.indices.end(), mixIndex), changes.indices.end());
    }
}
