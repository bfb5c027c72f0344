// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plugin/Processor/MacroDspHandler.h"

#include "Core/Assert.h"
#include "Dsp/Effects/VelmoBitCrusher.h"
#include "Dsp/Effects/VelmoDelay.h"
#include "Dsp/Effects/VelmoFilter.h"
#include "Dsp/Effects/VelmoReverb.h"
#include "Dsp/Effects/VelmoSaturation.h"
#include "Dsp/Effects/VelmoSpeaker.h"

#include <algorithm>
#include <cmath>

namespace Velmo::Core::Macro
{
namespace
{
// Macro positions come from the host: a value outside 0..100 moves nothing further than its end.
float percentOf(float value) noexcept
{
    return std::isfinite(value) ? std::clamp(value, 0.0f, 100.0f) : 0.0f;
}

// From a at 0 to b at 100 on a logarithmic scale.
float glide(float a, float b, float percent) noexcept
{
    return a * std::pow(b / a, percent / 100.0f);
}

// The rate the crusher starts from: its host rate, so that "Lo-Fi" at 0 holds nothing back.
float crusherTopRate(const VelmoBitCrusher& crusher) noexcept
{
    const auto rate = static_cast<float>(crusher.getSampleRate());
    return rate > 0.0f ? rate : 44100.0f;
}

void loFi(VelmoDspBase* module, float value)
{
    const float x = percentOf(value);
    if (auto* crusher = dynamic_cast<VelmoBitCrusher*>(module))
    {
        crusher->setBitDepth((100.0f - x) / 100.0f * 45.0f + 55.0f);
        const float top = crusherTopRate(*crusher);
        crusher->setTargetSampleRate(glide(top, std::min(MacroDspHandler::k_lowestCrushRate, top), x));
    }
    else if (auto* filter = dynamic_cast<VelmoFilter*>(module))
    {
        filter->setCutoff(glide(20000.0f, 2900.0f, x), false);
    }
    else if (auto* speaker = dynamic_cast<VelmoSpeaker*>(module))
    {
        speaker->setMix(static_cast<double>(x));
        speaker->setAge(x);
    }
}

void slapDelay(VelmoDspBase* module, float value)
{
    const float x = percentOf(value);
    if (auto* saturation = dynamic_cast<VelmoSaturation*>(module))
        saturation->setBlend(x / 100.0f * 33.0f);
    else if (auto* reverb = dynamic_cast<VelmoReverb*>(module))
        reverb->setMix(static_cast<double>(x / 100.0f * 15.6f));
}

void multiDelay(VelmoDspBase* module, float value)
{
    const float x = percentOf(value);
    if (auto* delay = dynamic_cast<VelmoDelay*>(module))
    {
        delay->setOutputGain(x / 100.0f * 2.0f);
        delay->setMix(static_cast<double>(x / 100.0f * 40.0f));
        // 14, a dotted half note, at 0 down to 4, a sixteenth note, at 100.
        const auto division = static_cast<int>(std::round((100.0f - x) / 100.0f * 10.0f + 4.0f));
        delay->setSyncDivision(division, true);
        delay->setSyncDivision(division, false);
        delay->setFeedback(x / 100.0f * 30.3f + 29.7f);
    }
}

void drive(VelmoDspBase* module, float value)
{
    const float x = percentOf(value);
    if (auto* saturation = dynamic_cast<VelmoSaturation*>(module))
    {
        saturation->setOutputGain(x / 100.0f * 3.2f);
        saturation->setDrive(x / 100.0f * 80.0f);
    }
}
} // namespace

MacroDspHandler::~MacroDspHandler()
{
    m_macroCallbacks.clear();
    clearModules();
}

void MacroDspHandler::addModule(std::unique_ptr<VelmoDspBase> dspModule)
{
    CORE_ASSERT(dspModule);
    m_modules.push_back(std::move(dspModule));
}

void MacroDspHandler::clearModules()
{
    m_modules.clear();
}

void MacroDspHandler::registerMacroCallback(int macroId, MacroCallback callback)
{
    CORE_ASSERT(m_macroCallbacks.count(macroId) == 0);
    m_macroCallbacks.emplace(macroId, std::move(callback));
}

bool MacroDspHandler::hasMacroCallback(int macroId) const
{
    return m_macroCallbacks.count(macroId) == 1;
}

void MacroDspHandler::registerChainCallbacks()
{
    registerMacroCallback(LoFi, loFi);
    registerMacroCallback(SlapDelay, slapDelay);
    registerMacroCallback(MultiDelay, multiDelay);
    registerMacroCallback(Drive, drive);
}

void MacroDspHandler::setUpMacroEffects(const juce::dsp::ProcessSpec& spec, const MacroValues& values)
{
    clearModules();
    const auto add = [this, &spec](auto module, const auto& configure)
    {
        module->prepare(spec.sampleRate, static_cast<int>(spec.numChannels), static_cast<int>(spec.maximumBlockSize));
        module->setInputGain(0.0f);
        module->setOutputGain(0.0f);
        configure(*module);
        addModule(std::move(module));
    };

    add(std::make_unique<VelmoBitCrusher>(),
        [](VelmoBitCrusher& crusher)
        {
            crusher.setMix(100.0);
            crusher.setBitDepth(100.0f);
            crusher.setTargetSampleRate(crusherTopRate(crusher));
            crusher.setCodecAmount(0.0f);
            crusher.setDynamics(9.1f);
            crusher.setTone(56.4f);
        });
    add(std::make_unique<VelmoFilter>(),
        [](VelmoFilter& filter)
        {
            filter.setMix(100.0);
            filter.setType(1);
            filter.setCutoff(20000.0f, true);
            filter.setResonance(0.7f);
            filter.setSlope(0);
            filter.setGain(0.0f);
            filter.setEnvelopeAmount(0.0f);
            filter.setEnvelopeSensitivity(0.0f);
            filter.setEnvelopeAttack(1.0f);
            filter.setEnvelopeRelease(100.0f);
        });
    add(std::make_unique<VelmoSpeaker>(),
        [](VelmoSpeaker& speaker)
        {
            speaker.setMix(0.0);
            speaker.setType(3);
            speaker.setMicBlend(0.0f);
            speaker.setRoom(0.0f);
            speaker.setAge(0.0f);
            speaker.setTone(0.0f);
            speaker.setCrossover(20.0f);
        });
    add(std::make_unique<VelmoSaturation>(),
        [](VelmoSaturation& saturation)
        {
            saturation.setMix(100.0);
            saturation.setType(1);
            saturation.setDrive(0.0f);
            saturation.setBlend(0.0f);
            saturation.setCrushRate(20.0f);
            saturation.setDynamics(0.0f);
            saturation.setTone(40.0f);
        });
    add(std::make_unique<VelmoReverb>(),
        [](VelmoReverb& reverb)
        {
            reverb.setMix(0.0);
            reverb.setType(0);
            reverb.setLength(0.0f);
            reverb.setSize(6.6f);
            reverb.setPreDelay(13.7f);
            reverb.setLowCut(20.0f);
            reverb.setHighCut(10000.0f);
            reverb.setDuck(0.0f);
        });
    add(std::make_unique<VelmoDelay>(),
        [](VelmoDelay& delay)
        {
            delay.setMix(0.0);
            delay.setType(0);
            delay.setTempoSync(true);
            delay.setTimeLeft(23.4f);
            delay.setTimeRight(23.4f);
            delay.setSyncDivision(14, true);
            delay.setSyncDivision(14, false);
            delay.setFeedback(29.7f);
            delay.setLowCut(20.0f);
            delay.setHighCut(12000.0f);
            delay.setDuck(0.0f);
        });

    for (int id = 0; id < k_numMacros; ++id)
        setMacroValue(id, values[static_cast<std::size_t>(id)]);
    prepare(spec.sampleRate, static_cast<int>(spec.numChannels), static_cast<int>(spec.maximumBlockSize));
}

void MacroDspHandler::setMacroValue(int macroId, float value)
{
    CORE_ASSERT(m_macroCallbacks.count(macroId) == 1);
    const auto& callback = m_macroCallbacks.find(macroId)->second;
    if (!callback)
        return;
    for (auto& module : m_modules)
        callback(module.get(), value);
}

void MacroDspHandler::resetModules()
{
    for (auto& module : m_modules)
        module->reset();
}

void MacroDspHandler::setPositionInfo(const juce::AudioPlayHead::PositionInfo& position)
{
    for (auto& module : m_modules)
        module->setPositionInfo(position);
}

void MacroDspHandler::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    for (auto& module : m_modules)
        module->prepare(spec.sampleRate, static_cast<int>(spec.numChannels), static_cast<int>(spec.maximumBlockSize));
}

void MacroDspHandler::processEffect(juce::AudioBuffer<float>& buffer)
{
    for (auto& module : m_modules)
        module->process(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples());
}
} // namespace Velmo::Core::Macro
