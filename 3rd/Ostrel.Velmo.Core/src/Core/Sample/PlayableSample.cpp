// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/PlayableSample.h"

#include "Core/Assert.h"
#include "Core/Sample/Sample.h"

#include <algorithm>
#include <cmath>

namespace Velmo::Core::Sample
{
namespace
{
// Plays one sample as a voice: prepare sizes the buffers and waits for the audio, startNote
// rewinds the renderer and opens the envelope, and render pulls chunks from the renderer, shapes
// them with pan, level and envelope and adds them to the output. A note struck while another
// sounds first renders the old one's fade into a ring, which later render calls mix under the new
// note. A normal note-off may only start a countdown in frames, which render runs down before it
// lets the envelope fall.
constexpr float k_decaySeconds = 0.1f;
constexpr float k_sustainLevel = 1.0f;
constexpr float k_quarterTurn = 1.5707964f;

// Blocks until the processed audio is there, so it belongs in prepare and not in render. Missing
// or empty audio, or another channel count, gives false, and render then adds nothing.
bool hasPreProcessedAudio(Sample& sample, int numChannels)
{
    const PreProcessor* processed = sample.waitForPreProcessedData();
    const juce::AudioBuffer<float>* data = processed == nullptr ? nullptr : processed->getData();
    return data != nullptr && data->getNumSamples() > 0 && data->getNumChannels() == numChannels;
}
} // namespace

PlayableSample::PlayableSample(std::shared_ptr<Sample> sample) : m_sample(std::move(sample))
{
    CORE_ASSERT(m_sample != nullptr);
    m_envelope.setParameters({0.1f, k_decaySeconds, k_sustainLevel, 0.1f});
    m_renderer = std::make_unique<SampleRenderer>(*m_sample, m_temporaryProperties);
}

PlayableSample::~PlayableSample() = default;

const SampleInfo& PlayableSample::getSampleInfo() const
{
    return m_sample->getInfo();
}

bool PlayableSample::prepare(const RenderContext& context)
{
    const int numChannels = context.CurrentNumChannels;
    m_envelope.setSampleRate(context.CurrentSampleRate);
    m_envelope.setParameters(
        {m_temporaryProperties.Attack, k_decaySeconds, k_sustainLevel, m_temporaryProperties.Release});

    // Sized before anything can fail: a voice without audio is still struck, and retriggered.
    m_tailLengthInSamples = static_cast<int>(static_cast<double>(m_tailLengthSeconds) * context.CurrentSampleRate);
    // The ring holds one sample less than its size, so a size of exactly one tail would cut the
    // tail's last sample. At 479 samples per tail the size is 958, with room for 957.
    m_tailRing.setSize(numChannels, 2 * m_tailLengthInSamples);
    m_tailMixBuffer.setSize(numChannels, m_tailLengthInSamples);
    m_tailReadBuffer.setSize(numChannels, m_tailLengthInSamples);
    m_renderBuffer.setSize(numChannels, SampleRenderer::k_maxRenderFrames);
    // Keeps the first startNote from rendering a tail for a note that never sounded.
    m_stopped = true;
    m_releaseIn = -1;

    if (!m_sample->hasOriginalData())
    {
        m_sample->loadOriginalData();
        DataLoader* loader = m_sample->getOriginalData();
        loader->wait();
        if (!loader->hasData())
            return false;
    }

    // The wait for the processed audio happens only if preProcess succeeds. A failure here
    // silences the voice, but prepare still returns true.
    m_hasPreProcessedData = m_sample->preProcess(context) && hasPreProcessedAudio(*m_sample, numChannels);
    m_renderer->prepare(context);
    m_lookAheadFrames = m_renderer->getLookAheadFrames();
    m_preparedForPreProcessedData = true;
    return true;
}

// The tail has to be rendered first, while velocity, envelope, overrides and play heads still
// belong to the old note. A stopped voice has nothing to fade and drops whatever its ring still
// holds.
void PlayableSample::startNote(const RenderContext& context, const ModifierState& modifiers, int midiChannel,
                               float velocity)
{
    if (!m_stopped)
        renderTail(context, modifiers);
    else
        m_tailRing.resetWithSilence(0);

    // The tail above played the old note's release where it fell; this note has none yet.
    m_releaseIn = -1;
    m_velocity = velocity;
    m_choked = false;
    m_soundState.IsPlaying = true;
    m_soundState.midiChannel = midiChannel;
    m_envelope.noteOn();
    m_envelopeHeld = false;
    m_renderer->resetPlayHeads();
    m_stopped = false;
    m_soundState.position = 0;
    // Overrides last for one note: one set before startNote is lost here, so it has to be set
    // afterwards.
    m_temporaryProperties.AttackOverride.reset();
    m_temporaryProperties.ReleaseOverride.reset();
    m_temporaryProperties.PitchOverride.reset();
    m_temporaryProperties.VolumeOverride.reset();
}

// The next 10 ms of the sounding note, faded linearly to silence, play on under the new note.
void PlayableSample::renderTail(const RenderContext& context, const ModifierState& modifiers)
{
    CORE_ASSERT(m_tailLengthInSamples > 0);
    CORE_ASSERT(m_tailMixBuffer.getNumSamples() >= m_tailLengthInSamples);
    m_tailMixBuffer.clear();
    // render also mixes in what is left of an earlier tail, so quick retriggers fold the old fade
    // into the new one. It may also end the voice and call m_onFinished, all before the new note
    // begins.
    render(m_tailMixBuffer, 0, m_tailLengthInSamples, context, modifiers);
    const auto length = static_cast<float>(m_tailLengthInSamples);
    for (int channel = 0; channel < m_tailMixBuffer.getNumChannels(); ++channel)
    {
        float* samples = m_tailMixBuffer.getWritePointer(channel);
        // With 479 samples the gain runs from 1 down to 1/479, about 0.002, so the tail ends
        // without a step.
        for (int k = 0; k < m_tailLengthInSamples; ++k)
            samples[k] *= 1.0f - static_cast<float>(k) / length;
    }
    m_tailRing.write(m_tailMixBuffer, 0, m_tailLengthInSamples);
    m_soundState.midiChannel = 0;
    m_soundState.progress = 0.0f;
    // Back to zero, so that the new note's attack doesn't start from the old note's level.
    m_envelope.reset();
    m_envelopeHeld = false;
}

// Three ways to stop: a release lets the envelope fall, perhaps after the look-ahead; a choke
// fades at once over k_chokeReleaseSeconds; with neither, the voice is silenced on the spot.
void PlayableSample::stopNote(bool allowTailOff, bool choke)
{
    if (allowTailOff)
    {
        // The note's audio runs a look-ahead behind its note-on. A release already on its way is
        // not put off by another note-off.
        if (m_lookAheadFrames <= 0)
            release();
        else if (m_releaseIn < 0)
            m_releaseIn = m_lookAheadFrames;
    }
    else if (choke)
    {
        // The choke's own release before the note-off: a release of 0 would cut at once.
        m_choked = true;
        updateEnvelope();
        m_envelope.noteOff();
        m_envelopeHeld = false;
    }
    else
    {
        m_soundState.IsPlaying = false;
        m_soundState.midiChannel = 0;
        m_soundState.progress = 0.0f;
        m_stopped = true;
        m_releaseIn = -1;
        m_envelope.reset();
        m_envelopeHeld = false;
    }
    // Also runs for a release or a choke, while the voice may still be fading; finish calls it
    // again when the fade ends, so one note can report twice.
    if (m_onFinished)
        m_onFinished();
}

// The envelope's settings are applied again right after, as at the start of every block.
void PlayableSample::release()
{
    m_releaseIn = -1;
    m_envelope.noteOff();
    m_envelopeHeld = false;
    updateEnvelope();
}

// A choke beats the release override, which beats the key's own release. Negative times count as
// 0. As render calls this each time, changed settings reach a note that is already sounding.
void PlayableSample::updateEnvelope()
{
    const TemporaryProperties& properties = m_temporaryProperties;
    const float attack = properties.AttackOverride.value_or(properties.Attack);
    const float release = m_choked ? k_chokeReleaseSeconds : properties.ReleaseOverride.value_or(properties.Release);
    m_envelope.setParameters({std::max(0.0f, attack), k_decaySeconds, k_sustainLevel, std::max(0.0f, release)});
}

// What doesn't fit in this block waits for the next: a tail of 479 samples in blocks of 128 goes
// out as 128, 128, 128 and 95. Velocity, gain and pan were applied when the tail was rendered, so
// it is added as it is.
void PlayableSample::mixPendingTail(juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    const int numSamplesToMix = std::min(m_tailRing.getNumAvailable(), numSamples);
    if (numSamplesToMix <= 0)
        return;
    CORE_ASSERT(m_tailReadBuffer.getNumSamples() >= numSamplesToMix);
    m_tailRing.read(m_tailReadBuffer, 0, numSamplesToMix);
    const float* left = m_tailReadBuffer.getReadPointer(0);
    const float* right = m_tailReadBuffer.getReadPointer(m_tailReadBuffer.getNumChannels() > 1 ? 1 : 0);
    if (output.getNumChannels() >= 2)
    {
        juce::FloatVectorOperations::add(output.getWritePointer(0, startSample), left, numSamplesToMix);
        juce::FloatVectorOperations::add(output.getWritePointer(1, startSample), right, numSamplesToMix);
    }
    else
    {
        float* out = output.getWritePointer(0, startSample);
        for (int i = 0; i < numSamplesToMix; ++i)
            out[i] += (left[i] + right[i]) * 0.5f;
    }
}

void PlayableSample::mixChunk(juce::AudioBuffer<float>& output, int startSample, int numSamples)
{
    // Constant power, only for a chunk of exactly two channels.
    if (m_renderBuffer.getNumChannels() == 2)
    {
        // Pan -1 gives an angle of 0, so left 1 and right 0; pan 0 gives an eighth of a turn and
        // about 0.707 on both sides. The squares of the two gains add up to 1.
        const float theta = (m_temporaryProperties.Pan + 1.0f) * 0.5f * k_quarterTurn;
        m_renderBuffer.applyGain(0, 0, numSamples, std::cos(theta));
        m_renderBuffer.applyGain(1, 0, numSamples, std::sin(theta));
    }
    const float* left = m_renderBuffer.getReadPointer(0);
    const float* right = m_renderBuffer.getReadPointer(m_renderBuffer.getNumChannels() > 1 ? 1 : 0);
    const float level = m_velocity * m_temporaryProperties.Gain;
    if (output.getNumChannels() >= 2)
    {
        float* outLeft = output.getWritePointer(0, startSample);
        float* outRight = output.getWritePointer(1, startSample);
        int i = 0;
        // While m_envelopeHeld is set the envelope isn't advanced at all, so whatever calls
        // noteOff or reset on it must clear the flag, or the note would never fade. If the attack
        // ends at sample 100 of a 512-sample chunk, 100 gains are mixed one by one and the other
        // 412 samples at a single gain.
        while (i < numSamples && !m_envelopeHeld)
        {
            // The moving envelope a piece at a time, then mixed as vectors.
            const int count = std::min(numSamples - i, static_cast<int>(m_envelopeGains.size()));
            int filled = 0;
            while (filled < count && !m_envelopeHeld)
            {
                const float envelope = m_envelope.getNextSample();
                m_envelopeGains[static_cast<std::size_t>(filled++)] = envelope * level;
                // Once the attack reaches the sustain level the envelope stays there until the note
                // is released: the rest of the note mixes at one gain.
                m_envelopeHeld = envelope == k_sustainLevel;
            }
            juce::FloatVectorOperations::addWithMultiply(outLeft + i, left + i, m_envelopeGains.data(), filled);
            juce::FloatVectorOperations::addWithMultiply(outRight + i, right + i, m_envelopeGains.data(), filled);
            i += filled;
        }
        if (i < numSamples)
        {
            const float gain = k_sustainLevel * level;
            juce::FloatVectorOperations::addWithMultiply(outLeft + i, left + i, gain, numSamples - i);
            juce::FloatVectorOperations::addWithMultiply(outRight + i, right + i, gain, numSamples - i);
        }
    }
    else
    {
        float* out = output.getWritePointer(0, startSample);
        for (int i = 0; i < numSamples; ++i)
        {
            // Mono output takes the mean of both sides; a mono chunk has the same samples on both,
            // so it keeps its level.
            const float gain = m_envelope.getNextSample() * level;
            out[i] += (gain * left[i] + gain * right[i]) * 0.5f;
        }
    }
}

bool PlayableSample::render(juce::AudioBuffer<float>& output, int startSample, int numSamples,
                            const RenderContext& context, const ModifierState& modifiers) noexcept
{
    const int numChannels = output.getNumChannels();
    CORE_ASSERT(numChannels == context.CurrentNumChannels);

    // Never loads nor waits here: a voice whose audio is not ready is silent. Audio found in
    // prepare implies the decoded audio it came from.
    if (!m_preparedForPreProcessedData || !m_hasPreProcessedData || m_sample->getPreProcessedDataIfReady() == nullptr)
        return false;
    CORE_ASSERT(m_renderer != nullptr);
    CORE_ASSERT(m_renderBuffer.getNumChannels() >= 1);
    if (m_renderer->getNumPlayHeads() == 0)
        return false;

    updateEnvelope();
    mixPendingTail(output, startSample, numSamples);

    int position = startSample;
    int remaining = numSamples;
    // With a note-off 100 frames away and 512 to render, the first chunk has at most 100 frames.
    // The envelope is released once those are mixed, and the remaining frames already fade.
    while (remaining > 0)
    {
        // Split where a note-off reaches the audio.
        const int chunk =
            std::min({remaining, SampleRenderer::k_maxRenderFrames, m_releaseIn > 0 ? m_releaseIn : remaining});
        // The renderer shrinks the buffer to what it delivers; its storage stays.
        m_renderBuffer.setSize(m_renderBuffer.getNumChannels(), chunk, false, false, true);
        CORE_ASSERT(m_renderBuffer.getNumSamples() >= chunk);
        const int numRenderedSamples = m_renderer->render(m_renderBuffer, chunk, context, modifiers);
        // Without this exit a renderer that delivers nothing would keep the loop running forever.
        if (numRenderedSamples == 0)
            break;
        CORE_CHECK(numRenderedSamples > 0);
        mixChunk(output, position, numRenderedSamples);
        if (m_releaseIn > 0)
        {
            // Counts the frames delivered, not those asked for, so a short chunk doesn't bring the
            // release forward.
            m_releaseIn -= numRenderedSamples;
            if (m_releaseIn <= 0)
                release();
        }
        position += numRenderedSamples;
        remaining -= numRenderedSamples;
        m_soundState.position = static_cast<int>(m_renderer->getPosition());
    }

    m_soundState.progress = m_renderer->getProgress();
    // The voice ends when either its envelope has run out or the renderer has no more to play.
    if (!(m_envelope.isActive() && m_renderer->isPlaying()))
        finish();
    return true;
}

void PlayableSample::finish()
{
    m_releaseIn = -1;
    m_soundState.IsPlaying = false;
    m_soundState.midiChannel = 0;
    m_soundState.progress = 0.0f;
    m_envelope.reset();
    m_envelopeHeld = false;
    // Lets anticipate work for the next note, and makes the next startNote skip the tail.
    m_stopped = true;
    if (m_onFinished)
        m_onFinished();
}
} // namespace Velmo::Core::Sample
