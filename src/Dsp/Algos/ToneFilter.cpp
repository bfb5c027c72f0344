// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/ToneFilter.h"

#include "Dsp/Algos/StereoBlock.h"

namespace Tolvane::Algos
{
// Tilts the spectrum by running the block's stereo pair through two shelves with a common corner
// and Q and opposite gains. The constructor leaves both at 0 dB, and each later change of gain is
// followed by update() on both.
ToneFilter::ToneFilter()
{
    for (auto* shelf : {&m_highShelf, &m_lowShelf})
    {
        shelf->frequency = k_cornerHz;
        shelf->q = 0.5;
        shelf->gainDb = 0.0;
    }
    m_highShelf.type = BiquadType::HighShelf;
    m_lowShelf.type = BiquadType::LowShelf;
    m_highShelf.update();
    m_lowShelf.update();
}

void ToneFilter::setTilt(double percent)
{
    // 50 percent gives 6 dB, so the highs rise by 6 dB and the lows fall by 6.
    const double gain = percent / 100.0 * k_maxTiltDb;
    m_highShelf.gainDb = gain;
    m_lowShelf.gainDb = -gain;
    m_highShelf.update();
    m_lowShelf.update();
}

void ToneFilter::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    m_highShelf.prepare(spec.sampleRate);
    m_lowShelf.prepare(spec.sampleRate);
}

void ToneFilter::processEffect(juce::AudioBuffer<float>& buffer)
{
    filterStereoPairs<2>(buffer, {&m_highShelf, &m_lowShelf});
}
} // namespace Tolvane::Algos
