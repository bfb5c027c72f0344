// SPDX-License-Identifier: GPL-3.0-or-later
// What the editor asks of the processor: sample assignments with a completion it can trust,
// phrase copies, the musical key, the effect order, sample previews and the accessors.

#include "AllocationCounter.h"
#include "Dsp/DspParamSet.h"
#include "ProcessorRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <thread>

using namespace ProcessorTesting;

namespace
{
// Each callback's calls, and the keyboard's completions with the thread they came on.
struct Completions : Velmo::Plugin::BankStateHandler::Listener
{
    struct Completed
    {
        int key, bank, sample;
        bool onMessageThread;
    };
    std::vector<Completed> completed;

    void sampleBindingAssignCompleted(int keyIndex, int bankId, int sampleId) override
    {
        completed.push_back({keyIndex, bankId, sampleId, juce::MessageManager::existsAndIsCurrentThread()});
    }
};

struct Calls
{
    std::vector<bool> results;
    std::function<void(bool)> callback()
    {
        return [this](bool ok) { results.push_back(ok); };
    }
};

struct AssignmentCase
{
    std::string name;
    // Assigns through the processor, banks 0 to 3 loaded; checks right away and once every key is
    // ready.
    std::function<void(ProcessorRig&, Completions&)> run;
};

void settle(ProcessorRig& rig)
{
    rig.processor().waitUntilKeysReady();
    ProcessorRig::dispatch();
}

const std::vector<AssignmentCase> k_assignments = {
    {"BankThreeSampleSeven",
     [](ProcessorRig& rig, Completions& keyboard)
     {
         auto& processor = rig.processor();
         rig.set("volume_7", -12.0f);
         rig.render(k_block, k_block);
         Calls calls;
         processor.assignSample(60, 3, 7, calls.callback());
         const auto tuple = processor.getState().getProperty(Velmo::Plugin::BankStateHandler::tuplePropertyName(7));
         EXPECT_EQ(tuple, juce::var(juce::Array<juce::var>{3, 7}));
         EXPECT_TRUE(calls.results.empty());
         EXPECT_EQ(processor.getPendingAssignments(), 1);
         settle(rig);
         EXPECT_EQ(calls.results, std::vector<bool>{true});
         ASSERT_EQ(keyboard.completed.size(), 1u);
         EXPECT_EQ(keyboard.completed[0].key, 7);
         EXPECT_EQ(keyboard.completed[0].bank, 3);
         EXPECT_EQ(keyboard.completed[0].sample, 7);
         EXPECT_TRUE(keyboard.completed[0].onMessageThread);
         // The key's settings reach the new voice in the next block.
         rig.render(k_block, k_block);
         auto voice = processor.getSampler().getPlayableSample(60);
         ASSERT_NE(voice, nullptr);
         EXPECT_NEAR(voice->getTemporaryProperties().Gain, std::pow(10.0f, -12.0f / 20.0f), 1e-6f);
     }},
    {"UnknownSampleIsFalseAtOnce",
     [](ProcessorRig& rig, Completions& keyboard)
     {
         Calls calls;
         rig.processor().assignSample(60, 2, 99, calls.callback());
         EXPECT_EQ(calls.results, std::vector<bool>{false});
         EXPECT_EQ(rig.processor().getSampler().getPlayableSample(60), nullptr);
         settle(rig);
         EXPECT_EQ(calls.results, std::vector<bool>{false});
         ASSERT_EQ(keyboard.completed.size(), 1u);
         EXPECT_EQ(keyboard.completed[0].sample, 99);
     }},
    {"PhraseKeyIsFalseAtOnce",
     [](ProcessorRig& rig, Completions& keyboard)
     {
         Calls calls;
         const auto before = rig.processor().getBankStateHandler().getSampleForKey(7);
         rig.processor().assignSample(61, 2, 3, calls.callback());
         EXPECT_EQ(calls.results, std::vector<bool>{false});
         settle(rig);
         EXPECT_EQ(calls.results, std::vector<bool>{false});
         EXPECT_TRUE(keyboard.completed.empty());
         EXPECT_EQ(rig.processor().getBankStateHandler().getSampleForKey(7), before);
     }},
    {"TheSameSampleTwice",
     [](ProcessorRig& rig, Completions&)
     {
         auto& processor = rig.processor();
         Calls first, second, later;
         processor.assignSample(60, 1, 5, first.callback());
         // Unchanged while the first is still being prepared: it ends with that preparation.
         processor.assignSample(60, 1, 5, second.callback());
         EXPECT_TRUE(second.results.empty());
         settle(rig);
         EXPECT_EQ(first.results, std::vector<bool>{true});
         EXPECT_EQ(second.results, std::vector<bool>{true});
         // Unchanged with the voice in place: at once.
         processor.assignSample(60, 1, 5, later.callback());
         EXPECT_EQ(later.results, std::vector<bool>{true});
         // A later, unrelated assignment calls none of them again.
         processor.assignSample(62, 1, 6, {});
         settle(rig);
         EXPECT_EQ(first.results.size() + second.results.size() + later.results.size(), 3u);
     }},
    {"TwoAssignmentsOfOneKeyInARow",
     [](ProcessorRig& rig, Completions& keyboard)
     {
         auto& processor = rig.processor();
         Calls first, second;
         processor.assignSample(60, 1, 5, first.callback());
         processor.assignSample(60, 2, 6, second.callback());
         settle(rig);
         // The first is false when overtaken before it was ready, true when the preparing thread
         // finished it before the second call took the key: either way it is answered once.
         EXPECT_EQ(first.results.size(), 1u);
         EXPECT_EQ(second.results, std::vector<bool>{true});
         // The keyboard hears of the assignment the key holds.
         ASSERT_EQ(keyboard.completed.size(), 1u);
         EXPECT_EQ(keyboard.completed[0].bank, 2);
         EXPECT_EQ(keyboard.completed[0].sample, 6);
         EXPECT_EQ(processor.getBankStateHandler().getSampleForKey(7).sampleId, 6);
     }},
    {"ARestoreOnAHostThread",
     [](ProcessorRig& rig, Completions& keyboard)
     {
         auto& processor = rig.processor();
         juce::MemoryBlock saved;
         processor.getStateInformation(saved);
         Calls calls;
         processor.assignSample(60, 3, 7, calls.callback());
         // Its announcements of every key leave the editor's callback alone.
         std::thread host([&] { processor.restoreState(saved.getData(), static_cast<int>(saved.getSize())); });
         host.join();
         settle(rig);
         EXPECT_EQ(calls.results.size(), 1u);
         // Only the assignments the keys hold are completed: the restore's fourteen.
         EXPECT_EQ(keyboard.completed.size(), 14u);
         for (const auto& completed : keyboard.completed)
             EXPECT_TRUE(completed.onMessageThread);
     }},
};

} // namespace

