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
#include <bit>
#include <cmath>
#include <cstdint>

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

// NaN counts as loud: it must reach the modules, not be hidden by a rest.
bool restIsLoud(float x) noexcept
{
    return !(std::abs(x) <= MacroDspHandler::k_restLevel);
}

// A float's bits without the sign order as its magnitude does, and a NaN's lie above every
// number's: one integer comparison per sample answers as restIsLoud does.
std::int32_t restMagnitudeBits(float x) noexcept
{
    return static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(x) & 0x7fffffffu);
}

bool restAnyLoud(const juce::AudioBuffer<float>& buffer, int start, int end) noexcept
{
    std::int32_t largest = 0;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const float* samples = buffer.getReadPointer(channel);
        // No early exit, so the loop runs in vector registers.
        for (int i = start; i < end; ++i)
            largest = std::max(largest, restMagnitudeBits(samples[i]));
    }
    return largest > restMagnitudeBits(MacroDspHandler::k_restLevel);
}

bool restLoudAt(const juce::AudioBuffer<float>& buffer, int i) noexcept
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        if (restIsLoud(buffer.getSample(channel, i)))
            return true;
    return false;
}

// The first sample in [start, end) above the rest level on any channel, or end.
int restFirstLoud(const juce::AudioBuffer<float>& buffer, int start, int end) noexcept
{
    // Music answers at once; silence takes the vector scan.
    if (start < end && restLoudAt(buffer, start))
        return start;
    if (!restAnyLoud(buffer, start, end))
        return end;
    for (int i = start; i < end; ++i)
        if (restLoudAt(buffer, i))
            return i;
    return end;
}

// The last sample in [start, end) above the rest level on any channel, or start - 1.
int restLastLoud(const juce::AudioBuffer<float>& buffer, int start, int end) noexcept
{
    for (int i = end - 1; i >= start; --i)
        if (restLoudAt(buffer, i))
            return i;
    return start - 1;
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
    // A new chain starts where its settings put it, gliding towards nothing.
    resetModules();
}

void MacroDspHandler::setMacroValue(int macroId, float value)
{
    CORE_ASSERT(m_macroCallbacks.count(macroId) == 1);
    const auto& callback = m_macroCallbacks.find(macroId)->second;
    if (!callback)
        return;
    for (auto& module : m_modules)
        callback(module.get(), value);
    // A move starts ramps that must run, so the quiet span starts again; the same value again
    // changes nothing.
    auto& stored = m_values[static_cast<std::size_t>(macroId)];
    if (percentOf(value) != stored)
    {
        stored = percentOf(value);
        updateQuietSpan();
        wake();
    }
}

void MacroDspHandler::resetModules()
{
    for (auto& module : m_modules)
        module->reset();
    wake();
}

void MacroDspHandler::setPositionInfo(const juce::AudioPlayHead::PositionInfo& position)
{
    // One copy for every module rather than one per call.
    const juce::Optional<juce::AudioPlayHead::PositionInfo> modulePosition(position);
    for (auto& module : m_modules)
        module->setPositionInfo(modulePosition);
    // Only the tempo reaches the modules (the delay's synced times).
    double bpm = position.getBpm().orFallback(0.0);
    if (!std::isfinite(bpm))
        bpm = 0.0;
    if (bpm != m_bpm)
    {
        m_bpm = bpm;
        updateQuietSpan();
        wake();
    }
}

void MacroDspHandler::wake() noexcept
{
    m_resting = false;
    m_lastLoudInput = m_position - 1;
    m_lastLoudOutput = m_position - 1;
}

void MacroDspHandler::updateQuietSpan() noexcept
{
    // A tail with gaps (echoes) must stay quiet for longer than its longest gap.
    double seconds = k_settleSeconds + VelmoSaturation::k_echoSeconds;
    for (auto& module : m_modules)
        if (const auto* delay = dynamic_cast<const VelmoDelay*>(module.get()))
            seconds +=
                static_cast<double>(std::max(delay->getTargetTimeMs(true), delay->getTargetTimeMs(false))) / 1000.0;
    m_quietSpan = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(seconds * getSampleRate())));
}

void MacroDspHandler::prepareEffect(const juce::dsp::ProcessSpec& spec)
{
    for (auto& module : m_modules)
        module->prepare(spec.sampleRate, static_cast<int>(spec.numChannels), static_cast<int>(spec.maximumBlockSize));
    m_position = 0;
    wake();
    updateQuietSpan();
}

bool MacroDspHandler::passSilence(int numSamples) noexcept
{
    // Fully wet, process hands the block to processEffect alone, which at rest writes +0 over it.
    const bool fullyWet = isEnabled() && getMix() == 100.0 && getWetLevelDb() == 0.0f && isWetLevelSettled();
    if (!m_resting || !fullyWet || numSamples <= 0)
        return false;
    m_position += numSamples;
    return true;
}

// A module at mix 0 whose wet level has faded out passes every sample as it is: the macros never
// switch a module off, so no reset waits for its next block either, and it is left out.
void MacroDspHandler::processModules(juce::AudioBuffer<float>& buffer, int start, int end)
{
    if (end <= start)
        return;
    std::array<float*, 16> channels{};
    const int numChannels = std::min(buffer.getNumChannels(), static_cast<int>(channels.size()));
    for (int channel = 0; channel < numChannels; ++channel)
        channels[static_cast<std::size_t>(channel)] = buffer.getWritePointer(channel) + start;
    for (auto& module : m_modules)
        if (!module->isSilent())
            module->process(channels.data(), numChannels, end - start);
    noteLoudOutput(buffer, start, end);
}

void MacroDspHandler::noteLoudOutput(const juce::AudioBuffer<float>& buffer, int start, int end) noexcept
{
    const int last = restLastLoud(buffer, start, end);
    if (last >= start)
        m_lastLoudOutput = m_position + last;
}

// The block is cut only where a rest begins or ends: the modules give the same samples in pieces
// as in one call, and those places depend on the samples alone.
void MacroDspHandler::processEffect(juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    int p = 0;
    while (p < numSamples)
    {
        if (m_resting)
        {
            const int loud = restFirstLoud(buffer, p, numSamples);
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.clear(channel, p, loud - p);
            p = loud;
            if (loud < numSamples)
                m_resting = false;
            continue;
        }

        // The first sample at which both have been quiet for the span, were the rest quiet.
        const int nextLoud = restFirstLoud(buffer, p, numSamples);
        const std::int64_t restAt = std::max(m_position + p, std::max(m_lastLoudInput, m_lastLoudOutput) + m_quietSpan);
        if (restAt < m_position + nextLoud)
        {
            const auto end = static_cast<int>(restAt - m_position) + 1;
            processModules(buffer, p, end);
            p = end;
            m_resting = restAt - m_lastLoudOutput >= m_quietSpan;
            continue;
        }
        if (nextLoud == numSamples)
        {
            processModules(buffer, p, numSamples);
            break;
        }
        // No rest before the last loud input of the block plus the span: the rest of the block in
        // one piece unless that falls inside it.
        const int lastLoud = restLastLoud(buffer, nextLoud, numSamples);
        m_lastLoudInput = m_position + lastLoud;
        const int end = m_lastLoudInput + m_quietSpan < m_position + numSamples ? lastLoud + 1 : numSamples;
        processModules(buffer, p, end);
        p = end;
    }
    m_position += numSamples;
}
} // namespace Velmo::Core::Macro
