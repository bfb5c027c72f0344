// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sampler/Sampler.h"

#include "Core/Assert.h"
#include "Core/Sample/Sample.h"
#include "Core/Sequencer/NoteMessages.h"

#include <juce_events/juce_events.h>

#include <algorithm>

namespace Velmo::Core::Sampler
{
namespace
{
// Splits each audio block at its MIDI events, rendering the sounding voices up to an event before
// acting on it. Assigning a sample empties the key at once and queues a job; the scheduler thread
// builds the voice outside m_mutex and installs it only if the note's generation still matches.
// One mutex guards the bindings, voices, playing order and format. Work that may allocate, free or
// take the scheduler's lock is collected in a Handover under that mutex and delivered after it is
// released.
constexpr int k_allSoundOff = 120;
constexpr int k_allNotesOff = 123;
// Stands in for the source tempo when the voice a relative start follows has no bpm of its own.
constexpr double k_defaultSourceBpm = 120.0;
} // namespace

int Sampler::getSlotForNote(int note)
{
    // The position in the array is the slot number: note 53 is the fourth entry and gives 3, while
    // 49, a black key, is not found and gives -1.
    const auto found = std::find(k_keySlotNotes.begin(), k_keySlotNotes.end(), note);
    return found != k_keySlotNotes.end() ? static_cast<int>(found - k_keySlotNotes.begin()) : -1;
}

Sampler::VoicePtr& Sampler::VoiceMap::at(int note)
{
    // Unlike find, which answers null for an invalid note, this returns a reference into the
    // array, so the caller must have checked the range.
    CORE_ASSERT(MidiEventMap::isNote(note));
    return m_voices[index(note)];
}

Sampler::Sampler(SampleBankManager& bankManager) : m_bankManager(bankManager), m_prepareScheduler(*this)
{
    // Note-ons append to this vector on the audio thread; with the room reserved here, push_back
    // need not allocate there.
    m_playingSamples.reserve(MidiEventMap::k_numNotes);
}

Sampler::~Sampler()
{
    // The scheduler goes first: once its thread has joined, no job can install another voice while
    // the callbacks are cleared. The callbacks capture this sampler, and a voice may outlive it in
    // the hands of a getPlayableSample caller, so none may be left behind.
    m_prepareScheduler.stop();
    for (auto& voice : m_assignedSamples)
        if (voice != nullptr)
            voice->setOnFinished({});
}

void Sampler::Handover::requeue(int note, int bankIndex, int sampleId, std::uint32_t generation)
{
    // The storage holds one job per note, which suffices because prepareLocked visits each note
    // once.
    CORE_ASSERT(m_numRequeued < m_requeued.size());
    m_requeued[m_numRequeued++] = {note, bankIndex, sampleId, generation};
}

void Sampler::Handover::retire(VoicePtr voice)
{
    // Null is accepted, so prepareLocked can pass every note's slot without testing it, and empty
    // ones use no room.
    if (voice == nullptr)
        return;
    CORE_ASSERT(m_numRetired < m_retired.size());
    m_retired[m_numRetired++] = std::move(voice);
}

void Sampler::Handover::drop(std::unique_ptr<MidiEvent> binding)
{
    if (binding == nullptr)
        return;
    CORE_ASSERT(m_numDropped < m_dropped.size());
    m_dropped[m_numDropped++] = std::move(binding);
}

void Sampler::Handover::deliver(PrepareScheduler& scheduler, const OnDone& onDone)
{
    // Each job carries the generation recorded under the lock, so one overtaken by a newer
    // assignment before it reaches the queue is still recognised as stale. The counts return to
    // zero, leaving the handover ready for use again.
    for (std::size_t i = 0; i < m_numRequeued; ++i)
    {
        const Requeued& job = m_requeued[i];
        scheduler.schedule(job.note, job.bankIndex, job.sampleId, onDone, job.generation);
    }
    m_numRequeued = 0;
    for (std::size_t i = 0; i < m_numRetired; ++i)
        scheduler.retire(std::move(m_retired[i]));
    m_numRetired = 0;
    // The bindings are freed here rather than at erase, so that their deallocation happens without
    // m_mutex.
    for (std::size_t i = 0; i < m_numDropped; ++i)
        m_dropped[i].reset();
    m_numDropped = 0;
}

void Sampler::prepare(int numChannels, double sampleRate, OnDone onDone)
{
    prepare(numChannels, sampleRate, Sample::SampleRenderer::k_maxRenderFrames, std::move(onDone));
}

void Sampler::prepare(int numChannels, double sampleRate, int maxBlockFrames, OnDone onDone)
{
    Handover handover;
    {
        const std::lock_guard lock(m_mutex);
        // The block size is brought into range before formats are compared: 0 is treated as 1, and
        // anything above k_maxRenderFrames equals that maximum, so two oversized requests count as
        // the same format.
        prepareLocked(
            {numChannels, sampleRate, std::clamp(maxBlockFrames, 1, Sample::SampleRenderer::k_maxRenderFrames)},
            handover);
    }
    // onDone goes only with the jobs requeued here: with three keys bound it is called up to three
    // times, and with none bound, or an unchanged format, not at all. The jobs are queued before
    // start, which runs even when the format stayed the same.
    handover.deliver(m_prepareScheduler, onDone);
    m_prepareScheduler.start();
}

void Sampler::sampleBankLoaded(SampleBankManager&, std::int32_t)
{
    // Called under the manager's lock: nothing here calls back into the manager.
    Handover handover;
    {
        const std::lock_guard lock(m_mutex);
        prepareLocked(getFormatLocked(), handover);
    }
    handover.deliver(m_prepareScheduler, {});
}

void Sampler::prepareLocked(Format format, Handover& handover)
{
    if (format == getFormatLocked())
        return;
    m_numChannels = format.numChannels;
    m_sampleRate = format.sampleRate;
    m_maxBlockFrames = format.maxBlockFrames;
    for (int note = 0; note < MidiEventMap::k_numNotes; ++note)
    {
        // Only sample bindings are taken out; modifier keys don't depend on the format and stay.
        // The generation is passed on unchanged, so the new job still counts as the note's current
        // assignment.
        if (const MidiSampleEvent* binding = m_midiEvents.findSample(note))
        {
            handover.requeue(note, binding->bankIndex, binding->sampleId,
                             m_assignmentGenerations[static_cast<std::size_t>(note)]);
            handover.drop(m_midiEvents.erase(note));
        }
    }
    // These are raw pointers into the voices about to be retired, so they must go first. Moving
    // each shared pointer out leaves its slot null, which voicesChanged then relies on to build an
    // empty list.
    m_playingSamples.clear();
    for (auto& voice : m_assignedSamples)
        handover.retire(std::move(voice));
    voicesChanged();
}

void Sampler::voicesChanged()
{
    // Entries past m_numVoices may still point to removed voices, so readers must stop at the
    // count.
    m_numVoices = 0;
    for (const auto& voice : m_assignedSamples)
        if (voice != nullptr)
            m_voiceList[m_numVoices++] = voice.get();
    // The release pairs with the acquire in getVoicesVersion. The number may also rise when
    // nothing changed, as when an empty key is cleared; that costs a caller one needless query.
    m_voicesVersion.fetch_add(1, std::memory_order_release);
}

std::shared_ptr<Sample::Sample> Sampler::findSample(int bankIndex, int sampleId)
{
    const std::shared_ptr<SampleBank> bank = m_bankManager.getSampleBank(bankIndex);
    if (bank == nullptr)
        return nullptr;
    const auto found = bank->getSamples().find(sampleId);
    return found != bank->getSamples().end() ? found->second : nullptr;
}

bool Sampler::assignSample(int note, int bankIndex, int sampleId, OnDone onDone)
{
    if (!MidiEventMap::isNote(note))
        return false;
    // Asked before m_mutex is taken, never under it: see the lock order.
    const bool available = findSample(bankIndex, sampleId) != nullptr;

    Handover handover;
    std::uint32_t generation = 0;
    {
        const std::lock_guard lock(m_mutex);
        // The key falls silent at once, even if the sample is unknown, and stays empty until the
        // job installs the new voice.
        removeBinding(note, handover);
        // Even when it fails: a job still pending for the note must not fill the key afterwards.
        generation = ++m_assignmentGenerations[static_cast<std::size_t>(note)];
        // publishProgress skips slots without a voice, so the old voice's last value would
        // otherwise stay visible while the new one is built.
        if (const int slot = getSlotForNote(note); slot >= 0)
            m_slotProgress[static_cast<std::size_t>(slot)].store(0.0f);
    }
    handover.deliver(m_prepareScheduler, {});
    if (!available)
        return false;
    // Queued after the lock: should a later assignment overtake it, the generation drops this one.
    m_prepareScheduler.schedule(note, bankIndex, sampleId, std::move(onDone), generation);
    return true;
}

void Sampler::unassignSample(int note)
{
    Handover handover;
    {
        const std::lock_guard lock(m_mutex);
        removeBinding(note, handover);
        // A job already queued for the note no longer matches: one scheduled at generation 4 finds
        // 5 here, leaves the key alone and reports false.
        if (MidiEventMap::isNote(note))
            ++m_assignmentGenerations[static_cast<std::size_t>(note)];
    }
    handover.deliver(m_prepareScheduler, {});
}

void Sampler::setModifierKey(int note, int modifierIndex)
{
    CORE_ASSERT(modifierIndex >= 0 && modifierIndex < static_cast<int>(Sample::ModifierState().size()));
    auto binding = std::make_unique<MidiModifierEvent>(modifierIndex);
    // Declared before the lock guard, so it is destroyed after it: the replaced binding is freed
    // once m_mutex is released. The new one is likewise allocated before the lock is taken.
    std::unique_ptr<MidiEvent> previous;
    const std::lock_guard lock(m_mutex);
    previous = m_midiEvents.erase(note);
    if (!m_midiEvents.insert(note, std::move(binding)))
        CORE_FATAL("Unexpected MIDI binding condition");
    voicesChanged();
}

// Under m_mutex, never on the audio thread: the voice goes to the scheduler to be freed.
void Sampler::removeBinding(int note, Handover& handover)
{
    handover.drop(m_midiEvents.erase(note));
    if (!MidiEventMap::isNote(note))
        return;
    VoicePtr& voice = m_assignedSamples.at(note);
    if (voice != nullptr)
    {
        // The playing list doesn't own its voices, so the pointer must leave it before the voice
        // is handed over and possibly freed.
        removeFromPlaying(voice.get());
        handover.retire(std::move(voice));
        voice = nullptr;
    }
    voicesChanged();
}

void Sampler::removeFromPlaying(const Voice* voice)
{
    m_playingSamples.erase(std::remove(m_playingSamples.begin(), m_playingSamples.end(), voice),
                           m_playingSamples.end());
}

void Sampler::appendToPlaying(Voice* voice)
{
    // Removing first keeps each voice in the list once and moves a retriggered one to the back:
    // with A, B, C playing, a new A gives B, C, A. noteOn takes the back entry as the latest voice
    // for relative starts.
    removeFromPlaying(voice);
    CORE_ASSERT(m_playingSamples.size() < m_playingSamples.capacity());
    m_playingSamples.push_back(voice);
}

Sampler::VoicePtr Sampler::getPlayableSample(int note)
{
    const std::lock_guard lock(m_mutex);
    // The binding decides, not the voice slot, so a modifier key answers null. The returned copy
    // shares ownership, which keeps the voice alive after the lock is released.
    if (m_midiEvents.findSample(note) == nullptr)
        return nullptr;
    return m_assignedSamples.at(note);
}

float Sampler::getSlotProgress(int slot) const
{
    if (slot < 0 || slot >= Constants::NUM_PLAYABLE_SAMPLES)
        CORE_FATAL("Index out of bounds");
    return m_slotProgress[static_cast<std::size_t>(slot)].load();
}

Sampler::Format Sampler::getFormat()
{
    const std::lock_guard lock(m_mutex);
    return getFormatLocked();
}

Sampler::Format Sampler::getFormatLocked() const
{
    // For callers that already hold m_mutex; it is not recursive, so calling getFormat there would
    // lock it twice.
    return {m_numChannels, m_sampleRate, m_maxBlockFrames};
}

// Under m_mutex.
bool Sampler::isCurrent(const PrepareJob& job) const
{
    return job.generation == m_assignmentGenerations[static_cast<std::size_t>(job.note)];
}

// On the scheduler thread. The slow part runs without m_mutex; the swap under it is constant time.
void Sampler::runPrepareJob(PrepareJob& job)
{
    bool current = false;
    {
        const std::lock_guard lock(m_mutex);
        // An early check that spares building a voice for a superseded job. It proves nothing
        // about later, so the generation is compared again before installing.
        current = isCurrent(job);
    }
    std::shared_ptr<Sample::Sample> sample = current ? findSample(job.bankIndex, job.sampleId) : nullptr;
    if (sample == nullptr)
    {
        // Superseded, or a bank edit took the sample away after it was assigned: the key stays
        // as it is.
        complete(job, false);
        return;
    }

    auto voice = std::make_shared<Voice>(std::move(sample), m_copyMaker);
    Voice* raw = voice.get();
    // Runs under m_mutex, wherever the voice stops.
    voice->setOnFinished([this, raw] { removeFromPlaying(raw); });
    // Allocated ahead of the loop, so that installing under the lock only moves pointers.
    auto binding = std::make_unique<MidiSampleEvent>(job.bankIndex, job.sampleId);
    Format format = getFormat();
    Handover handover;
    // Repeats until the voice was prepared at the format in force when the lock is taken. If it
    // was prepared at 44.1 kHz and the sampler switched to 48 kHz meanwhile, the comparison fails,
    // the lock is released at the end of the pass, and the same voice is prepared again at 48 kHz.
    for (;;)
    {
        Sample::RenderContext context(format.numChannels, format.sampleRate);
        context.MaxBlockFrames = format.maxBlockFrames;
        voice->prepare(context);
        const std::lock_guard lock(m_mutex);
        current = isCurrent(job);
        // Superseded during preparation: the voice is not installed, the key keeps what it has,
        // and complete reports false.
        if (!current)
            break;
        const Format latest = getFormatLocked();
        if (latest != format)
        {
            // prepare ran meanwhile: this voice must match what the keys now play at.
            format = latest;
            continue;
        }
        installVoice(job.note, std::move(voice), std::move(binding), handover);
        break;
    }
    handover.deliver(m_prepareScheduler, {});
    complete(job, current);
}

void Sampler::installVoice(int note, VoicePtr voice, std::unique_ptr<MidiSampleEvent> binding, Handover& handover)
{
    // The note may have been bound again while the voice was being built, so it is cleared once
    // more before the insert, whose refusal is fatal. Binding and voice are set under the same
    // lock, so the audio thread sees both or neither.
    removeBinding(note, handover);
    if (!m_midiEvents.insert(note, std::move(binding)))
        CORE_FATAL("Unexpected MIDI binding condition");
    m_assignedSamples.at(note) = std::move(voice);
    voicesChanged();
}

// Posted to the message thread when there is one; without one (a test, a command-line tool) it
// runs here on the scheduler thread.
void Sampler::complete(PrepareJob& job, bool prepared)
{
    if (!job.onDone)
        return;
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync([onDone = std::move(job.onDone), prepared] { onDone(prepared); });
    else
        job.onDone(prepared);
}

void Sampler::process(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int startSample, int numSamples,
                      const Sample::RenderContext& context) noexcept
{
    if (context.CurrentNumChannels < 1)
        CORE_FATAL("Number of channels is invalid");
    // Written as a negation so that NaN is rejected along with zero and negative rates.
    if (!(context.CurrentSampleRate > 0.0))
        CORE_FATAL("Sample rate is invalid");

    const std::lock_guard lock(m_mutex);
    publishProgress();

    // Without output channels nothing is rendered, but the MIDI is still handled, so notes and
    // modifier bits stay in step.
    const bool canRender = buffer.getNumChannels() >= 1;
    const auto render = [&](int start, int count)
    {
        if (canRender && count > 0)
            renderVoices(buffer, start, count, context);
    };

    auto event = midi.findNextSamplePosition(startSample);
    int position = startSample;
    int left = std::max(0, numSamples);
    while (left > 0 && event != midi.cend())
    {
        const juce::MidiMessageMetadata metadata = *event;
        ++event;
        // Frames between the render position and the event. For 512 frames from 0 with events at
        // 100 and 600, the first gap renders 100 frames and leaves 412; the second gap, 500,
        // exceeds that, so the 412 are rendered before the event is handled. Events at the same
        // position give a gap of 0 and render nothing between them.
        const int gap = metadata.samplePosition - position;
        if (gap >= left)
        {
            render(position, left);
            handleMidiEvent(metadata, context);
            left = 0;
            break;
        }
        if (gap > 0)
        {
            render(position, gap);
            left -= gap;
            position = metadata.samplePosition;
        }
        handleMidiEvent(metadata, context);
    }
    render(position, left);

    // What lies at or beyond the end of the range takes effect after the block's audio.
    for (; event != midi.cend(); ++event)
        handleMidiEvent(*event, context);

    // Each voice looks ahead every few blocks, the voices in turn.
    followContext(context);
    ++m_blocksProcessed;
    for (std::size_t i = 0; i < m_numVoices; ++i)
    {
        // Adding the index staggers the voices: each is due once in eight blocks, voice 0 at block
        // 8 and voice 1 at block 7, so the work doesn't fall on a single block.
        if ((m_blocksProcessed + i) % k_anticipationInterval == 0)
            m_voiceList[i]->anticipate(context, m_contextGeneration);
        m_voiceList[i]->markBlockEnd();
    }
}

// Counts the changes of the song's tempo and key, which every voice's factors follow.
void Sampler::followContext(const Sample::RenderContext& context)
{
    const double bpm = context.TargetBpm.value_or(0.0);
    // -1 stands for no key. The member starts at -2, so the first call counts as a change even
    // when the song has neither tempo nor key.
    const int root = context.TargetKey ? static_cast<int>(context.TargetKey->Root.Name) : -1;
    const bool major = context.TargetKey && context.TargetKey->isMajor();
    if (bpm == m_followedBpm && root == m_followedRoot && major == m_followedMajor)
        return;
    m_followedBpm = bpm;
    m_followedRoot = root;
    m_followedMajor = major;
    ++m_contextGeneration;
}

void Sampler::publishProgress()
{
    for (std::size_t slot = 0; slot < k_keySlotNotes.size(); ++slot)
        if (const Voice* voice = m_assignedSamples.find(k_keySlotNotes[slot]))
            m_slotProgress[slot].store(voice->getSoundState().progress);
}

void Sampler::stopLatchedSamples()
{
    const std::lock_guard lock(m_mutex);
    // Latched voices ignore note-offs, so they need a stop of their own; they are allowed their
    // tail.
    for (auto& voice : m_assignedSamples)
        if (voice != nullptr && voice->getSoundState().IsPlaying && voice->getTemporaryProperties().Latch)
            voice->stopNote(true, false);
}

// Host MIDI is outside input: only whole messages with bytes in range get through.
void Sampler::handleMidiEvent(const juce::MidiMessageMetadata& event, const Sample::RenderContext& context)
{
    const std::uint8_t* data = event.data;
    if (data == nullptr || event.numBytes < 1)
        return;
    if (data[0] == 0xF0)
    {
        // A step message addresses a voice by note and only sets one override on its temporary
        // properties; it neither starts nor stops the voice. Without a voice on that note it is
        // dropped.
        const auto message = Sequencer::parseStepParamSysEx(data, event.numBytes);
        if (!message)
            return;
        Voice* voice = m_assignedSamples.find(message->Note);
        if (voice == nullptr)
            return;
        auto& properties = voice->getTemporaryProperties();
        const float value = message->toOverrideValue();
        switch (message->Parameter)
        {
            case Sequencer::StepParam::Attack:
                properties.AttackOverride = value;
                break;
            case Sequencer::StepParam::Release:
                properties.ReleaseOverride = value;
                break;
            case Sequencer::StepParam::Pitch:
                properties.PitchOverride = value;
                break;
            case Sequencer::StepParam::Volume:
                properties.VolumeOverride = value;
                break;
        }
        return;
    }
    // Shorter messages, such as a two-byte program change, are ignored, and the data bytes stay
    // within 0 to 127.
    if (event.numBytes < 3 || data[1] >= 0x80 || data[2] >= 0x80)
        return;

    // The status byte holds the type in its upper half and the channel, counted from 0, in its
    // lower: 0x93 is a note-on for channel 4. A note-on with velocity 0 is a note-off by MIDI
    // convention, hence the test on data[2].
    const int type = data[0] & 0xF0;
    const int channel = (data[0] & 0x0F) + 1;
    if (type == 0x90 && data[2] > 0)
        noteOn(channel, data[1], static_cast<float>(data[2]) / 127.0f, context);
    else if (type == 0x90 || type == 0x80)
        noteOff(channel, data[1], static_cast<float>(data[2]) / 127.0f, true);
    else if (type == 0xB0 && (data[1] == k_allNotesOff || data[1] == k_allSoundOff))
        stopChannel(channel);
}

void Sampler::setModifier(int modifierIndex, bool held)
{
    m_modifierState.set(static_cast<std::size_t>(modifierIndex), held);
}

// Modifier bits follow their keys whatever the channel.
Sampler::Voice* Sampler::findVoiceOrFollowModifier(int midiNoteNumber, bool held)
{
    const MidiEvent* event = m_midiEvents.find(midiNoteNumber);
    if (event == nullptr)
        return nullptr;
    if (event->getType() == MidiEvent::ModifierType)
    {
        const auto* midiModifierEvent = m_midiEvents.findModifier(midiNoteNumber);
        CORE_ASSERT(midiModifierEvent != nullptr);
        setModifier(midiModifierEvent->modifierIndex, held);
        return nullptr;
    }
    // installVoice puts binding and voice in place under one lock, so a note bound to a sample is
    // expected to have its voice.
    CORE_ASSERT(m_assignedSamples.count(midiNoteNumber) == 1);
    return m_assignedSamples.find(midiNoteNumber);
}

void Sampler::noteOn(int channel, int midiNoteNumber, float velocity, const Sample::RenderContext& context)
{
    // With velocity off, keys play at full level whatever the host sends; the sequencer's lane
    // channel keeps its own, so a 64 there stays about 0.5.
    if (!m_velocityEnabled.load(std::memory_order_relaxed) && channel != Sequencer::k_laneMidiChannel)
        velocity = 1.0f;

    Voice* found = findVoiceOrFollowModifier(midiNoteNumber, true);
    if (found == nullptr)
        return;
    Voice& voice = *found;
    const Sample::SoundState& state = voice.getSoundState();
    const Sample::TemporaryProperties& properties = voice.getTemporaryProperties();
    const bool playingHere = state.IsPlaying && state.midiChannel == channel;

    // On a latched voice a second note-on from the same channel is the off switch. It returns
    // before choking others or changing the playing order.
    if (properties.Latch && playingHere)
    {
        voice.stopNote(true, false);
        return;
    }

    int relativePosition = 0;
    double relativeBpm = k_defaultSourceBpm;
    // Read before anything is stopped: a voice that finishes removes itself from m_playingSamples,
    // so after the choke the latest voice could be another or none. It may also be this very
    // voice, whose position must be taken before its restart.
    if (properties.Relative && !m_playingSamples.empty())
    {
        const Voice* latest = m_playingSamples.back();
        relativePosition = latest->getSoundState().position;
        relativeBpm = latest->getSampleInfo().bpm.value_or(k_defaultSourceBpm);
    }

    if (properties.ChokeGroup)
    {
        // Walks the assigned voices rather than m_playingSamples, because a stopping voice may
        // erase itself from that list during the loop. Choked voices get no tail, unlike those
        // stopped by a note-off.
        for (auto& other : m_assignedSamples)
        {
            if (other == nullptr || other.get() == &voice || !other->getSoundState().IsPlaying)
                continue;
            if (other->getTemporaryProperties().ChokeGroup == properties.ChokeGroup)
                other->stopNote(false, true);
        }
    }

    if (playingHere)
        voice.stopNote(true, false);

    voice.startNote(context, m_modifierState, channel, velocity);
    // After the start: a sounding voice renders its retrigger tail there, which would take the
    // offset for the old sound.
    if (relativePosition > 0)
    {
        voice.setRendererStartOffset(relativePosition);
        voice.setRendererSourceBpm(relativeBpm);
    }
    appendToPlaying(&voice);
}

void Sampler::noteOff(int channel, int midiNoteNumber, [[maybe_unused]] float velocity, bool allowTailOff)
{
    Voice* found = findVoiceOrFollowModifier(midiNoteNumber, false);
    if (found == nullptr)
        return;
    Voice& voice = *found;
    const Sample::SoundState& soundState = voice.getSoundState();
    const Sample::TemporaryProperties& properties = voice.getTemporaryProperties();
    // Latched and one-shot voices play on after the key is released. The channel must match the
    // one that started the voice, so a release on channel 2 doesn't cut a note begun on channel 1.
    if (properties.Latch || properties.Oneshot || soundState.midiChannel != channel)
        return;
    CORE_ASSERT(soundState.IsPlaying);
    voice.stopNote(allowTailOff, false);
}

void Sampler::stopChannel(int channel)
{
    // Unlike noteOff, this also stops latched and one-shot voices, as long as they were started on
    // this channel.
    for (auto& voice : m_assignedSamples)
        if (voice != nullptr && voice->getSoundState().IsPlaying && voice->getSoundState().midiChannel == channel)
            voice->stopNote(true, false);
}

// A voice whose audio is not ready adds nothing; the others sound all the same.
bool Sampler::renderVoices(juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                           const Sample::RenderContext& context)
{
    bool allRendered = true;
    // render stands to the left of && so that it runs for every playing voice; the other way
    // round, one failure would silence all the voices after it.
    for (std::size_t i = 0; i < m_numVoices; ++i)
        if (Voice* voice = m_voiceList[i]; voice->getSoundState().IsPlaying)
            allRendered = voice->render(buffer, startSample, numSamples, context, m_modifierState) && allRendered;
    return allRendered;
}
} // namespace Velmo::Core::Sampler
