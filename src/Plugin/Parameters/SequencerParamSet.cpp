/*
 * Builds the parameter descriptors of one sequencer phrase: an array for the phrase as a whole,
 * one set per key lane and one per modulation target. Small make functions fill a descriptor from
 * a Naming, whose suffix keeps phrases and lanes apart. The constructors list the descriptors in
 * the order of their enums, because a lookup turns the enum value straight into an array index.
 * getAllParams hands out pointers to these descriptors in registration order, and the
 * setParamCallback overloads write onChange into the same objects, binding the key or target for
 * the lanes.
 */
#include "Plugin/Parameters/SequencerParamSet.h"

#include "Core/Constants.h"
#include "Plugin/Parameters/ParamTexts.h"

#include <stdexcept>

namespace
{
using ParamData = ParameterManager::ParamData;
using ParamType = ParameterManager::ParamType;

// Host order of the modulation lanes; saved projects depend on it.
const std::array<juce::Identifier, SequencerParamSet::numLfoLanes> k_lfoRegistrationOrder = {
    Constants::LFO_LOCUT, Constants::LFO_CRUSH, Constants::LFO_PITCH,  Constants::LFO_DYN,
    Constants::LFO_HICUT, Constants::LFO_VOL,   Constants::LFO_REVERB};

// Every descriptor of a phrase carries the phrase number, lanes add their own name after a blank.
struct Naming
{
    // Ends both the name and the id: phrase 1, key 3 gives "1 3", hence "Steps 1 3" and "steps_1
    // 3". Without the blank, phrase 1 key 12 and phrase 11 key 2 would both end in 112.
    juce::String suffix;

    ParamData make(ParamType type, const juce::String& namePrefix, const juce::String& idPrefix) const
    {
        ParamData d;
        d.type = type;
        d.name = namePrefix + suffix;
        d.id = idPrefix + suffix;
        return d;
    }
};

ParamData makeSteps(const Naming& naming)
{
    auto d = naming.make(ParamType::Float, "Steps ", "steps_");
    d.range = {1.0f, 32.0f, 1.0f, 1.0f};
    d.defaultValue = 32.0f;
    d.floatToText = ParamTexts::truncated();
    return d;
}

// defaultIndex counts from 0 into choices and is not checked against the list. With ownText false,
// intToText stays as ParamData leaves it.
ParamData makeChoice(const Naming& naming, const juce::String& namePrefix, const juce::String& idPrefix,
                     const juce::StringArray& choices, int defaultIndex, bool ownText)
{
    auto d = naming.make(ParamType::Choice, namePrefix, idPrefix);
    d.choices = choices;
    d.defaultValue = static_cast<float>(defaultIndex);
    if (ownText)
        d.intToText = ParamTexts::choiceText(choices);
    return d;
}

ParamData makeRate(const Naming& naming)
{
    // Index 4 is "1/16"; a rate inserted before it would shift this default.
    return makeChoice(naming, "Rate ", "rate_", SequencerParamSet::rateChoices(), 4, true);
}

ParamData makeSwing(const Naming& naming)
{
    auto d = naming.make(ParamType::Float, "Swing ", "swing_");
    d.range = {0.0f, 100.0f, 1.0f, 1.0f};
    d.label = "%";
    // The label has to be set by now, since the text function is made from it.
    d.floatToText = ParamTexts::oneDecimal(d.label);
    return d;
}

ParamData makeSwingType(const Naming& naming)
{
    return makeChoice(naming, "Swing Type ", "swing_type_", SequencerParamSet::swingTypeChoices(), 0, true);
}

ParamData makeSwitch(const Naming& naming, const juce::String& namePrefix, const juce::String& idPrefix, bool on)
{
    auto d = naming.make(ParamType::Bool, namePrefix, idPrefix);
    d.defaultValue = on ? 1.0f : 0.0f;
    return d;
}

ParamData makeGlobalLock(const Naming& naming)
{
    return makeSwitch(naming, "Global Lock ", "global_lock_", true);
}

// The enum value is the index and is not checked, so an array must list its entries in exactly the
// order of its enum.
template <typename Enum, size_t N>
ParamData& at(std::array<ParamData, N>& params, Enum which)
{
    return params[static_cast<size_t>(which)];
}
} // namespace

const juce::StringArray& SequencerParamSet::rateChoices()
{
    // A choice is known by its position, so reordering or inserting entries changes what an index
    // means, here and in the other choice lists.
    static const juce::StringArray choices{"1/32t", "1/32", "1/32d", "1/16t", "1/16", "1/16d", "1/8t", "1/8",
                                           "1/8d",  "1/4t", "1/4",  "1/4d",  "1/2t", "1/2",  "1/2d", "1"};
    return choices;
}

const juce::StringArray& SequencerParamSet::swingTypeChoices()
{
    static const juce::StringArray choices{"Human", "Rushed", "Shuffle", "Vintage", "Swing 8"};
    return choices;
}

const juce::StringArray& SequencerParamSet::retriggerChoices()
{
    static const juce::StringArray choices{"1/4", "1/2", "1 Bar", "2 Bar", "4 Bar"};
    return choices;
}

const juce::StringArray& SequencerParamSet::directionChoices()
{
    static const juce::StringArray choices{"Forwards", "Backwards"};
    return choices;
}

SequencerParamSet::KeyParamSet::KeyParamSet(int phrase, int laneKey)
    : key(laneKey),
      params([naming = Naming{juce::String(phrase) + " " + juce::String(laneKey)}]
             {
                 // Same order as KeyParams. The lambda reads only its own naming, so it does not
                 // matter which member is initialised first.
                 return std::array<ParamData, numKeyParams>{
                     makeSteps(naming),
                     makeRate(naming),
                     makeSwing(naming),
                     makeSwingType(naming),
                     makeGlobalLock(naming),
                     makeSwitch(naming, "Solo ", "solo_", false),
                     makeSwitch(naming, "Mute ", "mute_", false)};
             }())
{
}

