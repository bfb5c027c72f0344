// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/NoiseLoopProcessor.h"

#include "Dsp/Algos/StereoBlock.h"

#include <algorithm>
#include <cmath>
#include <utility>

NoiseLoopProcessor::NoiseLoopProcessor(NoiseLoopLibrary& library) : m_loops(library)
{
    m_followerA.setRelease(200.0f);
    for (auto& sound : m_sounds)
        sound.setEnabled(false);
}

void NoiseLoopProcessor::setSource(int index) noexcept
{
    if (index < 0 || index >= k_numSources)
        return;
    m_source = index;
    // Selected otherwise than the state said: that is the source to keep now.
    m_kept = index;
    for (int i = 0; i < k_numSources; ++i)
        if (i != index)
            m_sounds[static_cast<std::size_t>(i)].setEnabled(false);
    m_waiting = !m_sounds[static_cast<std::size_t>(index)].isEnabled();
    startSourceWhenReady();
    releaseSilentLoops();
}

void NoiseLoopProcessor::releaseUnusedLoops(int kept) noexcept
{
    m_kept = kept;
    m_releasing = true;
    releaseSilentLoops();
}

void NoiseLoopProcessor::settleReleasedFades() noexcept
{
    if (!m_releasing)
        return;
    for (int i = 0; i < k_numSources; ++i)
    {
        auto& sound = m_sounds[static_cast<std::size_t>(i)];
        if (i != m_source && i != m_kept && !sound.isEnabled())
            sound.settleWetLevel();
    }
    releaseSilentLoops();
}

void NoiseLoopProcessor::releaseSilentLoops() noexcept
{
    if (!m_releasing)
        return;
    bool all = true;
    for (int i = 0; i < k_numSources; ++i)
    {
        auto& sound = m_sounds[static_cast<std::size_t>(i)];
        if (i == m_source || i == m_kept)
            continue;
        // A sound fading out still reads its loop.
        if (sound.isEnabled() || !sound.isSilent())
        {
            all = false;
            continue;
        }
        sound.setLoop(nullptr);
        all = m_loops.release(i) && all;
    }
    m_releasing = !all || m_source != m_kept;
}

void NoiseLoopProcessor::makeLoopReady(int index)
{
    const double rate = m_loops.getSampleRate();
    if (index < 0 || index >= k_numSources || !(rate > 0.0))
        return;
    m_loops.prepare(rate, index);
    if (index == m_left)
    {
        m_sounds[static_cast<std::size_t>(index)].setLoop(m_loops.peek(index));
        m_left = -1;
    }
}

// Offline made here, the audio thread waiting for it. In real time it comes as any loop not ready
// does, silent until the worker has made it, then fading in from silence: its sound, which has not
// played since the prepare, goes off at once.
void NoiseLoopProcessor::takeLeftLoop() noexcept
{
    if (m_left < 0)
        return;
    const int index = m_left;
    m_left = -1;
    auto& sound = m_sounds[static_cast<std::size_t>(index)];
    if (m_nonRealtime)
    {
        try
        {
            m_loops.prepare(m_loops.getSampleRate(), index);
        }
        catch (...)
        {
        }
        if (const auto* loop = m_loops.peek(index))
        {
            sound.setLoop(loop);
            return;
        }
    }
    sound.switchOffAtOnce();
    if (index == m_source)
        m_waiting = true;
}

void NoiseLoopProcessor::startSourceWhenReady() noexcept
{
    if (!m_waiting)
        return;
    if (m_source == m_left)
        takeLeftLoop();
    if (const auto* loop = m_loops.get(m_source))
    {
        auto& sound = m_sounds[static_cast<std::size_t>(m_source)];
        sound.setLoop(loop);
        sound.setEnabled(true);
        m_waiting = false;
    }
}

void NoiseLoopProcessor::setMode(int mode) noexcept
{
    if (mode == Constant || mode == Ducked || mode == Dynamic)
        m_mode = mode;
}

void NoiseLoopProcessor::setRelease(float ms) noexcept
{
    m_followerA.setRelease(ms);
    m_followerB.setRelease(ms);
}

void NoiseLoopProcessor::setGainDb(float gainDb) noexcept
{
    for (auto& sound : m_sounds)
        sound.setGainDb(gainDb);
}

