// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Constants.h"
#include "Parameters/ParameterManager.h"

#include <array>
#include <functional>
#include <iterator>
#include <memory>
#include <unordered_map>

// The 150 host parameters of one phrase: 17 for the phrase, 7 for each of the 14 key lanes and 5
// for each of the 7 modulation lanes. The set only describes them and holds the slots for their
// change functions; whoever registers them installs the functions first.
class SequencerParamSet
{
public:
    enum class Params : int
    {
        Steps = 0,
        Rate,
        Swing,
        SwingType,
        Direction,
        PatternLoop,
        Pendulum,
        Beat,
        Retrigger,
        Latch,
        NoiseModulation,
        DynamicsModulation,
        ReverbModulation,
        HiCutModulation,
        LoCutModulation,
        PitchModulation,
        VelocityModulation
    };
    static constexpr int k_numParams = static_cast<int>(Params::VelocityModulation) + 1;

    enum class KeyParams : int
    {
        Steps = 0,
        Rate,
        Swing,
        SwingType,
        GlobalLock,
        Solo,
        Mute
    };
    static constexpr int k_numKeyParams = static_cast<int>(KeyParams::Mute) + 1;

    enum class LfoParams : int
    {
        Steps = 0,
        Rate,
        Swing,
        SwingType,
        GlobalLock
    };
    static constexpr int k_numLfoParams = static_cast<int>(LfoParams::GlobalLock) + 1;

    static constexpr int k_numKeyLanes = Constants::NUM_PLAYABLE_SAMPLES;
    static constexpr int k_numLfoLanes = static_cast<int>(std::size(Constants::k_modulationIds));
    static constexpr int k_numAllParams = k_numParams + k_numKeyLanes * k_numKeyParams + k_numLfoLanes * k_numLfoParams;

    class KeyParamSet
    {
    public:
        KeyParamSet(int phrase, int key);
        ParameterManager::ParamData& getParam(KeyParams which);
        int getKey() const { return m_key; }

    private:
        int m_key;
        std::array<ParameterManager::ParamData, k_numKeyParams> m_params;
    };

    class LfoParamSet
    {
    public:
        LfoParamSet(int phrase, juce::Identifier target);
        ParameterManager::ParamData& getParam(LfoParams which);
        const juce::Identifier& getTarget() const { return m_target; }

    private:
        juce::Identifier m_target;
        std::array<ParameterManager::ParamData, k_numLfoParams> m_params;
    };

    explicit SequencerParamSet(int phrase);

    ParameterManager::ParamData& getParam(Params which);
    ParameterManager::ParamData* getKeyParam(KeyParams which, int key);
    // Throws std::out_of_range for a target that has no lane.
    ParameterManager::ParamData* getLfoParam(LfoParams which, const juce::Identifier& target);

    // Phrase descriptors, then the key lanes in order, then the modulation lanes: the host order.
    juce::Array<ParameterManager::ParamData*> getAllParams();

    void setParamCallback(Params which, std::function<void(float)> callback);
    void setParamCallback(KeyParams which, std::function<void(float value, int key)> callback);
    void setParamCallback(LfoParams which, std::function<void(float value, juce::Identifier target)> callback);

private:
    struct IdentifierHash
    {
        size_t operator()(const juce::Identifier& identifier) const noexcept { return identifier.toString().hash(); }
    };

    std::array<ParameterManager::ParamData, k_numParams> m_params;
    std::array<std::unique_ptr<KeyParamSet>, k_numKeyLanes> m_keySets;
    std::unordered_map<juce::Identifier, std::unique_ptr<LfoParamSet>, IdentifierHash> m_lfoSets;
};
