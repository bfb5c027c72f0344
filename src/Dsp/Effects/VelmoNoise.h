// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/NoiseLoopProcessor.h"
#include "Dsp/VelmoDspBase.h"

// The "Noise" insert: one of fifteen looped recordings under the signal, through the loop
// player it owns.
class VelmoNoise : public VelmoDspBase
{
public:
    explicit VelmoNoise(NoiseLoopLibrary& library = NoiseLoopLibrary::getInstance());

    juce::String getName() const override { return "Noise"; }
    // The mode choice "Constant", "Dynamic", "Ducked"; other values are ignored.
    void setType(int type) override;
    void setPositionInfo(const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) override;

    void setSource(int index) noexcept;
    void setNoiseGain(float gainDb) noexcept;
    void setTone(double percent) { m_player.setTilt(percent); }
    void setThreshold(float thresholdDb) noexcept { m_player.setThreshold(thresholdDb); }
    void setRelease(float ms) noexcept { m_player.setRelease(ms); }
    // See NoiseLoopProcessor::makeLoopReady.
    void makeLoopReady(int index) { m_player.makeLoopReady(index); }
    // See NoiseLoopProcessor::setNonRealtime.
    void setNonRealtime(bool nonRealtime) noexcept { m_player.setNonRealtime(nonRealtime); }
    // See NoiseLoopProcessor::releaseUnusedLoops.
    void releaseUnusedLoops(int kept) noexcept { m_player.releaseUnusedLoops(kept); }
    // See NoiseLoopProcessor::settleReleasedFades. Only once this effect is silent, when its
    // player's output is no longer heard; it does nothing before.
    void settleReleasedFades() noexcept
    {
        if (isSilent())
            m_player.settleReleasedFades();
    }

    int getSource() const noexcept { return m_source; }
    float getNoiseGain() const noexcept { return m_gainDb; }
    const NoiseLoopProcessor& getPlayer() const noexcept { return m_player; }

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processInternal(juce::AudioBuffer<float>& buffer) override;

private:
    float m_gainDb = 0.0f;
    int m_source = 0;
    NoiseLoopProcessor m_player;
};
