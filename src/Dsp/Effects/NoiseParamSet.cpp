// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Effects/NoiseParamSet.h"

#include "Dsp/Effects/VelmoNoise.h"
#include "Parameters/ParamBuilders.h"
#include "Parameters/ParamTexts.h"

namespace
{
using ParamData = ParameterManager::ParamData;

// Adds a noise source choice and four level, tone and timing controls to the base set, and passes
// their changes on to the noise effect. The constructor sets the modes, adjusts the text
// converters of the source and gain descriptors, moves them into the control array, and attaches
// the callbacks last. A callback looks up and casts the effect when it fires, so a null effect is
// passed over.
ParamData floating(const juce::String& name, const juce::String& id, juce::NormalisableRange<float> range,
                   float defaultValue, const juce::String& label)
{
    return withDecimalText(ParamBuilder{}.floating(name, id, range, defaultValue, label));
}
} // namespace

const juce::StringArray& NoiseParamSet::getSourceNames()
{
    // The position in this list is the number setSource() receives, so moving a name changes which
    // source it selects.
    static const juce::StringArray names{"Amp Hiss",        "Amp Hum",       "Beach",        "Campfire",
                                         "Cassette Static", "Crowd",         "Interference", "Mechanical",
                                         "Metallic",        "Nature Rain",   "Paper",        "Tape Static",
                                         "Vinyl Crackle",   "Water Bubbles", "White Noise"};
    return names;
}

NoiseParamSet::NoiseParamSet(const juce::String& name, VelmoNoise* effect) : DspParamSet(name, effect)
{
    setModeChoices({"Constant", "Dynamic", "Ducked"});

    auto source = ParamBuilder{}.choice("Noise Source", "noise_source", getSourceNames(), 0);
    source.intToText = ParamTexts::choiceText(source.choices);
    source.textToInt = ParamTexts::choiceIndex(source.choices);

    auto gain = floating("Noise Gain", "noise_gain", centredRange(-100.0f, 6.0f, 0.1f, -12.0f), 0.0f, "dB");
    // The decimal converter is copied into the closure before it is replaced, and still writes the
    // values above the bottom: -100 shows "-inf", -99.9 its number.
    gain.floatToText = [decimal = gain.floatToText](float value, int length)
    { return value <= -100.0f ? juce::String("-inf") : decimal(value, length); };
    // The inverse of the text above: "-inf" with or without a unit gives -100, and "-12.5 dB"
    // gives -12.5.
    gain.textToFloat = [](const juce::String& text)
    { return text.trim().startsWith("-inf") ? -100.0f : text.getFloatValue(); };

    juce::NormalisableRange<float> release{10.0f, 1500.0f};
    // Half the travel lands on 500 ms, where a straight scale would give 755.
    release.setSkewForCentre(500.0f);

    // The order must be that of Control, by which getControl() indexes.
    m_controls = {
        std::move(source),
        std::move(gain),
        floating("Noise Tone", "noise_tone", {-100.0f, 100.0f, 0.1f, 1.0f}, 0.0f, "%"),
        floating("Noise Threshold", "noise_threshold", centredRange(-60.0f, 0.0f, 0.1f, -12.0f), -12.0f, "dB"),
        floating("Noise Release", "noise_release", release, 100.0f, "ms"),
    };

    const auto forward = [this](void (*apply)(VelmoNoise&, float))
    {
        return [this, apply](float value)
        {
            if (auto* noise = dynamic_cast<VelmoNoise*>(getEffect()))
                apply(*noise, value);
        };
    };
    getControl(Source).onChange = forward([](VelmoNoise& e, float x) { e.setSource(static_cast<int>(x)); });
    getControl(Gain).onChange = forward([](VelmoNoise& e, float x) { e.setNoiseGain(x); });
    getControl(Tone).onChange = forward([](VelmoNoise& e, float x) { e.setTone(static_cast<double>(x)); });
    getControl(Threshold).onChange = forward([](VelmoNoise& e, float x) { e.setThreshold(x); });
    getControl(Release).onChange = forward([](VelmoNoise& e, float x) { e.setRelease(x); });
}

juce::Array<ParameterManager::ParamData*> NoiseParamSet::getParams()
{
    auto params = DspParamSet::getParams();
    for (auto& control : m_controls)
        params.add(&control);
    return params;
}
