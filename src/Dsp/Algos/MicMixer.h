// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/HallVerb.h"
#include "Dsp/MixableEffectBase.h"

#include <cmath>

// Two microphones in a room: a close one heard through a small room (A) and a distant one that
// hears a larger room only (B), each with its own gain.
class MicMixer : public MixableEffectBase
{
public:
    using Room = Quarrow::HallVerb<2, 4, 2>;

    MicMixer();

    // Percent 0..100 of room: moves level from the close microphone to the distant one and
    // grows both rooms.
    void setRoom(double percent);

    // Tests only: false sends every block through the general passes, which the one-pass form of
    // resting gains must match to the bit.
    void setOnePassMixing(bool onePass) noexcept { m_onePass = onePass; }

    double getRoomAmount() const noexcept { return m_roomAmount; }
    double getRoomAMix() const noexcept { return m_roomAMix; }
    float getRoomGain() const noexcept { return m_roomGain; }
    float getGainATarget() const noexcept { return m_gainA.getTargetValue(); }
    float getGainBTarget() const noexcept { return m_gainB.getTargetValue(); }
    const Room& getRoomA() const noexcept { return m_roomA; }
    const Room& getRoomB() const noexcept { return m_roomB; }

    static inline const double k_levelA = 1.0;
    static inline const double k_levelB = std::pow(10.0, -0.2);

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void setUpRoomA(double h);
    void setUpRoomB(double h);
    // A room whose gain is 0 for a whole block is skipped, and a room at mix 0 bypassed; either is
    // cleared before it is heard again. wakeRoom says whether the room runs this block.
    static bool wakeRoom(Room& room, bool& idle, const Ramp& gain) noexcept;
    static void processRoom(Room& room, bool& idle, Ramp& gain, juce::AudioBuffer<float>& input,
                            juce::AudioBuffer<float>& output);

    double m_roomAmount = 0.5;
    double m_roomAMix = 0.0;
    float m_roomGain = 1.0f;
    Room m_roomA;
    Room m_roomB;
    juce::AudioBuffer<float> m_bufferA;
    juce::AudioBuffer<float> m_bufferB;
    Ramp m_gainA;
    Ramp m_gainB;
    bool m_roomAIdle = false;
    bool m_roomBIdle = false;
    bool m_onePass = true;
};
