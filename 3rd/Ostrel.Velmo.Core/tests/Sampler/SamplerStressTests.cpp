// SPDX-License-Identifier: GPL-3.0-or-later
// Built on its own under ThreadSanitizer too (scripts/sanitize.sh): every other thread changes the
// sampler while one thread renders blocks as a host would.

#include "Core/Sequencer/NoteMessages.h"
#include "SamplerRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace Velmo::Testing;
namespace Sequencer = Velmo::Core::Sequencer;

// Runs a sampler under load from four threads at once and then checks that it still plays
// correctly. One thread assigns and unassigns keys, one reloads a user bank, one switches the
// sample rate, and a fourth renders blocks of random notes and messages until the other three are
// done. They share one rig, and an atomic counter tells the audio thread when to stop. After the
// joins the keys are emptied, one sample is assigned again and its level is measured.
TEST(SamplerStress, AssignmentsBankReloadsAndPrepareWhileRendering)
{
    const std::vector<SampleSpec> factory{{1, constant(0.1f, 4800), std::nullopt},
                                          {2, Velmo::Testing::makeSine(2, 9600, k_rate, 330.0), 100.0},
                                          {3, constant(0.1f, 2400), std::nullopt}};
    SamplerRig rig(factory);
    Velmo::Testing::TemporaryFolder userFolder;
    const auto fullUser = writeBank(userFolder.path(),
                                    {{20, constant(0.05f, 4800), std::nullopt},
                                     {21, Velmo::Testing::makeSine(1, 4800, k_rate, 220.0), 90.0},
                                     {22, {}, std::nullopt}},
                                    "full.json");
    // Holds sample 20 alone, so each switch to this bank takes 21 and 22 away while assignments to
    // them may be under way.
    const auto editedUser = writeBank(userFolder.path(), {{20, constant(0.05f, 2400), std::nullopt}}, "edited.json");
    const int user = rig.manager().allocateBankIndex();
    rig.manager().loadSampleBank(user, fullUser);

    constexpr int notes[] = {48, 50, 52, 53};
    // Starts at the number of threads that change the sampler. Each lowers it once as it ends, and
    // the audio loop goes on until it reaches zero.
    std::atomic<int> busyThreads{3};

    std::thread assigner(
        [&]
        {
            // Each thread that needs random numbers has its own generator, since a shared one
            // would be a data race of the test itself.
            std::mt19937 random(1);
            for (int i = 0; i < 60; ++i)
            {
                const int note = notes[random() % 4];
                // Values 3 to 5 fall to the default case, so about half of the steps assign a
                // factory sample.
                switch (random() % 6)
                {
                    case 0:
                        rig.sampler().unassignSample(note);
                        break;
                    case 1:
                        // Asks for ids 20 to 22. While the edited bank is loaded, 21 and 22 do not
                        // exist and the request may be refused, so the result is not checked.
                        rig.sampler().assignSample(note, user, 20 + static_cast<int>(random() % 3));
                        break;
                    case 2:
                        rig.sampler().setModifierKey(49, 0);
                        break;
                    default:
                        rig.sampler().assignSample(note, rig.bank(), 1 + static_cast<int>(random() % 3), [](bool) {});
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            --busyThreads;
        });
    std::thread reloader(
        [&]
        {
            for (int i = 0; i < 16; ++i)
            {
                // Sixteen rounds starting with the edited bank end on the full one.
                rig.manager().loadSampleBank(user, i % 2 == 0 ? editedUser : fullUser);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
            --busyThreads;
        });
    std::thread preparer(
        [&]
        {
            for (int i = 0; i < 16; ++i)
            {
                rig.sampler().prepare(2, i % 2 == 0 ? 44100.0 : k_rate);
                std::this_thread::sleep_for(std::chrono::milliseconds(7));
            }
            --busyThreads;
        });

    // The host's audio thread: notes, modifiers, step messages and per-key writes, block by block.
    std::thread audio(
        [&]
        {
            std::mt19937 random(2);
            juce::AudioBuffer<float> out(2, k_block);
            juce::MidiBuffer midi;
            // Reserves room up front so that adding the events of a block need not grow the
            // buffer.
            midi.ensureSize(4096);
            const auto context = rig.context();
            // Renders at least 400 blocks, and more if needed, so that each change made by the
            // other threads can meet a running audio thread.
            for (int block = 0; block < 400 || busyThreads.load() > 0; ++block)
            {
                midi.clear();
                for (int event = 0; event < 3; ++event)
                {
                    const int note = notes[random() % 4];
                    const int position = static_cast<int>(random() % k_block);
                    switch (random() % 7)
                    {
                        case 0:
                        case 1:
                            // The velocity lies between 1 and 127. Zero is left out because a
                            // note-on with velocity zero counts as a note-off.
                            midi.addEvent(juce::MidiMessage::noteOn(1 + static_cast<int>(random() % 16), note,
                                                                    static_cast<juce::uint8>(1 + random() % 127)),
                                          position);
                            break;
                        case 2:
                            midi.addEvent(juce::MidiMessage::noteOff(1, note), position);
                            break;
                        case 3:
                        {
                            // Picks one of the four step parameters and a value from -1000 to 999.
                            const auto bytes = Sequencer::encodeStepParamSysEx(
                                note, static_cast<int>(random() % 4), static_cast<int>(random() % 2000) - 1000);
                            midi.addEvent(bytes.data(), static_cast<int>(bytes.size()), position);
                            break;
                        }
                        case 4:
                            midi.addEvent(juce::MidiMessage::noteOn(1, random() % 2 == 0 ? 49 : 54,
                                                                    static_cast<juce::uint8>(100)),
                                          position);
                            break;
                        case 5:
                            midi.addEvent(juce::MidiMessage::noteOff(1, random() % 2 == 0 ? 49 : 54), position);
                            break;
                        default:
                            midi.addEvent(juce::MidiMessage::allNotesOff(1), position);
                    }
                }
                // As the processor does before each block.
                if (const auto voice = rig.sampler().getPlayableSample(notes[block % 4]))
                {
                    auto& properties = voice->getTemporaryProperties();
                    properties.Latch = block % 11 == 0;
                    properties.Oneshot = block % 13 == 0;
                    properties.ChokeGroup = block % 3 == 0 ? std::optional<int>(1) : std::nullopt;
                    properties.Pan = static_cast<float>(block % 5) * 0.2f - 0.4f;
                }
                out.clear();
                rig.sampler().process(out, midi, 0, k_block, context);
                if (block % 50 == 0)
                    rig.sampler().stopLatchedSamples();
                // The four notes fill the first four slots. A failed assertion returns from this
                // thread's function only; the others still run to their end and can be joined.
                for (int slot = 0; slot < 4; ++slot)
                    ASSERT_GE(rig.sampler().getSlotProgress(slot), 0.0f);
            }
        });

    assigner.join();
    reloader.join();
    preparer.join();
    audio.join();
    // Jobs queued by the last assignments and rate changes may still be open, and must be finished
    // before the keys are emptied.
    rig.sampler().waitForPendingPreparations();

    // Still a working instrument afterwards, once the modifiers the script left held are let go.
    rig.sampler().prepare(2, k_rate);
    for (const int note : notes)
        rig.sampler().unassignSample(note);
    rig.assign(48, 1);
    // Position 2000 is well past the start of the note, so the level is that of the constant
    // sample, 0.1, times the centre pan gain.
    const auto out = rig.play({noteOff(0, 49), noteOff(0, 54), noteOn(0, 48)}, 2048);
    EXPECT_NEAR(out.getSample(0, 2000), 0.1f * k_centre, 1e-4f);
}
