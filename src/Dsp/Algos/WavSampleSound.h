// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/NoiseLoopLibrary.h"
#include "Dsp/MixableEffectBase.h"

#include <cstdint>

// Plays a shared noise loop into the buffer it is given (adding to it), with a gain that
// glides over 10 ms. Only its position and ramps are its own; a switched-off sound keeps its
// position.
class WavSampleSound : public MixableEffectBase
{
public:
    explicit WavSampleSound(bool loop = true);

    // The loop to read, or null for silence; never reads the loop it replaces. A loop of
    // another length (another rate's) carries the position over in proportion.
    void setLoop(const NoiseLoop* loop) noexcept;
    const NoiseLoop* getLoop() const noexcept { return m_loop; }

    // -100 dB or below is silence.
    void setGainDb(float gainDb) noexcept;

    std::int64_t getPosition() const noexcept { return m_position; }
    bool isPlaying() const noexcept { return m_playing; }
    void setPlaying(bool playing) noexcept { m_playing = playing; }

    static constexpr double k_gainRampSeconds = 0.01;

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    void addRun(juce::AudioBuffer<float>& buffer, int start, int length) noexcept;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> m_gain{1.0f};
    const NoiseLoop* m_loop = nullptr;
    std::int64_t m_loopFrames = 0;
    std::int64_t m_position = 0;
    bool m_looping;
    bool m_playing = true;
};
