// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/AgeFilter.h"
#include "Dsp/Algos/IRMixer.h"
#include "Dsp/Algos/MicMixer.h"
#include "Dsp/Algos/ToneFilter.h"
#include "Dsp/VelmoDspBase.h"

// A small speaker picked up by microphones in a room: a blend of two convolved responses, the
// microphones' rooms, ageing and a tilt, with the lows below an optional crossover kept out.
class VelmoSpeaker : public VelmoDspBase
{
public:
    VelmoSpeaker();

    juce::String getName() const override { return "Speaker"; }
    // 0..2 convolve that type's pair of responses; 3, or anything else, none.
    void setType(int type) override;

    void setMicBlend(float percent);
    void setRoom(float percent);
    void setAge(float percent);
    void setTone(float percent);
    // At 21 Hz or below nothing is split.
    void setCrossover(float hz);
    // Tests only: the ageing's crackle and dropouts from a fixed seed instead of the clock.
    void setRandomSeed(juce::int64 seed) { m_ageFilter.setRandomSeed(seed); }

    int getType() const noexcept { return m_type; }
    float getAge() const noexcept { return m_age; }
    float getCrossover() const noexcept { return m_crossoverHz; }
    const IRMixer& getIRMixer() const noexcept { return m_irMixer; }
    const MicMixer& getMicMixer() const noexcept { return m_micMixer; }
    const AgeFilter& getAgeFilter() const noexcept { return m_ageFilter; }
    const Tolvane::Algos::ToneFilter& getToneFilter() const noexcept { return m_tone; }

    static constexpr float k_noSplitHz = 21.0f;
    static constexpr int k_noResponses = 3;

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processInternal(juce::AudioBuffer<float>& buffer) override;

private:
    void runStages(juce::AudioBuffer<float>& buffer);
    void applyCrossover();

    float m_age = 0.0f;
    int m_type = k_noResponses;
    IRMixer m_irMixer;
    MicMixer m_micMixer;
    AgeFilter m_ageFilter;
    Tolvane::Algos::ToneFilter m_tone;
    juce::dsp::LinkwitzRileyFilter<float> m_crossover;
    float m_crossoverHz = 20.0f;
    juce::AudioBuffer<float> m_bandCopy;
};
