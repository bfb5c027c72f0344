// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Compressor.h"
#include "Dsp/Algos/Gate.h"
#include "Dsp/Algos/TransientShaper.h"
#include "Dsp/VelmoDspBase.h"

#include <array>

// The "Dynamic" insert: attack and sustain shapers, a gate and a compressor with make-up gain,
// in that order on a stereo pair.
class VelmoDynamic : public VelmoDspBase
{
public:
    VelmoDynamic();

    juce::String getName() const override { return "Dynamic"; }

    // Percent -100..100.
    void setAttackAmount(double percent) noexcept { m_attackShaper.amount = percent / 100.0; }
    void setSustainAmount(double percent) noexcept { m_sustainShaper.amount = percent / 100.0; }
    // Percent 0..100: threshold 0 to -24 dB, ratio 1 to 6, make-up 0 to +6 dB.
    void setCompression(double percent);
    // Percent 0..100: threshold -96 to 0 dB.
    void setGate(double percent) noexcept;
    void setCompressorAttack(double ms) noexcept { m_compressor.setAttack(ms); }
    void setCompressorRelease(double ms) noexcept { m_compressor.setRelease(ms); }

    const Tolvane::Compression::CompressorStereo& getCompressor() const noexcept { return m_compressor; }
    const Tolvane::Gate::GateStereo& getGate() const noexcept { return m_gate; }
    const TransientShaper& getAttackShaper() const noexcept { return m_attackShaper; }
    const TransientShaper& getSustainShaper() const noexcept { return m_sustainShaper; }
    float getMakeUpGain() const noexcept { return m_makeUpGain.getCurrentValue(); }

    // The whole chain for one pair, as processInternal runs it over a block stage by stage.
    void processPair(double& left, double& right) noexcept;

    static constexpr double k_envelopeTimeConstant = -1.00239343;
    static constexpr double k_makeUpRampSeconds = 0.02;

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processInternal(juce::AudioBuffer<float>& buffer) override;

private:
    static constexpr int k_chunkFrames = 128;
    using Chunk = std::array<double, static_cast<std::size_t>(k_chunkFrames)>;

    void processChunk(int count) noexcept;

    Chunk m_left{};
    Chunk m_right{};
    Chunk m_values{};
    Chunk m_scratch{};
    Tolvane::Compression::CompressorStereo m_compressor;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> m_makeUpGain{0.0f};
    Tolvane::Gate::GateStereo m_gate;
    TransientShaper m_attackShaper;
    TransientShaper m_sustainShaper;
};
