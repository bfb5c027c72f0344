// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sequencer/Pattern.h"

#include "Core/Assert.h"

namespace Velmo::Core::Sequencer
{
// Runs one phrase by keeping its clock, its key lanes and its modulation lanes in step. Settings
// shared by the phrase go to the clock and are copied into each lane, while step count, rate and
// swing set here reach the phrase clock alone. A block passes through process, which lets the key
// lanes write MIDI, then runs the modulation lanes and finally the clock. They must be given the
// same offset, count and advance, or their positions drift apart. Lane indices and lane notes
// share one order, fixed at construction.
Pattern::Pattern(const LaneNotes& laneNotes) : m_clock(StepClock::Kind::Phrase, 0.5)
{
    for (int lane = 0; lane < Constants::NUM_PLAYABLE_SAMPLES; ++lane)
        m_lanes[static_cast<std::size_t>(lane)] =
            std::make_unique<KeyLane>(laneNotes[static_cast<std::size_t>(lane)], lane);
}

KeyLane& Pattern::getLane(int lane)
{
    CORE_ASSERT(lane >= 0 && lane < Constants::NUM_PLAYABLE_SAMPLES);
    return *m_lanes[static_cast<std::size_t>(lane)];
}

const KeyLane& Pattern::getLane(int lane) const
{
    CORE_ASSERT(lane >= 0 && lane < Constants::NUM_PLAYABLE_SAMPLES);
    return *m_lanes[static_cast<std::size_t>(lane)];
}

// KeyLane and LfoLane are separate types, so callers pass a lambda with an auto parameter, and a
// method used in it must exist under the same name on both.
template <typename Function>
void Pattern::forEveryLane(Function function)
{
    for (auto& lane : m_lanes)
        function(*lane);
    for (auto& [id, lfo] : m_lfos)
        function(*lfo);
}

void Pattern::setDirection(Direction direction)
{
    m_clock.setDirection(direction);
    forEveryLane([&](auto& lane) { lane.setDirection(direction); });
}

void Pattern::setPatternLoop(bool on)
{
    m_clock.setLoop(on);
    forEveryLane([&](auto& lane) { lane.setLoop(on); });
}

void Pattern::setPendulum(bool on)
{
    m_clock.setPendulum(on);
    forEveryLane([&](auto& lane) { lane.setPendulum(on); });
}

void Pattern::setBeat(bool on)
{
    m_clock.setRetriggerOn(on);
    forEveryLane([&](auto& lane) { lane.setRetriggerOn(on); });
}

void Pattern::setRetrigger(int retriggerIndex)
{
    m_clock.setRetriggerIndex(retriggerIndex);
    forEveryLane([&](auto& lane) { lane.setRetrigger(retriggerIndex); });
}

void Pattern::setLaneMute(int lane, bool muted)
{
    CORE_ASSERT(lane >= 0 && lane < Constants::NUM_PLAYABLE_SAMPLES);
    m_mute[static_cast<std::size_t>(lane)] = muted;
    updateAudibility();
}

void Pattern::setLaneSolo(int lane, bool soloed)
{
    CORE_ASSERT(lane >= 0 && lane < Constants::NUM_PLAYABLE_SAMPLES);
    m_solo[static_cast<std::size_t>(lane)] = soloed;
    updateAudibility();
}

// Recomputed for the whole phrase because one solo changes the other lanes too. Mute wins over
// solo: if lane 2 is both soloed and muted, it is silent, and so are the lanes that are not
// soloed.
void Pattern::updateAudibility()
{
    bool anySolo = false;
    for (bool soloed : m_solo)
        anySolo = anySolo || soloed;
    for (std::size_t lane = 0; lane < m_lanes.size(); ++lane)
        m_lanes[lane]->setAudible(!m_mute[lane] && (!anySolo || m_solo[lane]));
}

void Pattern::addLfo(const juce::Identifier& lfoId)
{
    // emplace would keep the old lane and discard the new one, so an id may be added just once.
    CORE_ASSERT(!m_lfos.count(lfoId));
    // Seeded by its parameter's name: the same lane draws the same swing in every instance.
    auto lane = std::make_unique<LfoLane>(lfoId.toString().hashCode64());
    // A lane added late has missed the earlier prepareToPlay and setter calls, so it catches up
    // from the stored rate and block size and from the clock's settings. A new setting sent
    // through forEveryLane needs a line here as well.
    lane->prepareToPlay(m_sampleRate, m_blockSize);
    lane->setDirection(m_clock.getDirection());
    lane->setLoop(m_clock.isLoop());
    lane->setPendulum(m_clock.isPendulum());
    lane->setRetriggerOn(m_clock.isRetriggerOn());
    lane->setRetrigger(m_clock.getRetriggerIndex());
    m_lfos.emplace(lfoId, std::move(lane));
}

LfoLane& Pattern::getLfo(const juce::Identifier& lfoId)
{
    // at throws for an id that was not added with addLfo.
    return *m_lfos.at(lfoId);
}

const LfoLane& Pattern::getLfo(const juce::Identifier& lfoId) const
{
    return *m_lfos.at(lfoId);
}

void Pattern::setLfoEnabled(const juce::Identifier& lfoId, bool enabled)
{
    const auto it = m_lfos.find(lfoId);
    CORE_ASSERT(it != m_lfos.end());
    it->second->setEnabled(enabled);
}

void Pattern::setLfoNodes(const juce::Identifier& lfoId, const CurveNodes& nodes)
{
    // Unlike setLfoEnabled, which asserts, nodes for an unknown id are ignored.
    const auto it = m_lfos.find(lfoId);
    if (it != m_lfos.end())
        it->second->setNodes(nodes);
}

std::optional<float> Pattern::getLfoValue(const juce::Identifier& lfoId, int sampleIndex) const
{
    return m_lfos.at(lfoId)->getValue(sampleIndex);
}

void Pattern::prepareToPlay(double sampleRate, int blockSize)
{
    // Kept for modulation lanes that addLfo creates later.
    m_sampleRate = sampleRate;
    m_blockSize = blockSize;
    m_clock.setSampleRate(sampleRate);
    for (auto& lane : m_lanes)
        lane->prepareToPlay(sampleRate);
    for (auto& [id, lfo] : m_lfos)
        lfo->prepareToPlay(sampleRate, blockSize);
}

void Pattern::start(StepClock::StartAlignment alignment)
{
    m_clock.start(alignment);
    forEveryLane([&](auto& lane) { lane.start(alignment); });
}

// Writes no MIDI itself, having no buffer. The sequencer follows it with a process call of count
// 0, whose offset is the sample for the lanes' note-offs.
void Pattern::stop()
{
    m_clock.stop();
    forEveryLane([](auto& lane) { lane.stop(); });
}

void Pattern::process(double bpm, double ppqPosition, int count, int offset, int advance, juce::MidiBuffer& midi)
{
    // Lanes write in index order, which is also the order of their events when several fall on one
    // sample.
    for (auto& lane : m_lanes)
        lane->process(bpm, ppqPosition, count, offset, advance, midi);
    for (auto& [id, lfo] : m_lfos)
        lfo->process(bpm, ppqPosition, count, offset, advance);
    processClock(bpm, ppqPosition, count, offset, advance);
}

void Pattern::processClock(double bpm, double ppqPosition, int count, int offset, int advance)
{
    // When beginCall declines, endCall is not reached either, so the two stay paired.
    if (!m_clock.beginCall(bpm, ppqPosition, offset))
        return;
    m_clock.forEachSample(offset, count,
                          [&](int sampleIndex, const StepClock::SampleInfo& info)
                          {
                              // The sample is finished before the skip is worked out. The limit is
                              // the last sample of this segment, not of the block: offset 128 with
                              // count 64 gives 191.
                              m_clock.endSample(info);
                              return m_clock.skipQuietSamplesAfter(sampleIndex, offset + count - 1);
                          });
    m_clock.endCall(advance);
}
} // namespace Velmo::Core::Sequencer