void NoiseLoopProcessor::setPositionInfo(const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept
{
    if (position.hasValue())
        m_position = position;
    // Every block, whether the effect runs or not: a loop that arrived for a source left meanwhile
    // goes too.
    releaseSilentLoops();
}

void NoiseLoopProcessor::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    const auto channels = static_cast<int>(spec.numChannels);
    const auto blockSize = static_cast<int>(spec.maximumBlockSize);
    m_noise.setSize(channels, blockSize);

    // Only the selected loop is made ready here; the others of this rate stay as they are.
    const bool leave = m_layerSilent;
    const bool sameRate = spec.sampleRate == m_loops.getSampleRate();
    const int earlier = std::exchange(m_left, -1);
    m_loops.prepare(spec.sampleRate, leave ? -1 : m_source);
    // One left by an earlier prepare at this rate would be held since then.
    if (earlier >= 0 && earlier != m_source && sameRate)
        m_loops.prepare(spec.sampleRate, earlier);
    for (int i = 0; i < k_numSources; ++i)
    {
        auto& sound = m_sounds[static_cast<std::size_t>(i)];
        sound.setLoop(m_loops.peek(i));
        sound.setPlaying(true);
    }
    if (leave && m_loops.peek(m_source) == nullptr && (m_waiting || earlier == m_source))
    {
        // Started as the loop would have started it here; it comes at the first play.
        m_sounds[static_cast<std::size_t>(m_source)].setEnabled(true);
        m_waiting = false;
        m_left = m_source;
    }
    else
        startSourceWhenReady();
    for (auto& sound : m_sounds)
        sound.prepare(spec.sampleRate, channels, blockSize);

    m_followerA.prepare(spec.sampleRate);
    m_followerB.prepare(spec.sampleRate);
    m_tone.prepare(spec.sampleRate, channels, blockSize);
}

void NoiseLoopProcessor::processEffect(juce::AudioBuffer<float>& buffer)
{
    // Needed where its sound plays or fades; one gone silent meanwhile waits until it is chosen again.
    if (m_left >= 0)
        if (const auto& left = m_sounds[static_cast<std::size_t>(m_left)]; left.isEnabled() || !left.isSilent())
            takeLeftLoop();
    startSourceWhenReady();

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    m_noise.setSize(numChannels, numSamples, false, false, true);
    m_noise.clear();
    auto* const* noise = m_noise.getArrayOfWritePointers();
    for (auto& sound : m_sounds)
        sound.process(noise, numChannels, numSamples);
    m_tone.process(noise, numChannels, numSamples);
    releaseSilentLoops();

    const bool playing = m_position.hasValue() && m_position->getIsPlaying();
    for (int c = 0; c < std::min(numChannels, NoiseEnvelopeFollower::k_numChannels); ++c)
    {
        float* x = buffer.getWritePointer(c);
        const float* n = m_noise.getReadPointer(c);
        // Level comparisons against the threshold as an amplitude: 10^((t - dB(h)) / 20) is t / h.
        const double threshold = std::pow(10.0, static_cast<double>(m_thresholdDb[static_cast<std::size_t>(c)]) / 20.0);
        switch (m_mode)
        {
            case Constant:
            {
                const double d = playing ? 1.0 : 0.0;
                for (int j = 0; j < numSamples; ++j)
                    x[j] += static_cast<float>(std::max(m_followerA.process(c, d), 0.0)) * n[j];
                break;
            }
            case Ducked:
            {
                // 100 dB or more over the threshold silences the noise.
                const double silencing = threshold * 1e5;
                for (int j = 0; j < numSamples; ++j)
                {
                    const double h = m_followerA.process(c, std::abs(static_cast<double>(x[j])));
                    const double m = h <= threshold ? 1.0 : (h >= silencing ? 0.0 : threshold / h);
                    x[j] += static_cast<float>(m) * n[j];
                }
                break;
            }
            case Dynamic:
                for (int j = 0; j < numSamples; ++j)
                {
                    const double level = std::abs(static_cast<double>(x[j]));
                    m_followerA.process(c, level);
                    const double m = m_followerB.process(c, level > threshold ? level : 0.0);
                    x[j] += static_cast<float>(m) * n[j];
                }
                break;
            default:
                break;
        }
    }
}
