// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/MultiDirt.h"

#include <algorithm>
#include <cmath>

namespace Tolvane::Algos
{
// Runs a block through four distortion stages in a row, where the selected type decides which one
// is enabled. An unlisted type disables all four. The choice is kept in m_type so that
// prepareEffect can apply it again once the stages have been prepared.
void MultiDirt::setType(int type)
{
    m_type = type;
    m_tape.setEnabled(type == TapeStage);
    m_tube.setEnabled(type == TubeStage);
    m_fuzzPedal.setEnabled(type == FuzzStage);
    m_rectify.setEnabled(type == RectifyStage);
}

// Infinite or NaN input counts as 0, not as the nearest end of the range. The disabled stages get
// the drive too, so a switch of type finds it in place.
void MultiDirt::setDrive(double percent)
{
    // Outside 0..100 the powers of the drive mappings turn NaN.
    const double drive = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) : 0.0;
    m_tube.setDrive(drive);
    m_tape.setDrive(drive);
    m_rectify.setDrive(drive);
    m_fuzzPedal.setDrive(drive);
}

bool MultiDirt::isSettled() const noexcept
{
    return isWetLevelSettled() && m_tape.isWetLevelSettled() && m_tube.isWetLevelSettled() &&
           m_fuzzPedal.isWetLevelSettled() && m_rectify.isWetLevelSettled();
}

void MultiDirt::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    // Two channels whatever the spec says, matching the limit in processEffect.
    for (MixableEffectBase* stage :
         std::initializer_list<MixableEffectBase*>{&m_fuzzPedal, &m_tube, &m_tape, &m_rectify})
        stage->prepare(spec.sampleRate, 2, k_stageBlockSize);
    // Freshly prepared stages start fully on; the unselected ones fade out from here.
    setType(m_type);
}

void MultiDirt::processEffect(juce::AudioBuffer<float>& buffer)
{
    auto* const* channels = buffer.getArrayOfWritePointers();
    const int numChannels = std::min(buffer.getNumChannels(), 2);
    const int numSamples = buffer.getNumSamples();
    m_tube.process(channels, numChannels, numSamples);
    m_tape.process(channels, numChannels, numSamples);
    m_rectify.process(channels, numChannels, numSamples);
    m_fuzzPedal.process(channels, numChannels, numSamples);
}
} // namespace Tolvane::Algos
