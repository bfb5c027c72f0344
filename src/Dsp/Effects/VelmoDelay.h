// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Biquad.h"
#include "Dsp/Algos/Compressor.h"
#include "Dsp/Algos/ThiranLine.h"
#include "Dsp/VelmoDspBase.h"

#include <array>

// A stereo feedback delay with free or tempo-locked times, low and high cut inside the repeats,
// stereo or ping-pong routing and a ducker that lowers the repeats while the input plays.
class VelmoDelay : public VelmoDspBase
{
public:
    enum Routing
    {
        Stereo = 0,
        PingPong = 1
    };

    VelmoDelay();

    juce::String getName() const override { return "Delay"; }
    void setType(int routing) override;
    void setPositionInfo(const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) override;
    void reset() override;

    void setTempoSync(bool sync);
    void setTimeLeft(float ms);
    void setTimeRight(float ms);
    // Division 0..17 of the table below, for the left side (left true) or the right side.
    void setSyncDivision(int division, bool left);
    void setFeedback(float percent);
    void setLowCut(float hz);
    void setHighCut(float hz);
    // 0..100 %: the ducker's threshold from 0 down to -48 dB.
    void setDuck(float percent);

    // Note length of a division in whole notes.
    static double divisionLength(int division) noexcept;

    float getTargetTimeMs(bool left) const noexcept { return (left ? m_timeLeft : m_timeRight).getTargetValue(); }
    float getCurrentTimeMs(bool left) const noexcept { return (left ? m_timeLeft : m_timeRight).getCurrentValue(); }
    double getBpm(bool left) const noexcept { return m_tempo[left ? 0 : 1].bpm; }
    int getRouting() const noexcept { return m_routing; }
    float getFeedback() const noexcept { return m_feedback; }
    int getCapacitySamples() const noexcept { return m_capacity; }
    const Tolvane::Compression::DuckerStereo& getDucker() const noexcept { return m_ducker; }
    const BiquadFilter& getLowCut() const noexcept { return m_lowCut; }
    const BiquadFilter& getHighCut() const noexcept { return m_highCut; }

    // Every line holds this much at any rate: division 17 (four whole notes) at 60 bpm.
    static constexpr float k_longestTimeMs = 16000.0f;
    static constexpr double k_timeRampSeconds = 0.05;
    static constexpr double k_defaultBpm = 120.0;
    static constexpr int k_numDivisions = 18;

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processInternal(juce::AudioBuffer<float>& buffer) override;

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    // The framework's Thiran line, sample for sample, on pages taken only as the echoes reach them.
    using Line = Tolvane::Algos::ThiranLine;

    struct TempoState
    {
        double sampleRate = 48000.0;
        double bpm = k_defaultBpm;
        int division = k_numDivisions - 1;
        double noteLength = 1.0;
    };

    void applyTimes();
    int delaySamples(float ms) const noexcept;
    static void setFilterFrequency(BiquadFilter& filter, float hz);

    std::array<Line, 2> m_lines;
    int m_capacity = 0;
    int m_routing = Stereo;
    Tolvane::Compression::DuckerStereo m_ducker;
    BiquadFilter m_lowCut;
    BiquadFilter m_highCut;
    float m_feedback = 0.0f;
    Ramp m_timeLeft;
    Ramp m_timeRight;
    float m_freeLeft = 0.0f;
    float m_freeRight = 0.0f;
    float m_syncedLeftRate = 1.0f;
    float m_syncedRightRate = 1.0f;
    bool m_tempoSync = false;
    std::array<TempoState, 2> m_tempo{};
};
