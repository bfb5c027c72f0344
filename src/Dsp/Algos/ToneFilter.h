// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/MixableEffectBase.h"
#include "Dsp/Algos/StereoBiquad.h"

namespace Tolvane::Algos
{
// Tilt equaliser: a high shelf up and a low shelf down by the same amount around 635 Hz.
class ToneFilter : public MixableEffectBase
{
public:
    ToneFilter();

    // -100..100 percent tilts by up to 12 dB either way.
    void setTilt(double percent);

    const StereoBiquad& getHighShelf() const noexcept { return m_highShelf; }
    const StereoBiquad& getLowShelf() const noexcept { return m_lowShelf; }

    static constexpr double k_cornerHz = 635.0;
    static constexpr double k_maxTiltDb = 12.0;

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    StereoBiquad m_highShelf;
    StereoBiquad m_lowShelf;
};
} // namespace Tolvane::Algos