// One processor with banks 0 to 3 for the table; key 7 goes back to bank 0's sample 14 between
// the cases.
TEST(ProcessorAssignments, CompleteOnceWithTheSamplersResult)
{
    ProcessorRig rig(true, k_rate, k_block, 4);
    auto& processor = rig.processor();
    ASSERT_NE(processor.getSampleBankManager().getSampleBank(3), nullptr);
    for (const auto& assignment : k_assignments)
    {
        SCOPED_TRACE(assignment.name);
        processor.assignSample(60, 0, 14, {});
        settle(rig);
        Completions keyboard;
        processor.getBankStateHandler().addListener(&keyboard);
        assignment.run(rig, keyboard);
        settle(rig);
        EXPECT_EQ(processor.getPendingAssignments(), 0);
        processor.getBankStateHandler().removeListener(&keyboard);
    }
}

TEST(ProcessorOperations, CopyPhraseOrderKeyAndAccessors)
{
    ProcessorRig rig(false);
    auto& processor = rig.processor();
    auto& manager = processor.getParameterManager();
    auto& handler = processor.getSequencerStateHandler();

    // Onto itself: nothing at all.
    rig.set("steps_2", 9.0f);
    handler.setStepBool(2, 1, 0, 4, true);
    juce::MemoryBlock before;
    processor.getStateInformation(before);
    processor.copyPhrase(2, 2);
    juce::MemoryBlock after;
    processor.getStateInformation(after);
    EXPECT_EQ(before, after);

    // Phrase A onto E: every parameter, the steps and the curves.
    rig.set("steps_0", 12.0f);
    rig.set("rate_0", 3.0f);
    rig.set("swing_0", 40.0f);
    rig.set("latch_0", 1.0f);
    handler.setStepBool(0, 6, 0, 10, true);
    handler.setStepFloat(0, 6, 4, 10, 250.0f);
    handler.addLfoNode(Constants::LFO_PITCH, 0, 0.3f, 0.9f);
    processor.copyPhrase(0, 4);
    const auto source = processor.getParamSet(0).getAllParams();
    const auto target = processor.getParamSet(4).getAllParams();
    ASSERT_EQ(source.size(), target.size());
    for (int i = 0; i < source.size(); ++i)
        EXPECT_EQ(manager.getRawValue(target[i]->id), manager.getRawValue(source[i]->id)) << target[i]->id;
    EXPECT_EQ(handler.getStep(4, 6, 10), handler.getStep(0, 6, 10));
    EXPECT_TRUE(handler.getStep(4, 6, 10).enabled);
    EXPECT_EQ(handler.getLfoNodeIndices(Constants::LFO_PITCH, 4).size(),
              handler.getLfoNodeIndices(Constants::LFO_PITCH, 0).size());

    // A state without an order gets the default when asked.
    processor.getState().removeProperty("processor_order", nullptr);
    EXPECT_EQ(processor.getProcessorOrder(), (juce::Array<juce::var>{"Noise", "Dynamic", "Reverb"}));
    EXPECT_TRUE(processor.getState().hasProperty("processor_order"));
    processor.setProcessorOrder({"Reverb", "Dynamic", "Noise"});
    EXPECT_EQ(processor.getProcessorOrder(), (juce::Array<juce::var>{"Reverb", "Dynamic", "Noise"}));

    // Both key properties, written after the key's mutex is free: a listener may read the key.
    struct KeyReader : juce::ValueTree::Listener
    {
        PluginAudioProcessor* processor = nullptr;
        int reads = 0;
        void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property) override
        {
            if (property.toString().startsWith("musical_key"))
                reads += processor->getMusicalKey().Root.Name == Velmo::Core::NoteName::G ? 1 : 0;
        }
    } reader;
    reader.processor = &processor;
    processor.getState().addListener(&reader);
    processor.setMusicalKey(Velmo::Core::Key(Velmo::Core::NoteName::G, Velmo::Core::MinorScale));
    processor.getState().removeListener(&reader);
    EXPECT_EQ(reader.reads, 2);
    EXPECT_EQ(processor.getState().getProperty("musical_key_note"), juce::var(7));
    EXPECT_EQ(processor.getState().getProperty("musical_key_scale"), juce::var(false));

    EXPECT_EQ(processor.getNoteForKeyIndex(13), 71);
    EXPECT_EQ(processor.getKeyIndexForNote(61), -1);
    EXPECT_EQ(processor.getNoiseMixParam().id, processor.getDspParamSet("Noise")->getParam(DspParamSet::Mix).id);
    EXPECT_EQ(processor.getReverbMixParam().id, processor.getDspParamSet("Reverb")->getParam(DspParamSet::Mix).id);
    EXPECT_EQ(processor.getDynamicMixParam().id, processor.getDspParamSet("Dynamic")->getParam(DspParamSet::Mix).id);
    const std::vector<std::pair<juce::String, juce::String>> globals{
        {processor.getGlobalLoPassParam().id, "global_lo_pass"},
        {processor.getGlobalHiPassParam().id, "global_hi_pass"},
        {processor.getToneParam().id, "tone"},
        {processor.getDryParam().id, "dry"},
        {processor.getWetParam().id, "wet"},
        {processor.getOutputVolumeParam().id, "output_vol"},
        {processor.getVelocityParam().id, "velocity_param"}};
    for (const auto& [id, expected] : globals)
        EXPECT_EQ(id, expected);
    EXPECT_EQ(processor.getDspParamSet("Delay"), nullptr);
    EXPECT_THROW(processor.getSampleParamSet(14), std::out_of_range);
    EXPECT_EQ(processor.getPreferences().getTree().getType().toString(), "preferences");
}

