// SPDX-License-Identifier: GPL-3.0-or-later
#include "Parameters/SequencerParamSet.h"

#include "Core/Constants.h"
#include "Parameters/ParamBuilders.h"
#include "Parameters/ParamTexts.h"

#include <stdexcept>

namespace
{
using ParamData = ParameterManager::ParamData;

// Host order of the modulation lanes; saved projects depend on it.
const std::array<juce::Identifier, SequencerParamSet::k_numLfoLanes> k_lfoRegistrationOrder = {
    Constants::LFO_LOCUT, Constants::LFO_CRUSH, Constants::LFO_PITCH, Constants::LFO_DYN,
    Constants::LFO_HICUT, Constants::LFO_VOL,   Constants::LFO_REVERB};

// Built once, on the first call, and then shared by every rate descriptor of the phrases and
// lanes.
const juce::StringArray& rateChoices()
{
    static const juce::StringArray choices{"1/32t", "1/32", "1/32d", "1/16t", "1/16", "1/16d", "1/8t", "1/8",
                                           "1/8d",  "1/4t", "1/4",   "1/4d",  "1/2t", "1/2",   "1/2d", "1"};
    return choices;
}

// The timing descriptors that the phrase, its key lanes and its modulation lanes share.
ParamData makeSteps(const ParamBuilder& b)
{
    auto d = b.floating("Steps ", "steps_", {1.0f, 32.0f, 1.0f, 1.0f}, 32.0f);
    d.floatToText = ParamTexts::truncated();
    return d;
}

ParamData makeRate(const ParamBuilder& b)
{
    // The 4 counts from zero into rateChoices and lands on "1/16"; an entry inserted before that
    // one would shift it.
    return withChoiceText(b.choice("Rate ", "rate_", rateChoices(), 4));
}

ParamData makeSwing(const ParamBuilder& b)
{
    auto d = b.floating("Swing ", "swing_", {0.0f, 100.0f, 1.0f, 1.0f}, 0.0f, "%");
    d.floatToText = ParamTexts::oneDecimal(d.label);
    return d;
}

ParamData makeSwingType(const ParamBuilder& b)
{
    return withChoiceText(
        b.choice("Swing Type ", "swing_type_", {"Human", "Rushed", "Shuffle", "Vintage", "Swing 8"}, 0));
}

// Used by the key and modulation lanes only; the phrase's own list has no such entry.
ParamData makeGlobalLock(const ParamBuilder& b)
{
    return b.onOff("Global Lock ", "global_lock_", true);
}

// The enumerator's value is the position in the array, so each list below must keep the order of
// its enum. The access is unchecked: a value of N or more is out of bounds.
template <typename Enum, size_t N>
ParamData& at(std::array<ParamData, N>& params, Enum which)
{
    return params[static_cast<size_t>(which)];
}
} // namespace

// The space keeps the builder texts of different lanes apart: phrase 1 with key 12 gives "1 12"
// and phrase 11 with key 2 gives "11 2", where plain joining would give "112" for both.
SequencerParamSet::KeyParamSet::KeyParamSet(int phrase, int laneKey)
    : m_key(laneKey),
      m_params(
          [b = ParamBuilder{juce::String(phrase) + " " + juce::String(laneKey)}]
          {
              // In KeyParams order, as getParam looks entries up by position. The lambda runs on
              // the spot, so that all seven descriptors come from one builder.
              return std::array<ParamData, k_numKeyParams>{makeSteps(b),
                                                           makeRate(b),
                                                           makeSwing(b),
                                                           makeSwingType(b),
                                                           makeGlobalLock(b),
                                                           b.onOff("Solo ", "solo_", false),
                                                           b.onOff("Mute ", "mute_", false)};
          }())
{
}

ParameterManager::ParamData& SequencerParamSet::KeyParamSet::getParam(KeyParams which)
{
    return at(m_params, which);
}

// The builder text is the phrase number and the part of the target id after its first underscore:
// for phrase 3, an id "x_y_z" would give "3 y_z". An id without an underscore leaves that part
// empty, so two such targets would get the same text.
SequencerParamSet::LfoParamSet::LfoParamSet(int phrase, juce::Identifier lfoTarget)
    : m_target(lfoTarget),
      m_params(
          [b = ParamBuilder{juce::String(phrase) + " " + lfoTarget.toString().fromFirstOccurrenceOf("_", false, false)}]
          {
              return std::array<ParamData, k_numLfoParams>{makeSteps(b), makeRate(b), makeSwing(b), makeSwingType(b),
                                                           makeGlobalLock(b)};
          }())
{
}

ParameterManager::ParamData& SequencerParamSet::LfoParamSet::getParam(LfoParams which)
{
    return at(m_params, which);
}

