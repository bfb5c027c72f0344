// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/BPBReverb.h"
#include "Dsp/Algos/HallVerb.h"
#include "Dsp/Algos/ReverbFDN8.h"
#include "Dsp/MixableEffectBase.h"

#include <cstdint>

// Hall, plate and spring in series, each at mix 100: with one enabled and the others faded out
// (and then skipped), the block becomes the chosen reverb's wet signal. A type change crossfades
// over the members' ramps.
class MultiVerb : public MixableEffectBase
{
public:
    enum Type : std::int32_t
    {
        Hall = 0,
        Plate = 1,
        Spring = 2
    };

    static constexpr int k_maxBlockSize = 4096;

    MultiVerb();

    void setType(int type);
    int getType() const noexcept { return m_type; }

    Quarrow::HallVerb<2, 4, 2>& getHall() noexcept { return m_hall; }
    Quarrow::ReverbFDN8& getPlate() noexcept { return m_plate; }
    BPBReverb& getSpring() noexcept { return m_spring; }
    const Quarrow::HallVerb<2, 4, 2>& getHall() const noexcept { return m_hall; }
    const Quarrow::ReverbFDN8& getPlate() const noexcept { return m_plate; }
    const BPBReverb& getSpring() const noexcept { return m_spring; }

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    std::int32_t m_type = Hall;
    Quarrow::HallVerb<2, 4, 2> m_hall;
    Quarrow::ReverbFDN8 m_plate;
    BPBReverb m_spring;
};
