/*
 * Builds the parameter descriptors of one sample slot. The constructor joins the slot index to
 * fixed name and id prefixes and fills an ordered list, which is then addressed by enum value.
 * Callbacks are attached to the descriptors afterwards. ParameterManager::addParams copies each
 * descriptor when it registers it, so callbacks and edits must be in place before that call.
 */
#include "Plugin/Parameters/SampleParamSet.h"

#include "Plugin/Parameters/ParamTexts.h"

namespace
{
using ParamData = ParameterManager::ParamData;
using ParamType = ParameterManager::ParamType;

// Gives one slot's parameters their shared ending: suffix "3" yields the name "Sample Start 3" and
// the id "sampleStart_3". Ids must differ between slots, since the manager keeps one entry per id.
struct Naming
{
    juce::String suffix;

    ParamData make(ParamType type, const juce::String& namePrefix, const juce::String& idPrefix) const
    {
        ParamData d;
        d.type = type;
        d.name = namePrefix + suffix;
        d.id = idPrefix + suffix;
        return d;
    }

    // defaultValue is in the units of range, not 0 to 1. Without a floatToText, the manager builds
    // the value text from label.
    ParamData makeFloat(const juce::String& namePrefix, const juce::String& idPrefix,
                        juce::NormalisableRange<float> range, float defaultValue, const juce::String& label) const
    {
        auto d = make(ParamType::Float, namePrefix, idPrefix);
        d.range = range;
        d.defaultValue = defaultValue;
        d.label = label;
        return d;
    }

    ParamData makeChoice(const juce::String& namePrefix, const juce::String& idPrefix,
                         const juce::StringArray& choices, int defaultIndex) const
    {
        auto d = make(ParamType::Choice, namePrefix, idPrefix);
        d.choices = choices;
        // The index travels as a float and is cast back to int when the platform parameter is
        // built.
        d.defaultValue = static_cast<float>(defaultIndex);
        return d;
    }

    ParamData makeSwitch(const juce::String& namePrefix, const juce::String& idPrefix, bool on) const
    {
        auto d = make(ParamType::Bool, namePrefix, idPrefix);
        d.defaultValue = on ? 1.0f : 0.0f;
        return d;
    }
};

// Skewed so that centre sits in the middle of the control.
juce::NormalisableRange<float> centredRange(float start, float end, float interval, float centre)
{
    juce::NormalisableRange<float> range{start, end, interval};
    // centre must lie strictly between start and end. With -120 to 12 and centre 0, the lower half
    // of the control covers 120 dB and the upper half 12.
    range.setSkewForCentre(centre);
    return range;
}

ParamData withText(ParamData d, std::function<juce::String(float, int)> text)
{
    // A text function set here is kept, as the manager fills in only empty ones; parsing still
    // falls back to its default.
    d.floatToText = std::move(text);
    return d;
}

// Reads d.choices, so the choices must already be set.
ParamData withChoiceText(ParamData d)
{
    d.intToText = ParamTexts::choiceText(d.choices);
    return d;
}
} // namespace

// Saved states hold the index of a choice, so reordering any of these lists changes what a stored
// value selects.
const juce::StringArray& SampleParamSet::playbackChoices()
{
    static const juce::StringArray choices{"Hold", "Latch", "Relative", "Oneshot"};
    return choices;
}

const juce::StringArray& SampleParamSet::speedChoices()
{
    static const juce::StringArray choices{"Normal", "Double", "Half"};
    return choices;
}

const juce::StringArray& SampleParamSet::chokeChoices()
{
    // The leading "-" makes each later index equal the number shown.
    static const juce::StringArray choices{"-", "1", "2", "3", "4"};
    return choices;
}

const juce::StringArray& SampleParamSet::directionChoices()
{
    static const juce::StringArray choices{"Forwards", "Backwards"};
    return choices;
}

const juce::StringArray& SampleParamSet::snapChoices()
{
    static const juce::StringArray choices{"Grid", "Transient", "Off"};
    return choices;
}

const juce::StringArray& SampleParamSet::gridChoices()
{
    static const juce::StringArray choices{"1/32", "1/16", "1/8", "1/4", "1/2", "1"};
    return choices;
}

SampleParamSet::SampleParamSet(int slotIndex)
{
    const Naming n{juce::String(slotIndex)};
    const auto oneDecimal = [](const juce::String& label) { return ParamTexts::oneDecimal(label); };

    // The order must match the Parameter enum, because getParam uses its value as the position in
    // this list.
    params = {
        n.makeFloat("Sample Start ", "sampleStart_", {0.0f, 1.0f, 0.000001f}, 0.0f, {}),
        n.makeFloat("Sample End ", "sampleEnd_", {0.0f, 1.0f, 0.000001f}, 1.0f, {}),
        n.makeChoice("Playback ", "playback_", playbackChoices(), 0),
        n.makeChoice("Speed ", "speed_", speedChoices(), 0),
        n.makeChoice("Choke ", "choke_", chokeChoices(), 0),
        n.makeChoice("Playback Direction ", "directionSample_", directionChoices(), 0),
        n.makeSwitch("Pendulum ", "pendulum_", false),
        n.makeSwitch("Playback Direction Loop ", "directionLoopSample_", false),
        n.makeChoice("Snap ", "snap_", snapChoices(), 2),
        withChoiceText(n.makeChoice("Grid ", "grid_", gridChoices(), 3)),
        withText(n.makeFloat("Fade ", "fade_", {0.0f, 500.0f, 0.1f}, 1.0f, "ms"), ParamTexts::rounded("ms")),
        withText(n.makeFloat("Attack ", "attack_", centredRange(0.0f, 1000.0f, 0.1f, 100.0f), 1.0f, "ms"),
                 oneDecimal("ms")),
        withText(n.makeFloat("Release ", "release_", centredRange(0.0f, 6000.0f, 0.1f, 600.0f), 1.0f, "ms"),
                 oneDecimal("ms")),
        withText(n.makeFloat("Pan ", "pan_", {-100.0f, 100.0f, 0.1f}, 0.0f, "%"), oneDecimal("%")),
        withText(n.makeFloat("Volume ", "volume_", centredRange(-120.0f, 12.0f, 0.1f, 0.0f), 0.0f, "dB"),
                 oneDecimal("dB")),
        n.makeSwitch("BPM Warp ", "warpSample_", true),
        withText(n.makeFloat("Pitch ", "pitchSample_", {-24.0f, 24.0f, 1.0f}, 0.0f, "st"), oneDecimal("st")),
        withText(n.makeFloat("Fine ", "fine_", {-50.0f, 50.0f, 1.0f}, 0.0f, "ct"), oneDecimal("ct")),
        withText(n.makeFloat("Formant ", "formant_", {-24.0f, 24.0f, 0.1f}, 0.0f, {}), oneDecimal({})),
    };
}

ParameterManager::ParamData& SampleParamSet::getParam(Parameter index)
{
    return params[static_cast<size_t>(index)];
}

// Replaces any earlier callback. The manager runs it on the audio thread, so it must not block;
// registration queues every parameter, so it also receives the starting value in the first block.
void SampleParamSet::setParamCallback(Parameter index, std::function<void(float)> callback)
{
    getParam(index).onChange = std::move(callback);
}