// Builds the phrase's own descriptors from the bare phrase number, then one set per key lane and
// one per modulation target. Callbacks are not set here; the setParamCallback overloads add them.
SequencerParamSet::SequencerParamSet(int phrase)
{
    const ParamBuilder b{juce::String(phrase)};

    // In Params order, which getParam relies on.
    m_params = {makeSteps(b),
                makeRate(b),
                makeSwing(b),
                makeSwingType(b),
                b.choice("Playback Direction ", "directionPendulum_", {"Forwards", "Backwards"}, 0),
                b.onOff("Pattern Loop ", "looppattern_", false),
                b.onOff("Pendulum ", "pendulumPattern_", false),
                b.onOff("Beat ", "beat_", false),
                withChoiceText(b.choice("Retrig ", "retrig_", {"1/4", "1/2", "1 Bar", "2 Bar", "4 Bar"}, 2)),
                b.onOff("Latch ", "latch_", false),
                b.onOff("Noise Modulation ", "noise_modulation_", false),
                b.onOff("Dynamics Modulation ", "dynamics_modulation_", false),
                b.onOff("Reverb Modulation ", "reverb_modulation_", false),
                b.onOff("Hi Cut Modulation ", "hicut_modulation_", false),
                b.onOff("Lo Cut Modulation ", "locut_modulation_", false),
                b.onOff("Pitch Modulation ", "pitch_modulation_", false),
                b.onOff("Velocity Modulation ", "velocity_modulation_", false)};

    for (int laneKey = 0; laneKey < k_numKeyLanes; ++laneKey)
        m_keySets[static_cast<size_t>(laneKey)] = std::make_unique<KeyParamSet>(phrase, laneKey);

    // A target listed twice keeps its first set. Every id in k_lfoRegistrationOrder has to occur
    // among these targets, or getAllParams throws.
    for (const auto& target : Constants::k_modulationIds)
        m_lfoSets.try_emplace(target, std::make_unique<LfoParamSet>(phrase, target));
}

ParameterManager::ParamData& SequencerParamSet::getParam(Params which)
{
    return at(m_params, which);
}

// laneKey must be from 0 to k_numKeyLanes - 1, the range the constructor fills; it is not checked
// here. The pointer leads into this object and is valid no longer than it.
ParameterManager::ParamData* SequencerParamSet::getKeyParam(KeyParams which, int laneKey)
{
    return &m_keySets[static_cast<size_t>(laneKey)]->getParam(which);
}

// Unlike the key lanes, an unknown target is caught: it throws std::out_of_range and never returns
// null.
ParameterManager::ParamData* SequencerParamSet::getLfoParam(LfoParams which, const juce::Identifier& target)
{
    const auto lane = m_lfoSets.find(target);
    if (lane == m_lfoSets.end())
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return &lane->second->getParam(which);
}

// Lists pointers to the descriptors themselves, not copies, so callbacks set later still show
// through them while this object lives. The order is fixed: the phrase, then the key lanes by
// number, each with its whole set, then the modulation lanes.
juce::Array<ParameterManager::ParamData*> SequencerParamSet::getAllParams()
{
    juce::Array<ParamData*> all;
    all.ensureStorageAllocated(k_numAllParams);

    for (auto& d : m_params)
        all.add(&d);

    for (auto& lane : m_keySets)
        for (int i = 0; i < k_numKeyParams; ++i)
            all.add(&lane->getParam(static_cast<KeyParams>(i)));

    // Goes through the fixed list because the iteration order of m_lfoSets need not match the host
    // order.
    for (const auto& target : k_lfoRegistrationOrder)
        for (int i = 0; i < k_numLfoParams; ++i)
            all.add(getLfoParam(static_cast<LfoParams>(i), target));

    return all;
}

// Passes the callback on unwrapped, so an empty one simply clears onChange.
void SequencerParamSet::setParamCallback(Params which, std::function<void(float)> callback)
{
    getParam(which).onChange = std::move(callback);
}

// Gives every key lane its own copy of the callback, bound to that lane's key, so one handler can
// tell the lanes apart. The callback must not be empty: the wrapper around it would still count as
// set, and calling it would throw std::bad_function_call.
void SequencerParamSet::setParamCallback(KeyParams which, std::function<void(float value, int key)> callback)
{
    for (auto& lane : m_keySets)
        lane->getParam(which).onChange = [callback, laneKey = lane->getKey()](float value)
        { callback(value, laneKey); };
}

void SequencerParamSet::setParamCallback(LfoParams which,
                                         std::function<void(float value, juce::Identifier target)> callback)
{
    // The target is copied into each wrapper, so the wrapper does not depend on the map's key. As
    // with the key lanes, an empty callback would only fail when the parameter changes.
    for (auto& [target, lane] : m_lfoSets)
        lane->getParam(which).onChange = [callback, laneTarget = target](float value) { callback(value, laneTarget); };
}
