// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Sample/AudioRingBuffer.h"
#include "Core/Sample/ModifierState.h"
#include "Core/Sample/RenderContext.h"
#include "Core/Sample/SampleRenderer.h"
#include "Core/Sample/VoiceSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace Velmo::Core::Sample
{
class Sample;
struct SampleInfo;

// The voice of one key slot: a sample made playable with its renderer, an amplitude envelope,
// the key's sound settings and a short tail that hides the click of a retrigger.
//
// prepare runs off the audio thread on a voice nobody plays yet; everything else runs on the
// audio thread under the sampler's lock, and reads the sample's audio only through accessors that
// never block. Every buffer is sized in prepare: render allocates
// nothing, whatever the block size, because it asks the renderer for at most
// SampleRenderer::k_maxRenderFrames at a time.
class PlayableSample
{
public:
    explicit PlayableSample(std::shared_ptr<Sample> sample);
    ~PlayableSample();

    PlayableSample(const PlayableSample&) = delete;
    PlayableSample& operator=(const PlayableSample&) = delete;

    // False when the sample has no audio; the voice then stays silent but may still be played.
    bool prepare(const RenderContext& context);

    void startNote(const RenderContext& context, const ModifierState& modifiers, int midiChannel, float velocity);
    // A release (allowTailOff) reaches the note's audio a look-ahead later, where the note-off
    // would have fallen had the note sounded at once: a note lasts its length however short.
    void stopNote(bool allowTailOff, bool choke);

    // Adds the voice into output[startSample, startSample + numSamples). False, adding nothing,
    // while the sample's audio is not ready: rendering never starts loading it.
    bool render(juce::AudioBuffer<float>& output, int startSample, int numSamples, const RenderContext& context,
                const ModifierState& modifiers) noexcept;

    SoundState& getSoundState() { return m_soundState; }
    const SoundState& getSoundState() const { return m_soundState; }
    TemporaryProperties& getTemporaryProperties() { return m_temporaryProperties; }
    const TemporaryProperties& getTemporaryProperties() const { return m_temporaryProperties; }
    std::shared_ptr<Sample> getSample() const { return m_sample; }
    const SampleInfo& getSampleInfo() const;
    const SampleRenderer& getRenderer() const { return *m_renderer; }

    void setRendererStartOffset(int samples) { m_renderer->setStartOffset(samples); }
    void setRendererSourceBpm(double bpm) { m_renderer->setStartOffsetBpm(bpm); }
    void markBlockEnd() { m_renderer->markBlockEnd(); }
    // Between notes: see SampleRenderer::anticipate.
    void anticipate(const RenderContext& context, std::uint32_t contextGeneration) noexcept
    {
        if (m_hasPreProcessedData && m_stopped)
            m_renderer->anticipate(context, contextGeneration);
    }

    // Called at the end of every stopNote and when the voice ends by itself.
    void setOnFinished(std::function<void()> onFinished) { m_onFinished = std::move(onFinished); }

    int getTailLengthInSamples() const { return m_tailLengthInSamples; }
    bool isStopped() const { return m_stopped; }

    static constexpr float k_chokeReleaseSeconds = 0.05f;

private:
    void updateEnvelope();
    void mixPendingTail(juce::AudioBuffer<float>& output, int startSample, int numSamples);
    void mixChunk(juce::AudioBuffer<float>& output, int startSample, int numSamples);
    void renderTail(const RenderContext& context, const ModifierState& modifiers);
    void release();
    void finish();

    // 10 ms as a float: (int)(0.0099999998 * 48000) is 479.
    float m_tailLengthSeconds = 0.01f;
    std::shared_ptr<Sample> m_sample;
    int m_tailLengthInSamples = 0;
    bool m_stopped = true;
    bool m_preparedForPreProcessedData = false;
    bool m_hasPreProcessedData = false;
    bool m_choked = false;
    int m_lookAheadFrames = 0;
    // Frames of this voice's output until a note-off reaches its audio; -1 while none is on its way.
    int m_releaseIn = -1;
    SoundState m_soundState;
    float m_velocity = 1.0f;
    juce::ADSR m_envelope;
    // The envelope has reached its sustain level and holds it until the note is released.
    bool m_envelopeHeld = false;
    std::array<float, 256> m_envelopeGains{};
    TemporaryProperties m_temporaryProperties;
    std::function<void()> m_onFinished;
    juce::AudioBuffer<float> m_renderBuffer;
    AudioRingBuffer m_tailRing;
    juce::AudioBuffer<float> m_tailMixBuffer;
    juce::AudioBuffer<float> m_tailReadBuffer;
    // Last: it reads the sample and the settings above, and its worker goes first.
    std::unique_ptr<SampleRenderer> m_renderer;
};
} // namespace Velmo::Core::Sample
