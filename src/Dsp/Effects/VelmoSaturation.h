// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Biquad.h"
#include "Dsp/Algos/BiquadLanes.h"
#include "Dsp/Algos/BiquadPair.h"
#include "Dsp/Algos/EnvelopeFollower.h"
#include "Dsp/Algos/MultiDirt.h"
#include "Dsp/Algos/WideLanes.h"
#include "Dsp/VelmoDspBase.h"

#include <array>
#include <vector>

// One of the four distortion stages between a tilt and the tilt that undoes it, then a short
// echo with negative feedback; transients can be let through clean.
class VelmoSaturation : public VelmoDspBase
{
public:
    VelmoSaturation();

    juce::String getName() const override { return "Saturation"; }
    void setType(int type) override;

    void setDrive(float percent);
    // The echo's feedback, 0..100 %.
    void setBlend(float percent);
    // The echo's rate in Hz: its delay is one period.
    void setCrushRate(float hz);
    void setDynamics(float percent);
    // 50 is flat; 100 tilts the drive -10 dB at the highs and +10 dB at the lows.
    void setTone(float percent);

    // Off, the work that cannot change the output at these settings is taken too; for tests that
    // compare.
    void setShortcutsEnabled(bool enabled) noexcept
    {
        m_shortcutsEnabled = enabled;
        m_dirt.setShortcutsEnabled(enabled);
    }
    // Off, the block steps its filters two lanes at a time where the processor has wide registers
    // too; for tests that compare.
    void setWideLanes(bool wide) noexcept
    {
        m_wideLanes = wide && Tolvane::Algos::wideLanesAvailable();
        m_dirt.setWideLanes(wide);
    }
    bool usesWideLanes() const noexcept { return m_wideLanes; }

    int getType() const noexcept { return m_type; }
    float getDrive() const noexcept { return m_drive; }
    float getEchoDelayTarget() const noexcept { return m_echoDelay.getTargetValue(); }
    float getEchoFeedbackTarget() const noexcept { return m_feedbackLeft.getTargetValue(); }
    float getDynamicsTarget() const noexcept { return m_dynamics.getTargetValue(); }
    int getEchoCapacity() const noexcept { return m_echoCapacity; }
    const Tolvane::Algos::MultiDirt& getDirt() const noexcept { return m_dirt; }
    const TransientDetector& getDetector() const noexcept { return m_detector; }

    enum Shelf
    {
        PreHigh = 0,
        PreLow = 1,
        PostHigh = 2,
        PostLow = 3
    };
    const MonoBiquad& getShelf(Shelf shelf, int channel) const noexcept
    {
        return m_shelves[static_cast<size_t>(shelf)][static_cast<size_t>(channel)];
    }

    static constexpr double k_rampSeconds = 0.02;
    static constexpr double k_echoSeconds = 0.5;
    static constexpr double k_shelfFrequency = 750.0;

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processInternal(juce::AudioBuffer<float>& buffer) override;

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void designShelves();
    // A pair of shelves, both sides in one register, and its histories written back after a block.
    Tolvane::Algos::BiquadPair shelfPair(Shelf shelf) const noexcept;
    void storeShelfPair(Shelf shelf, const Tolvane::Algos::BiquadPair& filters) noexcept;
    // Two pairs of shelves in one quad (first in lanes 0 and 1), and their histories written back.
    Tolvane::Algos::BiquadQuad shelfQuad(Shelf first, Shelf second) const noexcept;
    void storeShelfQuad(Shelf first, Shelf second, const Tolvane::Algos::BiquadQuad& filters) noexcept;
    float echoDelayFor(float hz) const noexcept;
    // The block, built twice: for the processor's plain registers, and for its wide ones where it
    // has them. With the shortcuts, each pair of shelves runs in series in one step, each kind in
    // the lanes of a pair, and levels nobody follows are not taken.
    [[gnu::always_inline]] inline void processIn(juce::AudioBuffer<float>& buffer) noexcept;
    void processNarrow(juce::AudioBuffer<float>& buffer) noexcept;
    VELMO_WIDE_TARGET void processWide(juce::AudioBuffer<float>& buffer) noexcept;
    // The whole samples a delay reads back, kept inside the line as the framework's line keeps it.
    int echoSamples(float delay) const noexcept;

    float m_drive = 1.0f;
    int m_type = 0;
    float m_tiltDb = 0.0f;
    float m_crushRate = 0.0f;
    Ramp m_feedbackLeft;
    Ramp m_feedbackRight;
    Ramp m_echoDelay;
    Ramp m_dynamics;
    // The echo memory, one line per side, read at whole samples: a read d samples back gives
    // what was written d samples before, or 0 where nothing was, as a juce::dsp::DelayLine
    // without interpolation of the same capacity gives it, with the positions kept in registers
    // for the block.
    std::array<std::vector<float>, 2> m_echo;
    int m_echoWrite = 0;
    int m_echoCapacity = 0;
    TransientDetector m_detector{24.0};
    // While the dynamics rest at 0 the detector's amount is mixed in at 0 and it sleeps; it wakes
    // with both followers on the level it wakes to, an amount of 0.
    bool m_detectorAsleep = false;
    bool m_shortcutsEnabled = true;
    bool m_wideLanes = Tolvane::Algos::wideLanesAvailable();
    std::array<std::array<MonoBiquad, 2>, 4> m_shelves{};
    Tolvane::Algos::MultiDirt m_dirt;
    juce::AudioBuffer<float> m_dirtBuffer;
    std::vector<double> m_levels;
};
