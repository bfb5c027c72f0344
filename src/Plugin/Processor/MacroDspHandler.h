// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/MixableEffectBase.h"
#include "Dsp/VelmoDspBase.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Velmo::Core::Macro
{
enum MacroId : int
{
    LoFi = 0,
    SlapDelay = 1,
    MultiDelay = 2,
    Drive = 3
};
constexpr int k_numMacros = 4;

// The fixed chain at the end of the signal path and the four macro controls that steer it. Each
// macro's callback is offered every module in turn and acts on the ones it knows.
class MacroDspHandler : public MixableEffectBase
{
public:
    using MacroCallback = std::function<void(VelmoDspBase* module, float value)>;
    using MacroValues = std::array<float, k_numMacros>;
    MacroDspHandler() = default;
    ~MacroDspHandler() override;

    void addModule(std::unique_ptr<VelmoDspBase> dspModule);
    void clearModules();
    std::size_t getNumModules() const noexcept { return m_modules.size(); }
    VelmoDspBase* getModule(std::size_t index) const noexcept
    {
        return index < m_modules.size() ? m_modules[index].get() : nullptr;
    }

    void registerMacroCallback(int macroId, MacroCallback callback);
    bool hasMacroCallback(int macroId) const;
    // The four macros' own callbacks; once, by the owner.
    void registerChainCallbacks();
    // Rebuilds the six modules for the host rate and block size (allocates: never while blocks are
    // processed), applies the macro values and prepares the handler.
    void setUpMacroEffects(const juce::dsp::ProcessSpec& spec, const MacroValues& values);

    // Audio thread.
    void setMacroValue(int macroId, float value);
    void resetModules();
    void setPositionInfo(const juce::AudioPlayHead::PositionInfo& position);

    // The crusher's lowest target rate, where "Lo-Fi" ends.
    static constexpr float k_lowestCrushRate = 6800.0f;

    // Resting: once the input and the chain's output have both stayed at or below k_restLevel for
    // the quiet span, the modules stop and the chain gives exact zeros until an input sample rises
    // above it or a macro, the tempo or a reset changes something. Every decision falls on a sample
    // counted from the prepare, so where the host's blocks begin and end changes nothing.
    static constexpr float k_restLevel = 1.0e-6f;
    // Longer than every follower and ramp of the chain needs to settle; the delay's and the
    // saturation's echo periods are added to it.
    static constexpr double k_settleSeconds = 1.0;
    bool isResting() const noexcept { return m_resting; }
    // A block whose every sample is +0, while resting and fully wet: what process would do, which
    // leaves the samples as they are, without looking at them. False, changing nothing, otherwise.
    bool passSilence(int numSamples) noexcept;
    // Samples of quiet input and output before resting.
    std::int64_t getQuietSpan() const noexcept { return m_quietSpan; }

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    void processModules(juce::AudioBuffer<float>& buffer, int start, int end);
    void noteLoudOutput(const juce::AudioBuffer<float>& buffer, int start, int end) noexcept;
    void wake() noexcept;
    void updateQuietSpan() noexcept;

    std::vector<std::unique_ptr<VelmoDspBase>> m_modules;
    std::unordered_map<int, MacroCallback> m_macroCallbacks;

    MacroValues m_values{};
    double m_bpm = 0.0;
    bool m_resting = false;
    // Counted in samples since the prepare: the next sample, and the last input and output sample
    // above the rest level.
    std::int64_t m_position = 0;
    std::int64_t m_lastLoudInput = -1;
    std::int64_t m_lastLoudOutput = -1;
    std::int64_t m_quietSpan = 1;
};
} // namespace Velmo::Core::Macro