// A stopped preview plays the rest of its share of one block, the end of it faded out.
TEST(ProcessorPreview, StopFadesTheRestOfOneBlockAndAStartRestarts)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    const int bank = processor.getDefaultBankId();
    rig.render(4 * k_block, k_block);

    processor.startSamplePreview(bank, 1);
    const int length = processor.getPreviewSamplesLeft();
    ASSERT_GT(length, 6000);
    const auto firstBlock = rig.render(k_block, k_block);
    EXPECT_GT(firstBlock.getMagnitude(0, 0, k_block), 0.1f);

    struct FadeCase
    {
        int left;
        int faded; // the samples of the ramp, from 1 down to 1 / faded
    };
    for (const auto& fade : {FadeCase{300, 300}, FadeCase{5000, 512}})
    {
        processor.startSamplePreview(bank, 1);
        EXPECT_EQ(processor.getPreviewSamplesLeft(), length);
        const auto restarted = rig.render(k_block, k_block);
        for (int i = 0; i < k_block; ++i)
            ASSERT_EQ(restarted.getSample(0, i), firstBlock.getSample(0, i)) << i;
        rig.render(length - fade.left - k_block, k_block);
        const auto unfaded = rig.render(k_block, k_block);

        processor.startSamplePreview(bank, 1);
        rig.render(length - fade.left, k_block);
        ASSERT_EQ(processor.getPreviewSamplesLeft(), fade.left);
        processor.stopSamplePreview();
        const auto stopped = rig.render(k_block, k_block);
        for (int i = 0; i < k_block; ++i)
        {
            const float gain = i < fade.faded ? 1.0f - static_cast<float>(i) / static_cast<float>(fade.faded) : 0.0f;
            const float expected = i < std::min(fade.left, k_block) ? unfaded.getSample(0, i) * gain : 0.0f;
            ASSERT_NEAR(stopped.getSample(0, i), expected, 1e-6f) << fade.left << " at " << i;
        }
        const float last = unfaded.getSample(1, fade.faded - 1);
        EXPECT_NEAR(stopped.getSample(1, fade.faded - 1), last / static_cast<float>(fade.faded), 1e-6f);
        EXPECT_EQ(rig.render(k_block, k_block).getMagnitude(0, k_block), 0.0f);
        EXPECT_FALSE(processor.isPreviewPlaying());
    }

    // Unknown banks and samples change nothing.
    processor.startSamplePreview(bank + 40, 1);
    processor.startSamplePreview(bank, 99);
    EXPECT_FALSE(processor.isPreviewPlaying());
}

