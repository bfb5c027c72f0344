// Counts heap traffic on the thread under test: the audio-thread paths of the sequencer and of the
// state handler must neither allocate nor free once warmed up.

#include "Plugin/SequencerState/SequencerStateHandler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace
{
// Thread-local, so just the thread that holds a HeapCount is measured; heap use on other threads
// at the same time leaves these numbers alone.
thread_local bool t_counting = false;
thread_local long t_allocations = 0;
thread_local long t_frees = 0;

void* allocate(std::size_t size)
{
    if (t_counting)
        ++t_allocations;
    // malloc may answer a request for 0 bytes with null, which would be taken for exhausted memory
    // here, so at least 1 byte is asked for.
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void release(void* memory) noexcept
{
    // Deleting a null pointer frees nothing and is not counted.
    if (memory != nullptr && t_counting)
        ++t_frees;
    std::free(memory);
}

// Counts from construction to the end of its scope. The numbers live in the thread's variables,
// not in the object, so a second one nested inside would reset the first and stop its counting.
struct HeapCount
{
    HeapCount()
    {
        t_allocations = 0;
        t_frees = 0;
        t_counting = true;
    }
    ~HeapCount() { t_counting = false; }
    long allocations() const { return t_allocations; }
    long frees() const { return t_frees; }
};
} // namespace

// These replace the global operators for the whole program. They belong together: what comes from
// malloc in allocate() has to go back through free in release().
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* memory) noexcept { release(memory); }
void operator delete[](void* memory) noexcept { release(memory); }
void operator delete(void* memory, std::size_t) noexcept { release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { release(memory); }

using namespace Velmo::Plugin;

TEST(AudioThread, TheCounterSeesHeapTraffic)
{
    // The store to a volatile pointer has to happen, which keeps the compiler from dropping the
    // new and delete pair as having no effect.
    static int* volatile sink = nullptr;
    HeapCount count;
    sink = new int(1);
    delete sink;
    EXPECT_EQ(count.allocations(), 1);
    EXPECT_EQ(count.frees(), 1);
}

TEST(AudioThread, SequencerBlocksAndQueuedEditsNeitherAllocateNorFree)
{
    const Velmo::Core::Sequencer::Pattern::LaneNotes laneNotes = {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71};
    juce::ValueTree state("velmo_state_palette_object");
    Velmo::Core::Sequencer::Sequencer sequencer(laneNotes);
    SequencerStateHandler handler(state, &sequencer);
    for (const auto& id : Constants::k_modulationIds)
    {
        sequencer.addLfo(id);
        handler.registerLfoLane(id, 0.5f);
    }
    // Note 61 belongs to none of the fourteen lanes; runBlock(true) presses it to start the
    // pattern.
    sequencer.setPatternTriggerNote(0, 61);
    sequencer.prepareToPlay(48000.0, 512);
    handler.refreshAll();
    handler.processPendingMessages();

    auto& pattern = sequencer.getPattern(0);
    pattern.setRate(4);
    pattern.setPatternLoop(true);
    for (int lane = 0; lane < 14; ++lane)
    {
        pattern.getLane(lane).setRate(lane % 4 + 1);
        pattern.getLane(lane).setSwing(static_cast<float>(lane * 7));
        pattern.getLane(lane).setSwingType(lane % 5);
        for (int step = 0; step < 32; ++step)
        {
            // Two steps of three are on, shifted by one from lane to lane: lane 0 is off at steps
            // 0, 3, 6 and lane 1 at 2, 5, 8.
            handler.setStepBool(0, lane, 0, step, (step + lane) % 3 != 0);
            handler.setStepInt(0, lane, 8, step, (step * 5 + lane) % 23);
            handler.setStepFloat(0, lane, 5, step, 12.0f);
        }
    }
    for (const auto& id : Constants::k_modulationIds)
        pattern.setLfoEnabled(id, true);

    juce::MidiBuffer midi;
    // Room is taken before counting begins; clear() keeps it, so adding events later need not grow
    // the buffer.
    midi.ensureSize(65536);
    const auto runBlock = [&](bool pressKey)
    {
        midi.clear();
        if (pressKey)
            midi.addEvent(juce::MidiMessage::noteOn(1, 61, 1.0f), 10);
        sequencer.setTransport(120.0, 0.0, true);
        handler.processPendingMessages();
        sequencer.process(midi, 512);
        for (const auto& id : Constants::k_modulationIds)
            (void)sequencer.getLfoValue(id, 100);
    };
    // Warm-up: 51 uncounted blocks, the first with the key press. No note-off follows, so the key
    // stays held through the counted blocks.
    runBlock(true);
    for (int block = 0; block < 50; ++block)
        runBlock(false);

    // Edits queued on another thread's turn, then taken in on the audio thread.
    handler.addLfoNode(Constants::LFO_VOL, 0, 0.3f, 0.9f);
    handler.setStepBool(0, 2, 0, 3, false);
    long allocations = 0;
    long frees = 0;
    int laneEvents = 0;
    {
        // The edits above were queued before this scope, so their queueing is not counted but
        // their intake in the first block is. The results are copied out so that counting has
        // ended before the expectations run.
        HeapCount count;
        for (int block = 0; block < 400; ++block)
        {
            runBlock(false);
            laneEvents += midi.getNumEvents();
        }
        allocations = count.allocations();
        frees = count.frees();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
    // Shows that the counted blocks did real work: a sequencer standing still would pass the two
    // checks above as well.
    EXPECT_GT(laneEvents, 1000);

    // The same with a whole snapshot after an overflow.
    for (int restore = 0; restore < 8; ++restore)
        handler.refreshAll();
    {
        HeapCount count;
        runBlock(false);
        runBlock(false);
        allocations = count.allocations();
        frees = count.frees();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frees, 0);
    EXPECT_EQ(handler.getNumQueuedMessages(), 0);
}
