// SPDX-License-Identifier: GPL-3.0-or-later
#include "SequencerState/SequencerEditQueue.h"

#include "Core/Assert.h"

namespace Velmo::Plugin
{
// Moves step and curve edits from the writing thread to the audio thread through two rings, and
// through whole snapshots once a ring is full. When a push fails, the writer calls beginOverflow,
// fills the returned state and publishes it, and goes on publishing until isOverflowing finds the
// newest generation applied. process takes an offered snapshot first, drops the messages it
// replaces, then drains the rings. Each side keeps its own buffer index, and the exchange on
// m_offered trades buffers between them.
std::size_t SequencerEditQueue::Snapshot::stepSlot(int phrase, int lane, int index)
{
    CORE_ASSERT(phrase >= 0 && phrase < Constants::k_numPhrases && lane >= 0 && lane < k_numLanes && index >= 0 &&
                index < k_numSteps);
    // Steps of one lane lie side by side: phrase 0, lane 1, step 2 lands in slot k_numSteps + 2.
    return static_cast<std::size_t>((phrase * k_numLanes + lane) * k_numSteps + index);
}

std::size_t SequencerEditQueue::Snapshot::curveSlot(int phrase, int target)
{
    CORE_ASSERT(phrase >= 0 && phrase < Constants::k_numPhrases && target >= 0 && target < k_maxTargets);
    return static_cast<std::size_t>(phrase * k_maxTargets + target);
}

SequencerEditQueue::Step& SequencerEditQueue::Snapshot::step(int phrase, int lane, int index)
{
    return steps[stepSlot(phrase, lane, index)];
}

const SequencerEditQueue::Step& SequencerEditQueue::Snapshot::step(int phrase, int lane, int index) const
{
    return steps[stepSlot(phrase, lane, index)];
}

SequencerEditQueue::CurveNodes& SequencerEditQueue::Snapshot::curve(int phrase, int target)
{
    return curves[curveSlot(phrase, target)];
}

const SequencerEditQueue::CurveNodes& SequencerEditQueue::Snapshot::curve(int phrase, int target) const
{
    return curves[curveSlot(phrase, target)];
}

SequencerEditQueue::SequencerEditQueue()
    : m_messageSlots(static_cast<std::size_t>(k_capacity)), m_curveSlots(static_cast<std::size_t>(k_curveCapacity))
{
}

bool SequencerEditQueue::pushStep(int phrase, int lane, int step, const Step& record)
{
    // The ring advances when scope is destroyed, after the slot has been filled, so the reader
    // never sees a half-written message.
    const auto scope = m_messages.write(1);
    if (scope.blockSize1 < 1)
        return false;
    m_messageSlots[static_cast<std::size_t>(scope.startIndex1)] = {Kind::Step, static_cast<std::int8_t>(phrase),
                                                                   static_cast<std::int8_t>(lane),
                                                                   static_cast<std::int8_t>(step), record};
    return true;
}

bool SequencerEditQueue::pushCurve(int phrase, int target, const CurveNodes& nodes)
{
    // Both rings need room before either is touched: a curve without its message would shift every
    // later pairing in process by one.
    if (m_curves.getFreeSpace() < 1 || m_messages.getFreeSpace() < 1)
        return false;
    {
        // Released before its message is written, so the curve is already there when process meets
        // the message.
        const auto scope = m_curves.write(1);
        m_curveSlots[static_cast<std::size_t>(scope.startIndex1)] = {phrase, target, nodes};
    }
    const auto scope = m_messages.write(1);
    m_messageSlots[static_cast<std::size_t>(scope.startIndex1)] = {
        Kind::Curve, static_cast<std::int8_t>(phrase), 0, 0, {}};
    return true;
}

bool SequencerEditQueue::isOverflowing()
{
    // Back to messages once the audio thread has taken in the last snapshot.
    if (m_overflowing && m_applied.load(std::memory_order_acquire) == m_published)
        m_overflowing = false;
    return m_overflowing;
}

SequencerEditQueue::Snapshot& SequencerEditQueue::beginOverflow()
{
    if (m_writerState == nullptr)
    {
        // Published to the reader by the exchange in publishOverflowState, like their contents.
        for (auto& buffer : m_buffers)
            buffer = std::make_unique<Snapshot>();
        m_writerState = std::make_unique<Snapshot>();
    }
    m_overflowing = true;
    return *m_writerState;
}

void SequencerEditQueue::publishOverflowState()
{
    CORE_ASSERT(m_writerState != nullptr);
    m_writerState->generation = ++m_published;
    *m_buffers[static_cast<std::size_t>(m_writerBuffer)] = *m_writerState;
    // From writer 0, offer 1 and reader 2, the first publish stores 0 | 4 = 4 and gets 1 back. A
    // second publish before the reader comes stores 5 and gets 0 back, so the untaken snapshot is
    // the next to be overwritten.
    m_writerBuffer = m_offered.exchange(m_writerBuffer | k_freshBit, std::memory_order_acq_rel) & k_bufferMask;
}

void SequencerEditQueue::process(Consumer& consumer) noexcept
{
    if ((m_offered.load(std::memory_order_acquire) & k_freshBit) != 0)
    {
        // The old buffer goes back without the fresh bit, which marks the offer as taken.
        m_readerBuffer = m_offered.exchange(m_readerBuffer, std::memory_order_acq_rel) & k_bufferMask;
        // Nothing is queued while snapshots are offered, so all that is queued is older.
        m_messages.finishedRead(m_messages.getNumReady());
        m_curves.finishedRead(m_curves.getNumReady());
        const auto& snapshot = *m_buffers[static_cast<std::size_t>(m_readerBuffer)];
        consumer.applySnapshot(snapshot, m_numTargets.load());
        // Stored after the rings are emptied: from here on the writer may queue messages again,
        // and a later drop would lose them.
        m_applied.store(snapshot.generation, std::memory_order_release);
    }

    while (m_messages.getNumReady() > 0)
    {
        Message message;
        {
            const auto scope = m_messages.read(1);
            message = m_messageSlots[static_cast<std::size_t>(scope.startIndex1)];
        }
        if (message.kind == Kind::Step)
        {
            consumer.applyStep(message.phrase, message.lane, message.step, message.record);
            continue;
        }
        // pushCurve writes one curve per curve message, so the next entry in the curve ring
        // belongs to this message.
        CurveMessage curve;
        {
            const auto scope = m_curves.read(1);
            curve = m_curveSlots[static_cast<std::size_t>(scope.startIndex1)];
        }
        consumer.applyCurve(curve.phrase, curve.target, curve.nodes);
    }
}
} // namespace Velmo::Plugin
