// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Smoother.h"
#include "Dsp/MixableEffectBase.h"

namespace Tolvane::Algos
{
// One glided gain on both channels.
class VolumeStereo : public MixableEffectBase
{
public:
    void setGain(double gain) noexcept { m_targetGain = gain; }
    double getTargetGain() const noexcept { return m_targetGain; }
    double getCurrentGain() const noexcept { return m_smoother.getCurrent(); }

    // The step owners that apply the gain themselves take per sample.
    double getNextGain() noexcept { return m_smoother.getNext(m_targetGain); }
    // getNextGain would return the target and change nothing.
    bool isGainSettled() const noexcept { return m_smoother.isSettledAt(m_targetGain); }

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    double m_targetGain = 1.0;
    SmootherGeneric<double> m_smoother{1.0, 20.0};
};
} // namespace Tolvane::Algos
