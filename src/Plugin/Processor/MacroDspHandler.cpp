// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plugin/Processor/MacroDspHandler.h"

#include "Core/Assert.h"

namespace Velmo::Core::Macro
{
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
