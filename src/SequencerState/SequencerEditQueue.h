// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Constants.h"
#include "Core/FreshPages.h"
#include "Core/Sequencer/Curve.h"
#include "Core/Sequencer/Step.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace Velmo::Plugin
{
// Carries sequencer edits from the threads that change the state tree to the audio thread.
// Messages are plain values in rings sized once, so the audio thread never allocates or frees for
// them. When a ring is full the writer switches to whole snapshots of the state, which replace
// everything queued before them, until the audio thread has caught up: no edit is lost however
// long audio is not processed.
//
// Threads: one writer at a time (the state handler's producing thread) calls the push, overflow
// and setNumTargets calls; the audio thread alone calls process. getNumQueued may be read from
// either side.
//
// Locks: none. The rings are single-reader single-writer; the snapshots pass through three
// buffers, whose roles swap through m_offered with one atomic exchange on each side, so neither
// side ever waits for the other. m_applied tells the writer which snapshot the reader took last.
class SequencerEditQueue
{
public:
    static constexpr int k_capacity = 16384;
    static constexpr int k_curveCapacity = 256;
    static constexpr int k_maxTargets = 16;
    static constexpr int k_numLanes = Constants::NUM_PLAYABLE_SAMPLES;
    static constexpr int k_numSteps = Constants::k_numPatternSteps;

    using Step = Core::Sequencer::Step;
    using CurveNodes = Core::Sequencer::CurveNodes;

    // Everything the sequencer holds of the state: every step and every registered curve.
    struct Snapshot
    {
        std::array<Step, Constants::k_numPhrases * k_numLanes * k_numSteps> steps{};
        std::array<CurveNodes, Constants::k_numPhrases * k_maxTargets> curves{};
        std::uint64_t generation = 0;

        Step& step(int phrase, int lane, int index);
        const Step& step(int phrase, int lane, int index) const;
        CurveNodes& curve(int phrase, int target);
        const CurveNodes& curve(int phrase, int target) const;

        static std::size_t stepSlot(int phrase, int lane, int index);
        static std::size_t curveSlot(int phrase, int target);
    };

    class Consumer
    {
    public:
        virtual ~Consumer() = default;
        // Called on the audio thread, inside process.
        virtual void applyStep(int phrase, int lane, int step, const Step& record) noexcept = 0;
        virtual void applyCurve(int phrase, int target, const CurveNodes& nodes) noexcept = 0;
        // A whole snapshot; numTargets curves per phrase are valid.
        virtual void applySnapshot(const Snapshot& snapshot, int numTargets) noexcept = 0;
    };

    SequencerEditQueue();

    // Writer side (one writer at a time). Each returns false when its ring is full.
    bool pushStep(int phrase, int lane, int step, const Step& record);
    bool pushCurve(int phrase, int target, const CurveNodes& nodes);

    // While snapshots stand in for messages the writer keeps its own copy up to date and hands a
    // copy over after every change.
    bool isOverflowing();
    // Switches to snapshots; the caller fills the returned state with the whole tree, then publishes.
    Snapshot& beginOverflow();
    Snapshot& overflowState() { return *m_writerState; }
    void publishOverflowState();

    void setNumTargets(int numTargets) { m_numTargets.store(numTargets); }

    // Audio thread: the newest snapshot first (dropping the messages it replaces), then the
    // messages in the order they were queued.
    void process(Consumer& consumer) noexcept;

    int getNumQueued() const { return m_messages.getNumReady(); }

private:
    enum class Kind : std::uint8_t
    {
        Step,
        Curve,
    };

    struct Message
    {
        Kind kind;
        std::int8_t phrase;
        std::int8_t lane;
        std::int8_t step;
        Step record;
    };

    struct CurveMessage
    {
        int phrase;
        int target;
        CurveNodes nodes;
    };

    // Nothing in a message owns memory, so taking one out of its slot on the audio thread frees nothing.
    static_assert(std::is_trivially_copyable_v<Message> && std::is_trivially_destructible_v<Message>);
    static_assert(std::is_trivially_copyable_v<CurveMessage> && std::is_trivially_destructible_v<CurveMessage>);

    // Every slot is written before it is read: the rings take memory only as far as edits reach.
    juce::AbstractFifo m_messages{k_capacity};
    Core::FreshPages<Message> m_messageSlots;
    juce::AbstractFifo m_curves{k_curveCapacity};
    Core::FreshPages<CurveMessage> m_curveSlots;

    // Three snapshot buffers: the writer's, the one on offer and the reader's. Made with the
    // writer's state at the first overflow, which most instances never reach; the reader touches
    // one only once it has been offered.
    static constexpr int k_freshBit = 4;
    static constexpr int k_bufferMask = k_freshBit - 1;
    std::array<std::unique_ptr<Snapshot>, 3> m_buffers;
    static_assert(std::tuple_size_v<decltype(m_buffers)> <= k_freshBit, "the fresh bit lies above every index");
    std::atomic<int> m_offered{1};
    int m_writerBuffer = 0;
    int m_readerBuffer = 2;
    std::unique_ptr<Snapshot> m_writerState;
    bool m_overflowing = false;
    std::uint64_t m_published = 0;
    std::atomic<std::uint64_t> m_applied{0};
    std::atomic<int> m_numTargets{0};

    // Both sides touch these; neither may fall back to a hidden lock.
    static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free);
};
} // namespace Velmo::Plugin
