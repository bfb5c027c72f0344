// SPDX-License-Identifier: GPL-3.0-or-later
// The processor's own parameters and the change callbacks of every set it registers.
#include "Core/Assert.h"
#include "Core/Sample/VoiceSettings.h"
#include "Dsp/Effects/DynamicParamSet.h"
#include "Dsp/Effects/NoiseParamSet.h"
#include "Dsp/Effects/ReverbParamSet.h"
#include "Dsp/Effects/VelmoDynamic.h"
#include "Dsp/Effects/VelmoNoise.h"
#include "Dsp/Effects/VelmoReverb.h"
#include "Parameters/ParamTexts.h"
#include "Plugin/Processor/PluginProcessor.h"
#include "Plugin/Processor/MacroDspHandler.h"
#include "Plugin/Processor/ProcessorParameterTexts.h"

#include <algorithm>
#include <cmath>

namespace Velmo::Plugin
{
namespace
{
using ParamData = ParameterManager::ParamData;
using ParamType = ParameterManager::ParamType;
using ParamLink = ParameterManager::ParamLink;
namespace VoiceSettings = Core::Sample::VoiceSettings;

// Defines the plugin's parameters and turns their changes into settings of the insert effects,
// output stage, sampler keys and sequencer patterns. The create methods append copies of each
// parameter, with its callback already attached, to one registration array; the insert effects
// must exist first, because their parameter sets look them up by name. Once the value tree holds
// the ids, resolveParameterPointers caches access to the live values. The sample and lane methods
// then read those cached tables, so they need that step done before they run. A callback handles a
// single change, while the apply, refresh and deliver methods push the current values again in
// bulk.
ParamData makeFloat(const juce::String& id, const juce::String& name, juce::NormalisableRange<float> range,
                    float defaultValue)
{
    ParamData d;
    d.type = ParamType::Float;
    d.id = id;
    d.name = name;
    d.range = range;
    d.defaultValue = defaultValue;
    return d;
}

// 20 log10 of the percentage, floored at -120 dB: 0 % is 1e-6, not silence.
double mixGainFromPercent(float percent)
{
    // log10 of 0 is minus infinity, which the max turns into -120. Above that floor the two
    // conversions cancel out: 50 gives about -6.02 dB and then 0.5.
    const double decibels = std::max(20.0 * std::log10(static_cast<double>(percent) / 100.0), -120.0);
    return std::pow(10.0, decibels / 20.0);
}

// So that -12 dB sits at the middle of the control.
float outputSkew()
{
    // The range raises the linear proportion to the power of the skew. -12 dB lies 48/72 of the
    // way up, and log(0.5) / log(0.667) is about 1.71, so 0.667 to that power gives 0.5.
    return std::log(0.5f) / std::log((-12.0f - -60.0f) / (12.0f - -60.0f));
}

// Turns an enumerator into an array index. It accepts any enum, which lets a lane's enumerator
// index the phrase's values as well as the lane's own.
template <typename Enum>
std::size_t at(Enum which)
{
    return static_cast<std::size_t>(which);
}
} // namespace

// Fills the chain that createEffectParameters and the two cached pointers below search by name, so
// it has to run before the parameters are made.
void PluginAudioProcessor::createInsertEffects()
{
    m_insertChain.setEffect(0, std::make_unique<VelmoNoise>());
    m_insertChain.setEffect(1, std::make_unique<VelmoDynamic>());
    m_insertChain.setEffect(2, std::make_unique<VelmoReverb>());
    // Empty positions are skipped. The ramp is the float 0.01 widened to double, about
    // 0.00999999978, so a plain double literal would give a slightly different value.
    for (int position = 0; position < InsertChain::k_numSlots; ++position)
        if (auto* effect = m_insertChain.getEffectAt(position))
            effect->setRampTime(static_cast<double>(0.01f));
    // These pointers do not own the effects, which were handed to the chain above. They have to be
    // fetched again if a slot is given another effect.
    m_reverbInsert = m_insertChain.find("Reverb");
    m_noiseInsert = dynamic_cast<VelmoNoise*>(m_insertChain.find("Noise"));
}

// Builds one parameter set per insert effect. The registration array receives copies of the
// parameters, while the sets themselves stay alive in m_effectParamSets for later lookups.
void PluginAudioProcessor::createEffectParameters(juce::Array<ParamData>& registration)
{
    auto noise = std::make_unique<NoiseParamSet>("Noise", dynamic_cast<VelmoNoise*>(m_insertChain.find("Noise")));
    auto dynamics =
        std::make_unique<DynamicParamSet>("Dynamic", dynamic_cast<VelmoDynamic*>(m_insertChain.find("Dynamic")));
    auto reverb = std::make_unique<ReverbParamSet>("Reverb", m_insertChain.find("Reverb"));

    // Registered Noise, Reverb, Dynamic: the order hosts and saved automation know.
    for (DspParamSet* set : std::initializer_list<DspParamSet*>{noise.get(), reverb.get(), dynamics.get()})
        for (const auto* d : set->getParams())
            registration.add(*d);
    // The ids are read through the local pointer, so the link has to be added before the move
    // below empties it.
    m_parameterManager.addParamLink(ParamLink(reverb->getReverbParam(ReverbParamSet::LowCut).id,
                                              reverb->getReverbParam(ReverbParamSet::HighCut).id, {},
                                              ParamLink::KeepOrder, ParamLink::normalisedUnits, 0.1f));
    // Stored in chain order, Noise, Dynamic, Reverb, which differs from the registration order
    // above. resolveParameterPointers numbers its power and mix tables by this position, so slot 1
    // there means Dynamic.
    m_effectParamSets = {std::move(noise), std::move(dynamics), std::move(reverb)};
}

// Finds a set by its exact name. The result is null for an unknown name and also before
// createEffectParameters has stored the sets, so callers have to check it.
DspParamSet* PluginAudioProcessor::getDspParamSet(const juce::String& effectName)
{
    for (auto& set : m_effectParamSets)
        if (set != nullptr && set->getName() == effectName)
            return set.get();
    return nullptr;
}

// Builds the parameters that belong to no key, phrase, effect or macro. Their callbacks capture
// this and write straight to the filters, gains and sampler, which must therefore exist by the
// time a callback runs.
void PluginAudioProcessor::createGlobalParameters(juce::Array<ParamData>& registration)
{
    using namespace ProcessorParameterTexts;

    // A cutoff of the wet copy: typed text reads as its texts write, and a new frequency redesigns.
    const auto cutoff = [this](const juce::String& id, const juce::String& name, float lowest, float highest,
                               float defaultValue, GlobalParam which, BiquadFilter& filter)
    {
        // The last two range arguments differ by filter: 0.01 to 1 for the low pass and 0 to 0.99
        // for the high pass. The unused 0.01 at either end equals the figure given to the link
        // between the two below.
        auto d = makeFloat(id, name, ParamData::generateFrequencyRange(20.0f, 20000.0f, lowest, highest), defaultValue);
        d.floatToText = ParamTexts::frequency();
        // The reader gets a function instead of a value because m_globalValues is still unfilled
        // here; resolveParameterPointers fills it later, and each call then sees the current
        // cutoff.
        d.textToFloat = ParamTexts::frequencyReader([this, which] { return m_globalValues[which].get(); });
        // The filter is captured by reference and has to outlive the callback; both callers pass a
        // member. Widening a float to double is exact, so an unchanged cutoff compares equal and
        // skips the update.
        d.onChange = [&filter](float hertz)
        {
            if (static_cast<double>(hertz) != filter.frequency)
            {
                filter.frequency = static_cast<double>(hertz);
                filter.update();
            }
        };
        return d;
    };
    auto lowPass = cutoff("global_lo_pass", "Global Lo Pass", 0.01f, 1.0f, 20000.0f, GlobalLoPass, m_globalLowPass);
    auto highPass = cutoff("global_hi_pass", "Global Hi Pass", 0.0f, 0.99f, 20.0f, GlobalHiPass, m_globalHighPass);

    auto tone = makeFloat("tone", "Tone", {-100.0f, 100.0f, 0.1f, 1.0f}, 0.0f);
    // The control moves in steps of 0.1 but the text is rounded to whole percent, so 12.3 reads
    // "12%".
    tone.floatToText = [](float value, int) { return juce::String(juce::roundToInt(value)) + "%"; };
    tone.onChange = [this](float value)
    {
        // The two shelves tilt in opposite directions around zero: 100 gives -6 dB low and +6 dB
        // high, -50 gives +3 dB low and -3 dB high, and 0 leaves both flat. The new gains count
        // only once update() has run on each filter.
        m_lowShelf.gainDb = -6.0 * static_cast<double>(value) / 100.0;
        m_highShelf.gainDb = 6.0 * static_cast<double>(value) / 100.0;
        m_lowShelf.update();
        m_highShelf.update();
    };

    // At the default of 50 dry and wet each get a gain of 0.5, so two identical signals add up to
    // unity.
    auto dry = makeFloat("dry", "Dry", {0.0f, 100.0f, 0.1f, 1.0f}, 50.0f);
    dry.floatToText = [](float value, int) { return percentText(value); };
    // Only the target is written here; the gain's current value is left alone.
    dry.onChange = [this](float value) { m_dryGain.target = mixGainFromPercent(value); };

    auto wet = makeFloat("wet", "Wet", {0.0f, 100.0f, 0.1f, 1.0f}, 50.0f);
    wet.floatToText = dry.floatToText;
    wet.onChange = [this](float value) { m_wetGain.target = mixGainFromPercent(value); };

    // With a step of 0.1 the two lowest positions, -60 and -59.9, both read "-inf" and both mute.
    auto output = makeFloat("output_vol", "Output", {-60.0f, 12.0f, 0.1f, outputSkew()}, 0.0f);
    output.label = "dB";
    output.floatToText = [](float value, int) { return outputLevelText(value); };
    output.onChange = [this](float value) { setOutputGainTarget(value); };

    ParamData velocity;
    velocity.type = ParamType::Bool;
    velocity.id = "velocity_param";
    velocity.name = "Follow Velocity";
    velocity.defaultValue = 0.0f;
    velocity.boolToText = [](bool on, int) { return juce::String(on ? "Velocity On" : "Velocity Off"); };
    // The match is exact and case-sensitive. Whatever differs from "Velocity On" reads as off,
    // including "on" or "1".
    velocity.textToBool = [](const juce::String& text) { return text == "Velocity On"; };
    velocity.onChange = [this](float value) { m_sampler->setVelocityEnabled(value > 0.5f); };

    // This order is a contract: resolveParameterPointers stores each value at its position here,
    // and GlobalParam enumerators such as GlobalLoPass index the same table. A new entry needs the
    // matching place in both.
    m_globalParams = {lowPass, highPass, tone, dry, wet, output, velocity};
    for (const auto& d : m_globalParams)
        registration.add(d);
    // Both ends are named by id, so these strings must stay equal to the ids given to the cutoffs
    // above.
    m_parameterManager.addParamLink(
        ParamLink("global_hi_pass", "global_lo_pass", {}, ParamLink::KeepOrder, ParamLink::normalisedUnits, 0.01f));
}

// Registers key after key, each with its parameters in enumerator order. Changing either loop
// changes the order in which the parameters are registered.
void PluginAudioProcessor::createSampleParameters(juce::Array<ParamData>& registration)
{
    for (int k = 0; k < k_numKeys; ++k)
    {
        auto& set = m_sampleKeyParameters[static_cast<std::size_t>(k)];
        set = std::make_unique<SampleParamSet>(k);
        for (int p = 0; p < SampleParamSet::NumParameters; ++p)
        {
            const auto parameter = static_cast<SampleParamSet::Parameter>(p);
            // Attached before the add below, because the array takes a copy of the parameter as it
            // stands at that moment. The key and the parameter are captured by value, since both
            // change with the loops.
            set->setParamCallback(parameter,
                                  [this, parameter, k](float value) { applySampleParameter(parameter, k, value); });
            registration.add(set->getParam(parameter));
        }
        m_parameterManager.addParamLink(ParamLink(set->getParam(SampleParamSet::SampleStart).id,
                                                  set->getParam(SampleParamSet::SampleEnd).id, {}, ParamLink::KeepOrder,
                                                  ParamLink::normalisedUnits, 0.0f));
    }
}

// Creates and registers one parameter set per phrase, phrase after phrase.
void PluginAudioProcessor::createPhraseParameters(juce::Array<ParamData>& registration)
{
    for (int p = 0; p < k_numPhrases; ++p)
    {
        m_phraseParamSets[static_cast<std::size_t>(p)] = std::make_unique<SequencerParamSet>(p);
        // Needs the set stored just above, which it fetches through getParamSet, and has to come
        // before the parameters are copied into the registration.
        installPhraseCallbacks(p);
        for (const auto* d : m_phraseParamSets[static_cast<std::size_t>(p)]->getAllParams())
            registration.add(*d);
    }
}

void PluginAudioProcessor::createMacroParameters(juce::Array<ParamData>& registration)
{
    // The position in this list is the macro's index: it forms the id, so "Drive" is macro_3, and
    // it is the number handed to the macro handler. Reordering the names would attach them to
    // other ids.
    const std::array<const char*, k_numMacros> names{"Lo-Fi", "Slap Delay", "Multi Delay", "Drive"};
    for (int i = 0; i < k_numMacros; ++i)
    {
        auto d =
            makeFloat("macro_" + juce::String(i), names[static_cast<std::size_t>(i)], {0.0f, 100.0f, 0.1f, 1.0f}, 0.0f);
        d.label = "%";
        // Reads the label, so the label has to be set first.
        d.floatToText = ParamTexts::oneDecimal(d.label);
        d.onChange = [this, i](float value) { m_macroHandler->setMacroValue(i, value); };
        // This copy keeps the id that resolveParameterPointers later looks up at the same index.
        m_macroParams[static_cast<std::size_t>(i)] = d;
        registration.add(d);
    }
    m_macroHandler->registerChainCallbacks();
}

// Looks every id up once and keeps the result, so that later reads need no search by string. It
// has to run after the parameters are in the value tree and before the methods that read these
// tables. The pointers belong to the tree and are valid only as long as it is.
void PluginAudioProcessor::resolveParameterPointers()
{
    auto* tree = m_parameterManager.getValueTreeState();
    // The tree returns null for an id it does not know. The assertion catches a misspelt or
    // unregistered id here instead of at the first read.
    const auto raw = [tree](const juce::String& id)
    {
        auto* value = tree->getRawParameterValue(id);
        CORE_ASSERT(value != nullptr);
        return RawValue{value};
    };
    for (std::size_t i = 0; i < m_globalParams.size(); ++i)
        m_globalValues[i] = raw(m_globalParams[i].id);
    for (std::size_t i = 0; i < m_macroParams.size(); ++i)
        m_macroValues[i] = raw(m_macroParams[i].id);
    // Fills the key-by-parameter table from which applySampleSettingsTo restores a whole voice.
    for (int k = 0; k < k_numKeys; ++k)
        for (int p = 0; p < SampleParamSet::NumParameters; ++p)
            m_sampleValues[static_cast<std::size_t>(k)][static_cast<std::size_t>(p)] =
                raw(getSampleParamSet(k).getParam(static_cast<SampleParamSet::Parameter>(p)).id);

    using Params = SequencerParamSet::Params;
    using KeyParams = SequencerParamSet::KeyParams;
    using LfoParams = SequencerParamSet::LfoParams;
    // Each phrase has three tables: its own parameters, one row per key lane and one row per
    // modulation target.
    for (int p = 0; p < k_numPhrases; ++p)
    {
        auto& set = getParamSet(p);
        auto& phrase = m_phraseValues[static_cast<std::size_t>(p)];
        for (int i = 0; i < SequencerParamSet::k_numParams; ++i)
            phrase.phrase[static_cast<std::size_t>(i)] = raw(set.getParam(static_cast<Params>(i)).id);
        for (int lane = 0; lane < SequencerParamSet::k_numKeyLanes; ++lane)
            for (int i = 0; i < SequencerParamSet::k_numKeyParams; ++i)
                phrase.keyLanes[static_cast<std::size_t>(lane)][static_cast<std::size_t>(i)] =
                    raw(set.getKeyParam(static_cast<KeyParams>(i), lane)->id);
        // A row's number is the target's position in k_modulationIds. refreshModulationLane finds
        // its row by searching the same list, so both have to use the same order.
        for (std::size_t target = 0; target < Constants::k_modulationIds.size(); ++target)
            for (int i = 0; i < SequencerParamSet::k_numLfoParams; ++i)
                phrase.lfoLanes[target][static_cast<std::size_t>(i)] =
                    raw(set.getLfoParam(static_cast<LfoParams>(i), Constants::k_modulationIds[target])->id);
    }
    // Slots follow m_effectParamSets: 0 Noise, 1 Dynamic, 2 Reverb. The sets must have been
    // created, since each pointer is dereferenced.
    for (std::size_t slot = 0; slot < m_effectParamSets.size(); ++slot)
    {
        auto& set = *m_effectParamSets[slot];
        m_insertPowerValues[slot] = raw(set.getParam(DspParamSet::Power).id);
        m_insertMixValues[slot] = raw(set.getParam(DspParamSet::Mix).id);
        m_insertMixParameters[slot] = m_parameterManager.getParameter(set.getParam(DspParamSet::Mix).id);
        CORE_ASSERT(m_insertMixParameters[slot] != nullptr);
    }
    // This id is written out here and not taken from a set, so it has to match the registered
    // noise parameter exactly.
    m_noiseSourceValue = raw("noise_source");
    m_loPassParameter = m_parameterManager.getParameter("global_lo_pass");
    m_hiPassParameter = m_parameterManager.getParameter("global_hi_pass");
}

// The manager tells a callback only of changes: the effects start as their parameters read, so a
// Power that shows off is off.
void PluginAudioProcessor::deliverEffectParameters()
{
    auto& manager = m_parameterManager;
    // The values come from the manager and not from the defaults, so whatever the parameters hold
    // at this moment reaches the effects. Parameters without a callback are passed over.
    for (auto& set : m_effectParamSets)
        for (const auto* d : set->getParams())
            if (d->onChange)
                d->onChange(manager.getRawValue(d->id));
}

// Maps decibels to a linear gain: 0 gives 1, -12 gives about 0.251, and -59.9 or less gives true
// zero. The step from -59.8 to -59.9 therefore goes from about 0.001 to silence.
void PluginAudioProcessor::setOutputGainTarget(float decibels)
{
    // Before the first prepare the gain has no ramp and jumps.
    const float gain = decibels <= -59.9f ? 0.0f : std::pow(10.0f, decibels / 20.0f);
    // An unchanged gain is not set again, so repeated callbacks with the same value do nothing.
    if (gain != m_outputGain->getGainLinear())
        m_outputGain->setGainLinear(gain);
}

// ---------------------------------------------------------------------------------------------
// Key slots

void PluginAudioProcessor::applySampleParameter(SampleParamSet::Parameter parameter, int keyIndex, float value)
{
    // An index outside the keys is ignored, which also keeps the note lookup below within known
    // keys.
    if (keyIndex < 0 || keyIndex >= k_numKeys)
        return;
    // A key without a sample has no voice, and the change is dropped here. It is not lost, because
    // the parameter keeps the value and applySampleSettings delivers it to a voice later.
    const auto voice = m_sampler->getPlayableSample(getNoteForKeyIndex(keyIndex));
    if (voice != nullptr)
        applySampleParameterTo(*voice, parameter, keyIndex, value);
}

// Converts one parameter value into the units of the voice's temporary properties and writes it
// there. A choice outside its valid range leaves the property as it was.
void PluginAudioProcessor::applySampleParameterTo(Core::Sample::PlayableSample& voice,
                                                  SampleParamSet::Parameter parameter, int keyIndex, float value)
{
    auto& properties = voice.getTemporaryProperties();
    // The cast cuts off the fraction towards zero, so 2.9 becomes 2 and -0.5 becomes 0. Only the
    // cases that treat the value as a choice use it; the continuous ones read the float.
    const int choice = static_cast<int>(value);
    switch (parameter)
    {
        case SampleParamSet::SampleStart:
            properties.Start = VoiceSettings::clampUnit(value);
            break;
        case SampleParamSet::SampleEnd:
            properties.End = VoiceSettings::clampUnit(value);
            break;
        case SampleParamSet::Playback:
            // Checked before the cast to the enum, so only the four modes 0 to 3 get through.
            if (choice < 0 || choice > 3)
                break;
            VoiceSettings::applyPlaybackMode(properties, static_cast<VoiceSettings::PlaybackMode>(choice));
            // Released inside the sampler's next block, under its lock, never from here.
            if (choice == static_cast<int>(VoiceSettings::PlaybackMode::Hold) && voice.getSoundState().IsPlaying)
                m_releaseRequested[static_cast<std::size_t>(keyIndex)].store(true);
            break;
        case SampleParamSet::Speed:
            if (choice >= 0 && choice <= 2)
                properties.Speed = VoiceSettings::speedFromChoice(choice);
            break;
        case SampleParamSet::Choke:
            // Zero and below mean no choke group; 3 puts the voice in group 3.
            properties.ChokeGroup = choice <= 0 ? std::nullopt : std::optional<int>(choice);
            break;
        case SampleParamSet::Direction:
            if (choice == 0 || choice == 1)
                properties.Forward = VoiceSettings::forwardFromDirectionChoice(choice);
            break;
        case SampleParamSet::Pendulum:
            properties.Pendulum = value > 0.5f;
            break;
        case SampleParamSet::DirectionLoop:
            // 0 turns looping off and 1 turns it on; other choices change nothing.
            if (choice == 0 || choice == 1)
                properties.Loop = choice == 1;
            break;
        // These change nothing in the voice. They are listed, along with the enumerator that only
        // counts, because a switch without a default lets the compiler point out a parameter added
        // later.
        case SampleParamSet::Snap:
        case SampleParamSet::Grid:
        case SampleParamSet::Pitch:
        case SampleParamSet::NumParameters:
            break;
        case SampleParamSet::Fade:
            // The fade stays in milliseconds, whereas attack and release below are converted to
            // seconds.
            properties.FadeMs = value;
            break;
        case SampleParamSet::Attack:
            properties.Attack = VoiceSettings::millisecondsToSeconds(value);
            break;
        case SampleParamSet::Release:
            properties.Release = VoiceSettings::millisecondsToSeconds(value);
            break;
        case SampleParamSet::Pan:
            properties.Pan = VoiceSettings::panFromPercent(value);
            break;
        case SampleParamSet::Volume:
            properties.Gain = VoiceSettings::gainFromDecibels(value);
            break;
        case SampleParamSet::Warp:
            if (choice == 0 || choice == 1)
                VoiceSettings::applyWarpChoice(properties, choice);
            break;
        case SampleParamSet::Fine:
            properties.Fine = VoiceSettings::fineFromCents(value);
            break;
        case SampleParamSet::Formant:
            properties.Formant = value;
            break;
    }
}

// Sends all cached values of a key to a voice, in enumerator order, so if two parameters touch the
// same property the later one stands. The caller must pass a valid key index. The Playback value
// goes through the same case as a live change, so a playing voice set to Hold gets a release
// request here too.
void PluginAudioProcessor::applySampleSettingsTo(int keyIndex, Core::Sample::PlayableSample& voice)
{
    const auto& values = m_sampleValues[static_cast<std::size_t>(keyIndex)];
    for (int p = 0; p < SampleParamSet::NumParameters; ++p)
        applySampleParameterTo(voice, static_cast<SampleParamSet::Parameter>(p), keyIndex,
                               values[static_cast<std::size_t>(p)].get());
}

void PluginAudioProcessor::applySampleSettings(int keyIndex)
{
    // An invalid key index or a key without a sample ends the call quietly.
    if (keyIndex < 0 || keyIndex >= k_numKeys)
        return;
    if (const auto voice = m_sampler->getPlayableSample(getNoteForKeyIndex(keyIndex)))
        applySampleSettingsTo(keyIndex, *voice);
}

// ---------------------------------------------------------------------------------------------
// Phrases

void PluginAudioProcessor::installPhraseCallbacks(int p)
{
    using Params = SequencerParamSet::Params;
    using KeyParams = SequencerParamSet::KeyParams;
    using LfoParams = SequencerParamSet::LfoParams;
    // The set must already be stored for this phrase; createPhraseParameters does that just before
    // the call.
    auto& set = getParamSet(p);
    // Looks the pattern up at every call instead of holding a reference, so the callbacks work on
    // whatever pattern the sequencer has at that index then.
    const auto pattern = [this, p]() -> Core::Sequencer::Pattern& { return m_sequencer.getPattern(p); };

    // Steps, rate, swing and swing type also refresh the lanes, because a locked lane follows the
    // phrase. The refresh reads the cached parameter values, not x or the pattern, so the
    // parameter must already hold the new value when this runs.
    set.setParamCallback(Params::Steps,
                         [this, p, pattern](float x) { pattern().setNumSteps(static_cast<int>(x)), refreshLanes(p); });
    set.setParamCallback(Params::Rate,
                         [this, p, pattern](float x) { pattern().setRate(static_cast<int>(x)), refreshLanes(p); });
    set.setParamCallback(Params::Swing, [this, p, pattern](float x) { pattern().setSwing(x), refreshLanes(p); });
    set.setParamCallback(Params::SwingType,
                         [this, p, pattern](float x) { pattern().setSwingType(static_cast<int>(x)), refreshLanes(p); });
    // A number that maps to no direction leaves the pattern's direction unchanged. No refresh is
    // needed here or for the switches below, since lanes copy only the four timing values.
    set.setParamCallback(Params::Direction,
                         [pattern](float x)
                         {
                             if (const auto direction = Velmo::Core::Sequencer::toDirection(static_cast<int>(x)))
                                 pattern().setDirection(*direction);
                         });
    set.setParamCallback(Params::PatternLoop, [pattern](float x) { pattern().setPatternLoop(x > 0.5f); });
    set.setParamCallback(Params::Pendulum, [pattern](float x) { pattern().setPendulum(x > 0.5f); });
    set.setParamCallback(Params::Beat, [pattern](float x) { pattern().setBeat(x > 0.5f); });
    set.setParamCallback(Params::Retrigger, [pattern](float x) { pattern().setRetrigger(static_cast<int>(x)); });
    set.setParamCallback(Params::Latch,
                         [this, p, pattern](float x)
                         {
                             // Read before setLatch overwrites it. The stop is requested only when
                             // a latched pattern becomes unlatched while it is the active one, so
                             // sending "off" again does not stop a pattern that was not latched.
                             const bool wasLatched = pattern().isLatched();
                             pattern().setLatch(x > 0.5f);
                             if (x < 0.5f && wasLatched && m_sequencer.getActivePatternIndex() == p)
                                 m_sequencer.requestPatternStop(p);
                         });
    // Pairs each phrase switch with the modulation lane it enables. The array size has to follow
    // the number of pairs.
    const std::array<std::pair<Params, juce::Identifier>, 7> switches{
        {{Params::NoiseModulation, Constants::LFO_CRUSH},
         {Params::DynamicsModulation, Constants::LFO_DYN},
         {Params::ReverbModulation, Constants::LFO_REVERB},
         {Params::HiCutModulation, Constants::LFO_HICUT},
         {Params::LoCutModulation, Constants::LFO_LOCUT},
         {Params::PitchModulation, Constants::LFO_PITCH},
         {Params::VelocityModulation, Constants::LFO_VOL}}};
    // The id is copied into the callback through an init capture, because the array is gone by the
    // time it runs and C++17 cannot capture a structured binding by name.
    for (const auto& [which, lane] : switches)
        set.setParamCallback(which, [pattern, lane = lane](float x) { pattern().setLfoEnabled(lane, x > 0.5f); });

    // The new value is ignored: whether it applies depends on the lane's lock, so the refresh
    // reads all four again and picks their source.
    for (const auto which : {KeyParams::Steps, KeyParams::Rate, KeyParams::Swing, KeyParams::SwingType})
        set.setParamCallback(which, [this, p](float, int key) { refreshKeyLane(p, key); });
    set.setParamCallback(KeyParams::GlobalLock,
                         [this, p, pattern](float x, int key)
                         {
                             // The lane is told of its lock first, then the refresh switches its
                             // timing to the phrase's values or back to its own.
                             pattern().getLane(key).setGlobalLock(x > 0.5f);
                             refreshKeyLane(p, key);
                         });
    set.setParamCallback(KeyParams::Solo, [pattern](float x, int key) { pattern().setLaneSolo(key, x > 0.5f); });
    set.setParamCallback(KeyParams::Mute, [pattern](float x, int key) { pattern().setLaneMute(key, x > 0.5f); });

    // The lock needs no separate callback here, since the refresh reads it along with the timing
    // values.
    for (const auto which :
         {LfoParams::Steps, LfoParams::Rate, LfoParams::Swing, LfoParams::SwingType, LfoParams::GlobalLock})
        set.setParamCallback(which, [this, p](float, juce::Identifier target) { refreshModulationLane(p, target); });
}

// Writes a key lane's four timing values, taken from the phrase if the lane is locked and from the
// lane otherwise. With 16 steps in the phrase and 12 in the lane, locking gives 16 and unlocking
// brings 12 back, because the lane's own parameter is never overwritten. A lane out of range is
// ignored, but the phrase index must be valid.
void PluginAudioProcessor::refreshKeyLane(int p, int lane)
{
    if (lane < 0 || lane >= SequencerParamSet::k_numKeyLanes)
        return;
    using KeyParams = SequencerParamSet::KeyParams;
    const auto& values = m_phraseValues[static_cast<std::size_t>(p)];
    const auto& own = values.keyLanes[static_cast<std::size_t>(lane)];
    const bool locked = own[at(KeyParams::GlobalLock)].get() > 0.5f;
    // One index serves both arrays, so Steps, Rate, Swing and SwingType have to sit at the same
    // positions in Params and KeyParams.
    const auto value = [&](KeyParams which) { return (locked ? values.phrase[at(which)] : own[at(which)]).get(); };
    auto& keyLane = m_sequencer.getPattern(p).getLane(lane);
    keyLane.setNumSteps(static_cast<int>(value(KeyParams::Steps)));
    keyLane.setRate(static_cast<int>(value(KeyParams::Rate)));
    keyLane.setSwing(value(KeyParams::Swing));
    keyLane.setSwingType(static_cast<int>(value(KeyParams::SwingType)));
}

// Does for a modulation target what refreshKeyLane does for a key lane. An id that is not in
// k_modulationIds is ignored.
void PluginAudioProcessor::refreshModulationLane(int p, const juce::Identifier& target)
{
    using LfoParams = SequencerParamSet::LfoParams;
    const auto& ids = Constants::k_modulationIds;
    const auto found = std::find(ids.begin(), ids.end(), target);
    if (found == ids.end())
        return;
    const auto& values = m_phraseValues[static_cast<std::size_t>(p)];
    // The position in the id list is the row that resolveParameterPointers filled for this target.
    const auto& own = values.lfoLanes[static_cast<std::size_t>(found - ids.begin())];
    const bool locked = own[at(LfoParams::GlobalLock)].get() > 0.5f;
    // The phrase's timing parameters come first and in the same order as a lane's.
    const auto value = [&](LfoParams which) { return (locked ? values.phrase[at(which)] : own[at(which)]).get(); };
    auto& lfo = m_sequencer.getPattern(p).getLfo(target);
    lfo.setNumSteps(static_cast<int>(value(LfoParams::Steps)));
    lfo.setRate(static_cast<int>(value(LfoParams::Rate)));
    lfo.setSwing(value(LfoParams::Swing));
    lfo.setSwingType(static_cast<int>(value(LfoParams::SwingType)));
}

// Goes through every lane of the phrase, locked or not. Unlocked lanes simply receive their own
// values again, so the lock need not be checked here.
void PluginAudioProcessor::refreshLanes(int p)
{
    for (int lane = 0; lane < SequencerParamSet::k_numKeyLanes; ++lane)
        refreshKeyLane(p, lane);
    for (const auto& target : Constants::k_modulationIds)
        refreshModulationLane(p, target);
}
} // namespace Velmo::Plugin
