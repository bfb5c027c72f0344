// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Layout/FXPerformSection.h"

#include "Plugin/Processor/PluginProcessor.h"

namespace Velmo::UI::Layout
{
namespace
{
using Switch = SequencerParamSet::Params;

// Builds a row of five effect knobs from one table, which gives each its name, parameter,
// modulation switch and tooltip. The constructor makes and shows the knobs first, then registers
// each with the locks under its switch. resized() spaces them evenly, and hitTest() gives up the
// bottom strip.
struct KnobSpec
{
    const char* name;
    ParameterManager::ParamData& (*param)(Plugin::PluginAudioProcessor&);
    Switch modulationSwitch;
    const char* tooltip;
};

// The rows must stand in the order of the Knob enum: getKnob() indexes the knobs by the enum, and
// they are built from the rows by position.
const std::array<KnobSpec, FXPerformSection::NumKnobs> k_knobSpecs{{
    {"Noise", [](Plugin::PluginAudioProcessor& p) -> ParameterManager::ParamData& { return p.getNoiseMixParam(); },
     Switch::NoiseModulation, "Noise : Add a noise layer to the audio."},
    {"Dynamics", [](Plugin::PluginAudioProcessor& p) -> ParameterManager::ParamData& { return p.getDynamicMixParam(); },
     Switch::DynamicsModulation, "Dynamics : Control the dynamics of the audio."},
    {"Reverb", [](Plugin::PluginAudioProcessor& p) -> ParameterManager::ParamData& { return p.getReverbMixParam(); },
     Switch::ReverbModulation, "Reverb : Add a reverb effect to the audio."},
    {"Lo-Cut", [](Plugin::PluginAudioProcessor& p) -> ParameterManager::ParamData& { return p.getGlobalHiPassParam(); },
     Switch::LoCutModulation, "Lo Cut : Cut out frequencies below the set frequency level."},
    {"Hi-Cut", [](Plugin::PluginAudioProcessor& p) -> ParameterManager::ParamData& { return p.getGlobalLoPassParam(); },
     Switch::HiCutModulation, "Hi Cut : Cut out frequencies above the set frequency level."},
}};

// Knob i starts at 51 + 96 * i, so the fifth spans 435 to 510 of the panel's 564. The knobs end at
// y = 95, above the click-through strip that begins at 121.
constexpr int k_knobX = 51;
constexpr int k_knobStep = 96;
constexpr int k_knobY = 15;
constexpr int k_knobWidth = 75;
constexpr int k_knobHeight = 80;
constexpr int k_thinKnob = 2;
} // namespace

// The locks are declared after the knobs and so are destroyed before them.
FXPerformSection::FXPerformSection(Plugin::PluginAudioProcessor& processor) : m_processor(processor), m_locks(processor)
{
    auto& parameters = m_processor.getParameterManager();
    for (std::size_t i = 0; i < m_knobs.size(); ++i)
    {
        const auto& spec = k_knobSpecs[i];
        auto& knob = m_knobs[i];
        knob = std::make_unique<Components::VelmoRotarySlider2>(spec.name, &spec.param(m_processor), parameters, false);
        knob->setKnobStyle(k_thinKnob);
        knob->setTooltip(spec.tooltip);
        addAndMakeVisible(*knob);
    }
    for (std::size_t i = 0; i < m_knobs.size(); ++i)
        m_locks.add(*m_knobs[i], k_knobSpecs[i].modulationSwitch);
}

FXPerformSection::~FXPerformSection() = default;

bool FXPerformSection::hitTest(int x, int y)
{
    // At the full height of 151, rows 0 to 120 take clicks. A panel lower than the strip gets the
    // limit 0 and takes none.
    return x >= 0 && y >= 0 && x < getWidth() && y < std::max(0, getHeight() - k_clickThroughHeight);
}

void FXPerformSection::resized()
{
    for (std::size_t i = 0; i < m_knobs.size(); ++i)
        m_knobs[i]->setBounds(k_knobX + k_knobStep * static_cast<int>(i), k_knobY, k_knobWidth, k_knobHeight);
}
} // namespace Velmo::UI::Layout