// A preview playing and stopping and a restore's requests carried out cost the audio thread no
// allocation; a start on another thread while blocks render costs it no wait.
TEST(ProcessorPreview, AudioThreadNeitherAllocatesNorWaits)
{
    ProcessorRig rig;
    auto& processor = rig.processor();
    const int bank = processor.getDefaultBankId();
    juce::AudioBuffer<float> block(2, k_block);
    juce::MidiBuffer midi;
    for (int i = 0; i < 8; ++i)
        processor.processBlock(block, midi);

    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    processor.restoreState(saved.getData(), static_cast<int>(saved.getSize()));
    processor.waitUntilKeysReady();
    ProcessorRig::dispatch();
    processor.startSamplePreview(bank, 2);
    AllocationCounter::start();
    for (int i = 0; i < 6; ++i)
    {
        if (i == 3)
            processor.stopSamplePreview();
        processor.processBlock(block, midi);
    }
    EXPECT_EQ(AllocationCounter::stop(), 0u);

    std::atomic<bool> done{false};
    std::thread editor(
        [&]
        {
            for (int i = 0; i < 20; ++i)
            {
                processor.startSamplePreview(bank, 1 + i % 3);
                processor.stopSamplePreview();
            }
            done.store(true);
        });
    while (!done.load())
        processor.processBlock(block, midi);
    editor.join();
}
