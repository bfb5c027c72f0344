// SPDX-License-Identifier: GPL-3.0-or-later
// The MODULATION tab of the phrase editor: the seven curves of the selected phrase, their timing
// and the curve presets.

#include "UI/Layout/EditPhraseSection.h"

#include "Plugin/Processor/PluginProcessor.h"
#include "SequencerState/ModPresetLibrary.h"
#include "UI/Layout/ParameterGestures.h"

namespace Velmo::UI::Layout
{
using namespace Components;
using LfoParams = SequencerParamSet::LfoParams;
using PhraseParams = SequencerParamSet::Params;

namespace
{
// Builds, binds and places the controls that edit a phrase's modulation curves, one target at a
// time. createModulationControls makes the lasting controls and then selects a target, which
// brings in resetModulationTimingControls. That method binds the timing controls to the phrase's
// own parameters while the target is linked, and to the target's separate ones while it is not.
// m_phrase and m_targetIndex decide what the methods act on, and the table below turns the index
// into the identifier that parameters and presets are looked up by.
struct TargetEntry
{
    const char* name;
    PhraseParams modulationSwitch;
    const juce::Identifier& id;
    const char* help;
};

// A row's position is its target index, used for the button, its place on the page and the lookup
// of the identifier. Index 3, for instance, is Hi-Cut, whose button stands at 469 + 3 * 103 = 778.
// Moving a row therefore changes what a given index selects.
const TargetEntry k_targets[EditPhraseSection::k_numTargets] = {
    {"Pitch", PhraseParams::PitchModulation, Constants::LFO_PITCH,
     "Pitch : Set the pitch for each step of the sequence."},
    {"Volume", PhraseParams::VelocityModulation, Constants::LFO_VOL,
     "Volume : Set the volume for each step of the sequence."},
    {"Lo-Cut", PhraseParams::LoCutModulation, Constants::LFO_LOCUT,
     "Lo-Cut : Set the lo-cut cutoff frequency for each step of the sequence."},
    {"Hi-Cut", PhraseParams::HiCutModulation, Constants::LFO_HICUT,
     "Hi-Cut : Set the hi-cut cutoff frequency for each step of the sequence."},
    {"Noise", PhraseParams::NoiseModulation, Constants::LFO_CRUSH,
     "Noise : Set the amount of noise for each step of the sequence. This modulation is connected to the Level "
     "control on the Noise module."},
    {"Reverb", PhraseParams::ReverbModulation, Constants::LFO_REVERB,
     "Reverb : Set the amount of reverb for each step of the sequence. This modulation is connected to the Mix "
     "control on the Reverb module."},
    {"Dynamics", PhraseParams::DynamicsModulation, Constants::LFO_DYN,
     "Dynamics : Set the amount of dynamic processing for each step of the sequence. This modulation is connected to "
     "the Mix control on the Dynamics module."},
};

// The timing the target's own parameters and the phrase's share, in the order a copy sets them.
const std::pair<LfoParams, PhraseParams> k_copiedTiming[] = {{LfoParams::Steps, PhraseParams::Steps},
                                                             {LfoParams::Swing, PhraseParams::Swing},
                                                             {LfoParams::SwingType, PhraseParams::SwingType},
                                                             {LfoParams::Rate, PhraseParams::Rate}};
} // namespace

// An index out of range is brought to the nearest row: -1 gives the first target's identifier, and
// one past the end gives the last's.
const juce::Identifier& EditPhraseSection::getModulationTargetId(int index)
{
    return k_targets[juce::jlimit(0, k_numTargets - 1, index)].id;
}

void EditPhraseSection::createModulationControls()
{
    auto& set = m_processor.getParamSet(m_phrase);
    for (int target = 0; target < k_numTargets; ++target)
    {
        const auto& entry = k_targets[target];
        auto& button = m_targetButtons[static_cast<std::size_t>(target)];
        button = std::make_unique<VelmoThreeStateButton>(entry.name, target, &set.getParam(entry.modulationSwitch),
                                                         &m_parameters, true);
        button->setTooltip(entry.help);
        addAndMakeVisible(*button);
    }
    m_randomise = makeActionButton(2, "Randomise : Randomise the modulation curve.");
    m_randomise->onClick = [this] { m_curveDisplay.randomise(); };
    m_copy = makeActionButton(4, "Copy: Copy the current modulation curve.");
    // The target is asked for at the click and not captured now, so this one button follows every
    // later change of target. Randomise and Paste work the same way.
    m_copy->onClick = [this] { m_handler.copyLfoLane(m_phrase, m_curveDisplay.getTarget()); };
    m_paste = makeActionButton(5, "Paste: Paste the modulation curve.");
    m_paste->onClick = [this] { m_handler.pasteLfoLane(m_phrase, m_curveDisplay.getTarget()); };
    m_curveDisplay.setPhrase(m_phrase);

    // Selecting the target builds its timing controls and its Link button.
    const auto found = m_targetOfPhrase.find(m_phrase);
    // A phrase with no remembered target starts on the first one, Pitch.
    setEditMode(found != m_targetOfPhrase.end() ? found->second : 0);
}

// Brings the Link button and the four timing controls in line with the current target and its link
// state. targetChanged forces new timing controls even when the link state is the same, since two
// targets that are both unlinked still have different parameters.
void EditPhraseSection::resetModulationTimingControls(bool targetChanged)
{
    auto& set = m_processor.getParamSet(m_phrase);
    const auto& target = getModulationTargetId(m_targetIndex);
    auto* linkParam = set.getLfoParam(LfoParams::GlobalLock, target);
    const bool linked = m_parameters.getRawValue(linkParam->id) > 0.5f;

    // Rebuilt from inside a parameter notification, which may come from the Link button's own
    // click: that button stays.
    if (!m_rebuilding)
    {
        m_link = std::make_unique<VelmoIconButton2>(15, linkParam, &m_parameters, false);
        m_link->setTooltip("Link : Link or unlink the modulation settings from the global sequencer settings.");
        m_link->addMouseListener(this, false);
        m_link->onClick = [this]
        {
            // A click by the user that leaves Link off copies the phrase's timing, so the target's
            // own parameters start from the values that applied while it was linked. Clicks not
            // made by the user copy nothing.
            if (m_link != nullptr && !m_link->getToggleState() && wasPressedByUser(*m_link))
                copyPhraseTimingToModulation();
        };
        addAndMakeVisible(*m_link);
    }

    // Other notifications (retrigger, lane locks, automation of the link) leave the controls, and
    // a drag on one of them, alone unless what they are bound to changes.
    if (!targetChanged && m_modulationLinked == linked && m_modSteps != nullptr)
        return;
    for (auto* slider : {&m_modSteps, &m_modRate, &m_modSwing})
        retireSlider(m_parameters, *slider);
    // While linked, the controls hold the phrase's parameters themselves: turning Steps here then
    // changes the phrase's Steps, and with it each target linked to them.
    const auto bound = [&](LfoParams own, PhraseParams phrase) -> ParameterManager::ParamData*
    { return linked ? &set.getParam(phrase) : set.getLfoParam(own, target); };
    m_modSteps = makeTextSlider("Steps", bound(LfoParams::Steps, PhraseParams::Steps),
                                "Steps : Set the total number of steps for the modulation.");
    m_modRate =
        makeTextSlider("Rate", bound(LfoParams::Rate, PhraseParams::Rate), "Rate : Set the rate of the modulation.");
    m_modSwing =
        makeTextSlider("Swing", bound(LfoParams::Swing, PhraseParams::Swing), "Swing : Adjust the amount of swing.");
    m_modSwingType =
        makeSwingTypeCombo(bound(LfoParams::SwingType, PhraseParams::SwingType), "Swing Type: Select the swing type.");
    // Remembered for the comparison above, so the next notification rebuilds the controls only if
    // the link has flipped or the target has changed.
    m_modulationLinked = linked;
}

// Writes the current target's parameters only and leaves the other targets as they are. The
// phrase's raw values are passed on, each in a gesture of its own.
void EditPhraseSection::copyPhraseTimingToModulation()
{
    auto& set = m_processor.getParamSet(m_phrase);
    const auto& target = getModulationTargetId(m_targetIndex);
    for (const auto& [own, phrase] : k_copiedTiming)
        setAsGesture(m_parameters, set.getLfoParam(own, target)->id, m_parameters.getRawValue(set.getParam(phrase).id));
}

void EditPhraseSection::applyPreset()
{
    // The index is -1 while nothing is selected, which is also the state the reset at the end
    // leaves behind.
    const int chosen = m_presetCombo.getSelectedItemIndex();
    if (chosen < 0)
        return;
    // The library finds the preset by the text shown in the list, so the items must carry the
    // presets' exact names.
    m_processor.getCurvePresetLibrary().applyPreset(m_phrase, getModulationTargetId(m_targetIndex).toString(),
                                                    m_presetCombo.getItemText(chosen));
    // Back to its prompt, so that the same preset can go onto the next target too.
    m_presetCombo.setSelectedId(0, juce::dontSendNotification);
}

// Positions are fixed canvas coordinates. Controls may be absent, so each is checked for null. The
// pointers are read anew on each call, so controls that were rebuilt get these places only when
// this runs after the rebuild.
void EditPhraseSection::layOutModulationControls()
{
    m_curveDisplay.setBounds(301, 59, 891, 128);
    for (int target = 0; target < k_numTargets; ++target)
        if (auto& button = m_targetButtons[static_cast<std::size_t>(target)])
            button->setBounds(469 + 103 * target, 22, 99, 28);
    const std::array<std::pair<juce::Component*, juce::Rectangle<int>>, 8> places{{
        {m_modSteps.get(), {24, 129, 50, 28}},
        {m_modRate.get(), {78, 129, 50, 28}},
        {m_modSwing.get(), {132, 129, 50, 28}},
        {m_modSwingType.get(), {186, 129, 78, 28}},
        {m_link.get(), {276, 133, 20, 20}},
        {m_copy.get(), {172, 66, 28, 28}},
        {m_paste.get(), {204, 66, 28, 28}},
        {m_randomise.get(), {236, 66, 28, 28}},
    }};
    for (const auto& [component, bounds] : places)
        if (component != nullptr)
            component->setBounds(bounds);
}
} // namespace Velmo::UI::Layout
