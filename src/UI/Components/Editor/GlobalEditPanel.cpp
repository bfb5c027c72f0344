// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/Editor/GlobalEditPanel.h"

#include "Plugin/Processor/PluginProcessor.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

namespace Velmo::UI::Components
{
namespace
{
// Macros 0 and 3 on the top row, 1 and 2 below.
constexpr juce::Point<int> k_macroPlaces[GlobalEditPanel::k_numMacros] = {{234, 21}, {234, 97}, {310, 97}, {310, 21}};
} // namespace

// Builds the whole panel and binds it to parameters the processor owns; positions come later, in
// resized. The filter, a member by value, takes its two parameters in the initialiser list, while
// knobs and macros are made in loops. m_locks is declared last, so it is destroyed first, while
// the filter and the flags its callbacks touch still exist.
GlobalEditPanel::GlobalEditPanel(Plugin::PluginAudioProcessor& processor, juce::String title)
    : juce::Component(title),
      m_processor(processor),
      m_filter("Global Filter", &processor.getGlobalHiPassParam(), &processor.getGlobalLoPassParam(),
               &processor.getParameterManager()),
      m_locks(processor)
{
    auto& parameters = processor.getParameterManager();
    m_title.setText(title, juce::dontSendNotification);
    m_title.setColour(juce::Label::textColourId, Style::Palette::MID_GREY);
    m_title.setFont(Style::getFont(Style::Face::NexaHeavy, 16.0f));
    m_title.setJustificationType(juce::Justification::left);
    addAndMakeVisible(m_title);

    m_filter.setTooltip("Lo-Cut/Hi-Cut : Cut out frequencies outside of the set frequency range.");
    addAndMakeVisible(m_filter);

    // The order here sets both the index getKnob takes and the place from left to right in
    // resized, so the three must change together.
    const std::array<std::pair<ParameterManager::ParamData*, const char*>, k_numKnobs> knobs{{
        {&processor.getToneParam(), "Tone : Control the tonal balance of the wet signal."},
        {&processor.getDryParam(), "Dry : Adjust the level of the dry signal."},
        {&processor.getWetParam(), "Wet : Adjust the level of the wet signal."},
    }};
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& [param, help] = knobs[i];
        m_knobs[i] = std::make_unique<VelmoRotarySlider2>(param->name, param, parameters, true);
        m_knobs[i]->setTooltip(help);
        addAndMakeVisible(*m_knobs[i]);
    }

    for (int i = 0; i < k_numMacros; ++i)
    {
        const auto index = static_cast<size_t>(i);
        auto& macro = processor.getMacroParam(i);
        m_macros[index] = std::make_unique<VelmoIconSlider>(i, macro.name);
        m_macros[index]->setTooltip(k_macroHelpTexts[index]);
        // Binds by parameter id. The attachments are declared after the sliders, so reverse
        // destruction drops each attachment while its slider is still there.
        m_macroAttachments[index] = std::make_unique<SliderAttachment>(parameters, macro.id, *m_macros[index]);
        addAndMakeVisible(*m_macros[index]);
    }

    // The hi-cut is the filter's upper node and the lo-cut its lower one. Each callback keeps the
    // state in a flag for the getters as well as passing it to the filter.
    m_locks.add(
        [this](bool enabled)
        {
            m_upperEnabled = enabled;
            m_filter.setMaxNodeEnabled(enabled);
        },
        SequencerParamSet::Params::HiCutModulation);
    m_locks.add(
        [this](bool enabled)
        {
            m_lowerEnabled = enabled;
            m_filter.setMinNodeEnabled(enabled);
        },
        SequencerParamSet::Params::LoCutModulation);
}

GlobalEditPanel::~GlobalEditPanel() = default;

void GlobalEditPanel::resized()
{
    m_title.setBounds(27, 16, 75, 24);
    m_filter.setBounds(1, 50, 255, 34);
    // Knobs are 70 wide on a step of 74, so they start at x 17, 91 and 165 with 4 pixels between
    // them.
    for (int i = 0; i < k_numKnobs; ++i)
        m_knobs[static_cast<size_t>(i)]->setBounds(17 + 74 * i, 89, 70, 76);
    for (int i = 0; i < k_numMacros; ++i)
        m_macros[static_cast<size_t>(i)]->setBounds(juce::Rectangle<int>(94, 78).withPosition(k_macroPlaces[i]));
}
} // namespace Velmo::UI::Components
