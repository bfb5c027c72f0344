// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Effects/DynamicParamSet.h"

#include "Dsp/Effects/VelmoDynamic.h"
#include "Parameters/ParamBuilders.h"

namespace
{
using ParamData = ParameterManager::ParamData;

// Adds six percent and millisecond controls to the base set and passes their changes on to the
// dynamics effect. The constructor fills the control array in enumerator order and then attaches a
// callback to each entry. A callback fetches the effect from the base set and casts it when the
// value arrives, so a null effect is passed over.
ParamData percent(const juce::String& name, const juce::String& id, float start)
{
    return withDecimalText(ParamBuilder{}.floating(name, id, {start, 100.0f, 0.1f, 1.0f}, 0.0f, "%"));
}

ParamData milliseconds(const juce::String& name, const juce::String& id, float start, float end, float centre,
                       float defaultValue)
{
    return withDecimalText(
        ParamBuilder{}.floating(name, id, centredRange(start, end, 0.1f, centre), defaultValue, "ms"));
}
} // namespace

DynamicParamSet::DynamicParamSet(const juce::String& name, VelmoDynamic* effect) : DspParamSet(name, effect)
{
    // getControl() indexes by Control, so a new entry needs its enumerator at the same place.
    // Unlike the base set's, these ids leave out the name argument, so two of these sets would
    // carry equal ids.
    m_controls = {
        percent("Dynamics Compression", "dynamics_compression", 0.0f),
        percent("Dynamics Transient Attack", "dynamics_transient_atk", -100.0f),
        percent("Dynamics Transient Sustain", "dynamics_transient_rel", -100.0f),
        percent("Dynamics Gate", "dynamics_gate", 0.0f),
        milliseconds("Dynamics Comp Attack", "dynamics_comp_atk", 0.0f, 200.0f, 50.0f, 10.0f),
        // The display name is spelled so in saved projects' automation lanes.
        milliseconds("Dynmaics Comp Release", "dyn_comp_rel", 10.0f, 500.0f, 150.0f, 100.0f),
    };

    // The callbacks hold this set's address and are good only while it lives; the base's deleted
    // copy keeps them from travelling to another set.
    const auto forward = [this](void (*apply)(VelmoDynamic&, double))
    {
        return [this, apply](float value)
        {
            if (auto* dynamic = dynamic_cast<VelmoDynamic*>(getEffect()))
                apply(*dynamic, static_cast<double>(value));
        };
    };
    getControl(Compression).onChange = forward([](VelmoDynamic& e, double x) { e.setCompression(x); });
    getControl(TransientAttack).onChange = forward([](VelmoDynamic& e, double x) { e.setAttackAmount(x); });
    getControl(TransientSustain).onChange = forward([](VelmoDynamic& e, double x) { e.setSustainAmount(x); });
    getControl(Gate).onChange = forward([](VelmoDynamic& e, double x) { e.setGate(x); });
    getControl(CompressorAttack).onChange = forward([](VelmoDynamic& e, double x) { e.setCompressorAttack(x); });
    getControl(CompressorRelease).onChange = forward([](VelmoDynamic& e, double x) { e.setCompressorRelease(x); });
}

juce::Array<ParameterManager::ParamData*> DynamicParamSet::getParams()
{
    // The base list comes first, so the shared parameters keep their places ahead of the controls.
    auto params = DspParamSet::getParams();
    for (auto& control : m_controls)
        params.add(&control);
    return params;
}
