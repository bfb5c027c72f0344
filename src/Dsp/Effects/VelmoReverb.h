// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Compressor.h"
#include "Dsp/Algos/MultiVerb.h"
#include "Dsp/VelmoDspBase.h"

#include <juce_dsp/juce_dsp.h>

// "Reverb": hall, plate or spring behind a pre-delay, its tail ducked by the dry input.
class VelmoReverb : public VelmoDspBase
{
public:
    static constexpr int k_maxPreDelaySamples = 48000;
    // The longest pre-delay its control reaches; the line holds that much at every rate (never more
    // than k_maxPreDelaySamples), and longer times are held at its end.
    static constexpr float k_longestPreDelayMs = 100.0f;
    // Where the size control (0..100 %) takes the three algorithms: their lines hold that much and
    // no more, and a larger size is held there.
    static constexpr float k_largestSizePercent = 100.0f;

    VelmoReverb();

    juce::String getName() const override { return "Reverb"; }
    // 0 hall, 1 plate, 2 spring.
    void setType(int type) override;
    // Empties the three reverbs; the pre-delay keeps its content.
    void reset() override;

    // Percent: the decay of all three; 0 is a single pass.
    void setLength(float percent);
    // Percent: the delay scale of all three.
    void setSize(float percent);
    // Milliseconds, kept as such and turned into samples at every rate.
    void setPreDelay(float ms);
    void setLowCut(float hz);
    void setHighCut(float hz);
    // Percent: 100 ducks everything above -48 dB at ratio 10.
    void setDuck(float percent);

    // What the controls do to the three algorithms, for any selector: lines sized by what the size
    // control reaches, the length and size controls' settings.
    static void limitToReach(MultiVerb& selector) noexcept;
    static void applyLength(MultiVerb& selector, float percent) noexcept;
    static void applySize(MultiVerb& selector, float percent) noexcept;
    // The pre-delay line's length at a rate: the longest pre-delay, the older neighbour and a
    // sample to spare, at most k_maxPreDelaySamples.
    static int preDelayReach(double sampleRate) noexcept;

    float getPreDelayMs() const noexcept { return m_preDelayMs; }
    int getPreDelayCapacity() const noexcept { return m_preDelay.getMaximumDelayInSamples(); }
    float getPreDelaySamples() const noexcept { return m_preDelaySamples; }
    const MultiVerb& getSelector() const noexcept { return m_selector; }
    MultiVerb& getSelector() noexcept { return m_selector; }
    const Tolvane::Compression::DuckerStereo& getDucker() const noexcept { return m_ducker; }

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processInternal(juce::AudioBuffer<float>& buffer) override;

private:
    void applyPreDelay();
    void duck(juce::AudioBuffer<float>& buffer) noexcept;
    // At a 0 dB threshold with everything settled and the dry input at or below 0 dBFS the
    // ducker gives exactly 0 dB and keeps its state.
    bool duckerAtRest(float sideChainPeak) const noexcept;

    MultiVerb m_selector;
    Tolvane::Compression::DuckerStereo m_ducker;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> m_preDelay;
    juce::AudioBuffer<float> m_inputCopy;
    float m_preDelayMs = 0.0f;
    float m_preDelaySamples = 0.0f;
};