ParameterManager::ParamData& SequencerParamSet::KeyParamSet::getParam(KeyParams which)
{
    return at(params, which);
}

// The lane name is what follows the first underscore of the target. A target without one would
// give an empty lane name, and two such targets would share their ids.
SequencerParamSet::LfoParamSet::LfoParamSet(int phrase, juce::Identifier lfoTarget)
    : target(lfoTarget),
      params(
          [naming = Naming{juce::String(phrase) + " " + lfoTarget.toString().fromFirstOccurrenceOf("_", false, false)}]
          {
              return std::array<ParamData, numLfoParams>{makeSteps(naming), makeRate(naming), makeSwing(naming),
                                                         makeSwingType(naming), makeGlobalLock(naming)};
          }())
{
}

ParameterManager::ParamData& SequencerParamSet::LfoParamSet::getParam(LfoParams which)
{
    return at(params, which);
}

SequencerParamSet::SequencerParamSet(int phrase)
{
    const Naming naming{juce::String(phrase)};

    // Same order as Params. The suffix here is the bare phrase number, so "steps_1" stays distinct
    // from a lane's "steps_1 0". Retrig's default index 2 is "1 Bar".
    params = {makeSteps(naming),
              makeRate(naming),
              makeSwing(naming),
              makeSwingType(naming),
              makeChoice(naming, "Playback Direction ", "directionPendulum_", directionChoices(), 0, false),
              makeSwitch(naming, "Pattern Loop ", "looppattern_", false),
              makeSwitch(naming, "Pendulum ", "pendulumPattern_", false),
              makeSwitch(naming, "Beat ", "beat_", false),
              makeChoice(naming, "Retrig ", "retrig_", retriggerChoices(), 2, true),
              makeSwitch(naming, "Latch ", "latch_", false),
              makeSwitch(naming, "Noise Modulation ", "noise_modulation_", false),
              makeSwitch(naming, "Dynamics Modulation ", "dynamics_modulation_", false),
              makeSwitch(naming, "Reverb Modulation ", "reverb_modulation_", false),
              makeSwitch(naming, "Hi Cut Modulation ", "hicut_modulation_", false),
              makeSwitch(naming, "Lo Cut Modulation ", "locut_modulation_", false),
              makeSwitch(naming, "Pitch Modulation ", "pitch_modulation_", false),
              makeSwitch(naming, "Velocity Modulation ", "velocity_modulation_", false)};

    for (int key = 0; key < numKeyLanes; ++key)
        keySets[static_cast<size_t>(key)] = std::make_unique<KeyParamSet>(phrase, key);

    for (const auto& target : Constants::k_modulationIds)
        lfoSets.try_emplace(target, std::make_unique<LfoParamSet>(phrase, target));
}

ParameterManager::ParamData& SequencerParamSet::getParam(Params which)
{
    return at(params, which);
}

// The key must be a valid lane index, as nothing checks it. The pointer refers to the lane's own
// descriptor, so changes made through it are seen by later lookups.
ParameterManager::ParamData* SequencerParamSet::getKeyParam(KeyParams which, int key)
{
    return &keySets[static_cast<size_t>(key)]->getParam(which);
}

ParameterManager::ParamData* SequencerParamSet::getLfoParam(LfoParams which, const juce::Identifier& target)
{
    const auto lane = lfoSets.find(target);
    // An unknown target throws instead of returning null, so callers need no null test.
    if (lane == lfoSets.end())
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return &lane->second->getParam(which);
}

// The position in the result is the registration order: phrase, then key lanes, then modulation
// lanes. With 17 phrase entries and 7 per key lane, Solo (index 5) of key 2 lands at 17 + 2 * 7 +
// 5 = 36. The pointers are good only while this set lives.
juce::Array<ParameterManager::ParamData*> SequencerParamSet::getAllParams()
{
    juce::Array<ParamData*> all;
    all.ensureStorageAllocated(numAllParams);

    for (auto& d : params)
        all.add(&d);

    for (auto& lane : keySets)
        for (int i = 0; i < numKeyParams; ++i)
            all.add(&lane->getParam(static_cast<KeyParams>(i)));

    // Walks the fixed list and not lfoSets, whose own order is no basis for registration. A target
    // in the list but not in k_modulationIds would throw here.
    for (const auto& target : k_lfoRegistrationOrder)
        for (int i = 0; i < numLfoParams; ++i)
            all.add(getLfoParam(static_cast<LfoParams>(i), target));

    return all;
}

void SequencerParamSet::setParamCallback(Params which, std::function<void(float)> callback)
{
    getParam(which).onChange = std::move(callback);
}

void SequencerParamSet::setParamCallback(KeyParams which, std::function<void(float value, int key)> callback)
{
    // Each lane keeps its own copy of the callback with its key bound in. The callback must not be
    // empty: the wrapper would still look set and would throw when called.
    for (auto& lane : keySets)
        lane->getParam(which).onChange = [callback, key = lane->getKey()](float value) { callback(value, key); };
}

void SequencerParamSet::setParamCallback(LfoParams which,
                                         std::function<void(float value, juce::Identifier target)> callback)
{
    // The target is copied into the lambda because it is called long after the loop variable is
    // gone.
    for (auto& [target, lane] : lfoSets)
        lane->getParam(which).onChange = [callback, laneTarget = target](float value) { callback(value, laneTarget); };
}
