// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/MixableEffectBase.h"
#include "Dsp/VelmoDspBase.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Velmo::Core::Macro
{
// The fixed chain at the end of the signal path and the four macro controls that steer it. Each
// macro's callback is offered every module in turn and acts on the ones it knows by name.
class MacroDspHandler : public MixableEffectBase
{
public:
    using MacroCallback = std::function<void(VelmoDspBase* module, float value)>;
    MacroDspHandler() = default;
    ~MacroDspHandler() override;

    void addModule(std::unique_ptr<VelmoDspBase> dspModule);
    void clearModules();
    std::size_t getNumModules() const noexcept { return m_modules.size(); }

    void registerMacroCallback(int macroId, MacroCallback callback);
    bool hasMacroCallback(int macroId) const;
    // Audio thread.
    void setMacroValue(int macroId, float value);
    void resetModules();
    void setPositionInfo(const juce::AudioPlayHead::PositionInfo& position);

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    std::vector<std::unique_ptr<VelmoDspBase>> m_modules;
    std::unordered_map<int, MacroCallback> m_macroCallbacks;
};
} // namespace Velmo::Core::Macro
