// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/DistortionStages.h"
#include "Dsp/MixableEffectBase.h"

#include <cstdint>

namespace Tolvane::Algos
{
// The four distortion stages in series, one of them switched on, with one drive for all.
class MultiDirt : public MixableEffectBase
{
public:
    enum Type : std::int32_t
    {
        TapeStage = 0,
        TubeStage = 1,
        FuzzStage = 2,
        RectifyStage = 3
    };

    // Switches the stage of that type on and the others off; they cross-fade over their ramps.
    void setType(int type);
    void setDrive(double percent);

    int getType() const noexcept { return m_type; }
    // No stage is fading, so a block gives the same samples as its samples one by one.
    bool isSettled() const noexcept;
    // Off, the stages take the work that cannot change their output too; for tests that compare.
    void setShortcutsEnabled(bool enabled) noexcept { m_tube.setShortcutsEnabled(enabled); }
    // Off, the stages' block forms step two lanes at a time on wide registers too; for tests that
    // compare.
    void setWideLanes(bool wide) noexcept { m_tube.setWideLanes(wide); }

    const Tape& getTape() const noexcept { return m_tape; }
    const Tube& getTube() const noexcept { return m_tube; }
    const FuzzPedal& getFuzzPedal() const noexcept { return m_fuzzPedal; }
    const Rectify& getRectify() const noexcept { return m_rectify; }

    static constexpr int k_stageBlockSize = 4096;

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    std::int32_t m_type = TubeStage;
    FuzzPedal m_fuzzPedal;
    Tube m_tube;
    Tape m_tape;
    Rectify m_rectify;
};
} // namespace Tolvane::Algos
