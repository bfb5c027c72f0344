// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/Editor/EffectEditPanels.h"

#include "Dsp/Effects/DynamicParamSet.h"
#include "Dsp/Effects/NoiseParamSet.h"
#include "Dsp/Effects/ReverbParamSet.h"
#include "UI/Style/EditorCanvas.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

namespace Velmo::UI::Components
{
namespace Palette = Style::Palette;
using Modulation = SequencerParamSet::Params;

// Builds the controls of the noise, dynamics and reverb panels and places them at fixed positions.
// Each constructor takes its effect's parameter set from the base panel, binds controls to single
// parameters, hands them over through addControl or addKnob and keeps raw pointers for later. It
// ends by registering the knob on the shared Mix parameter as the modulated control. The
// layoutControls methods use those pointers without null checks, so they may run only once the
// constructor has filled them. The divider painted here is a faint line that the dynamics panel
// uses between knobs.
void SliderDivider::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black.withAlpha(0.1f));
}

NoiseEditPanel::NoiseEditPanel(Plugin::PluginAudioProcessor& processor, juce::String title, juce::Identifier effectName)
    : BaseEditPanel(processor, std::move(title), std::move(effectName))
{
    // static_cast checks nothing at run time, so the panel must be built for an effect whose
    // parameter set really is a NoiseParamSet. The other two panels rely on the same rule for
    // their own types.
    auto& set = static_cast<NoiseParamSet&>(getParamSet());
    auto& sourceParam = set.getControl(NoiseParamSet::Source);
    // The combo receives the parameter itself, while addControl also gets its id; captions carry
    // no parameter and are added without one.
    m_source =
        &addControl(Area::Main, std::make_unique<VelmoCombo>("Source", &sourceParam, &getParameters()), sourceParam.id);
    m_source->setColour(juce::ComboBox::backgroundColourId, Palette::TRANSPARENT);
    m_source->setColour(juce::ComboBox::outlineColourId, Palette::LIGHT_SILVER);
    m_source->setTooltip("Source Select : Select the type of noise.");
    // The combo only refers to this look and does not own it, so the destructor has to detach it.
    m_source->setLookAndFeel(&m_sourceLook);

    m_sourceCaption = &addControl(Area::Main, std::make_unique<juce::Label>(juce::String(), "Source"));
    m_sourceCaption->setJustificationType(juce::Justification::centred);
    m_sourceCaption->setFont(Style::getFont(Style::Face::NexaRegular, 14.0f, 0.02f));
    // Clicks on the caption fall through to whatever lies beneath it.
    m_sourceCaption->setInterceptsMouseClicks(false, false);

    m_envelopeCaption = &addControl(Area::Expanded, std::make_unique<LabelWithPaths>("Envelope"));

    addModeSelector("Mode Select :  Select the mode for the noise to operate in.\n\nConstant - Consistently layer "
                    "the noise on top of the signal.\n\nDynamic - Apply the noise dynamically to the signal.\n\n"
                    "Ducked - Duck the noise signal volume down when the dry signal plays.");

    // This knob is labelled "Level" but drives the Mix parameter that all three panels take from
    // DspParamSet; the other knobs here use the noise set's own controls. In every panel the flag
    // after the parameter is false for knobs in the main area and true for those in the expanded
    // area.
    m_level = &addKnob(Area::Main, "Level", set.getParam(DspParamSet::Mix), false,
                       "Level : Adjust the overall level of the noise.");
    m_threshold = &addKnob(Area::Expanded, "Threshold", set.getControl(NoiseParamSet::Threshold), true,
                           "Threshold : Set the threshold level of the noise in dB.");
    m_release = &addKnob(Area::Expanded, "Release", set.getControl(NoiseParamSet::Release), true,
                         "Release : Set the release time for the noise.");
    m_tone = &addKnob(Area::Expanded, "Tone", set.getControl(NoiseParamSet::Tone), true,
                      "Tone : Adjust the tonal balance of the noise.");
    // The modulation target must match the effect: each panel passes its own value together with
    // its Mix knob.
    registerModulatedControl(*m_level, Modulation::NoiseModulation);
}

// m_sourceLook is destroyed with this class's members, before the base class is torn down, so the
// combo must let go of it first. JUCE requires that a look is no longer in use when it is deleted.
NoiseEditPanel::~NoiseEditPanel()
{
    m_source->setLookAndFeel(nullptr);
}

juce::PopupMenu::Options NoiseEditPanel::SourceListLook::getOptionsForComboBoxPopupMenu(juce::ComboBox& box,
                                                                                        juce::Label& label)
{
    // With a parent component the list opens inside that component instead of in its own desktop
    // window. The editor canvas is preferred; if none is found, the combo's direct parent takes
    // its place.
    auto* canvas = Style::findEditorCanvas(box);
    return Style::VelmoLnF::getOptionsForComboBoxPopupMenu(box, label)
        .withParentComponent(canvas != nullptr ? canvas : box.getParentComponent());
}

// Coordinates are relative to the panel. The knobs share one row, from y 89 to 165, with Level
// ending at x 246 and the expanded knobs starting at 278.
void NoiseEditPanel::layoutControls()
{
    m_source->setBounds(27, 100, 127, 27);
    m_sourceCaption->setBounds(28, 138, 121, 26);
    m_envelopeCaption->setBounds(311, 49, 78, 39);
    m_level->setBounds(176, 89, 70, 76);
    m_threshold->setBounds(278, 89, 72, 76);
    m_release->setBounds(355, 89, 72, 76);
    m_tone->setBounds(428, 89, 72, 76);
}

DynamicsEditPanel::DynamicsEditPanel(Plugin::PluginAudioProcessor& processor, juce::String title,
                                     juce::Identifier effectName)
    : BaseEditPanel(processor, std::move(title), std::move(effectName))
{
    auto& set = static_cast<DynamicParamSet&>(getParamSet());
    m_transientCaption = &addControl(Area::Main, std::make_unique<LabelWithPaths>("Transient"));
    m_attack = &addKnob(Area::Main, "Attack", set.getControl(DynamicParamSet::TransientAttack), false,
                        "Attack : Adjust the amount of attack on the initial transient.");
    m_sustain = &addKnob(Area::Main, "Sustain", set.getControl(DynamicParamSet::TransientSustain), false,
                         "Sustain : Adjust the volume of the body of the signal, after the initial transient.");
    m_mix = &addKnob(Area::Main, "Mix", set.getParam(DspParamSet::Mix), false,
                     "Mix : Adjust the mix between the dry and wet signal.");

    // The gate is a horizontal slider, not a knob, so it is built and bound by hand with the
    // parameter, the parameter store and the id.
    auto& gate = set.getControl(DynamicParamSet::Gate);
    m_gate =
        &addControl(Area::Expanded, std::make_unique<VelmoHorizontalSlider>("Gate", &gate, &getParameters()), gate.id);
    m_gate->setTooltip("Gate : Set the trigger level of the noise gate.");
    m_compression = &addKnob(Area::Expanded, "Comp", set.getControl(DynamicParamSet::Compression), true,
                             "Compressor : Adjust the amount of compression applied to the signal.");
    m_attackDivider = &addControl(Area::Expanded, std::make_unique<SliderDivider>());
    // A second knob named "Attack": this one sets the compressor's attack time, while the one in
    // the main area shapes the transient. Only the parameter and the tooltip tell them apart.
    m_compressorAttack = &addKnob(Area::Expanded, "Attack", set.getControl(DynamicParamSet::CompressorAttack), true,
                                  "Comp Attack : Set the attack time for the compressor in ms.");
    m_releaseDivider = &addControl(Area::Expanded, std::make_unique<SliderDivider>());
    m_compressorRelease = &addKnob(Area::Expanded, "Release", set.getControl(DynamicParamSet::CompressorRelease), true,
                                   "Comp Release : Set the release time for the compressor in ms.");
    registerModulatedControl(*m_mix, Modulation::DynamicsModulation);
}

void DynamicsEditPanel::layoutControls()
{
    // Centred over Attack and Sustain: the caption's middle is 58 + 39 = 97, and the two knobs
    // span 24 to 170, whose middle is also 97.
    m_transientCaption->setBounds(58, 49, 78, 39);
    m_attack->setBounds(24, 89, 70, 76);
    m_sustain->setBounds(100, 89, 70, 76);
    m_mix->setBounds(176, 89, 70, 76);
    m_gate->setBounds(298, 40, 185, 50);
    m_compression->setBounds(278, 89, 72, 76);
    // One pixel high and 20 wide, it bridges the gap between Comp, which ends at x 350, and
    // Attack, which starts at 355. Moving either knob means moving the divider too.
    m_attackDivider->setBounds(341, 112, 20, 1);
    m_compressorAttack->setBounds(355, 89, 72, 76);
    // Spans 418 to 438, across the border where Attack ends at 427 and Release starts at 428.
    m_releaseDivider->setBounds(418, 112, 20, 1);
    m_compressorRelease->setBounds(428, 89, 72, 76);
}

ReverbEditPanel::ReverbEditPanel(Plugin::PluginAudioProcessor& processor, juce::String title,
                                 juce::Identifier effectName)
    : BaseEditPanel(processor, std::move(title), std::move(effectName))
{
    auto& set = static_cast<ReverbParamSet&>(getParamSet());
    // The selector is not kept in a member, and layoutControls does not position it.
    addModeSelector("Mode Select : Select the mode for the reverb to operate in.\n\nPlate - Plate reverb emulates "
                    "the sound of audio reflecting off a large metal plate.\nHall - Hall reverb simulates the "
                    "acoustics of a concert hall.\nSpring - Spring reverb recreates the effect produced by sound "
                    "vibrating through coiled springs.");
    m_length = &addKnob(Area::Main, "Length", set.getReverbParam(ReverbParamSet::Length), false,
                        "Length : Adjust the length of the reverb tail in seconds.");
    m_size = &addKnob(Area::Main, "Size", set.getReverbParam(ReverbParamSet::Size), false,
                      "Size : Adjust the size of the reverb.");
    m_mix = &addKnob(Area::Main, "Mix", set.getParam(DspParamSet::Mix), false,
                     "Mix : Adjust the mix between the dry and wet signal.");

    auto& low = set.getReverbParam(ReverbParamSet::LowCut);
    auto& high = set.getReverbParam(ReverbParamSet::HighCut);
    // One slider with two thumbs edits both cut frequencies, low first and high second. addControl
    // takes a single id, so it registers only the low cut.
    m_cut = &addControl(Area::Expanded, std::make_unique<VelmoTwoValueSlider2>("LO HI", &low, &high, &getParameters()),
                        low.id);
    // Adds the high cut's id to the same control; without this the panel would know the slider by
    // its low cut alone.
    alsoBinds(*m_cut, high.id);
    m_cut->setTooltip("Lo-Cut/Hi-Cut : Cut out frequencies of the reverb signal outside the set frequency range.");
    m_preDelay = &addKnob(Area::Expanded, "Pre-Delay", set.getReverbParam(ReverbParamSet::PreDelay), true,
                          "Pre-Delay : Adjust the time interval between the dry signal and the reverb.");
    m_duck = &addKnob(Area::Expanded, "Duck", set.getReverbParam(ReverbParamSet::Duck), true,
                      "Duck : Duck the wet signal volume level down when the dry signal plays.");
    registerModulatedControl(*m_mix, Modulation::ReverbModulation);
}

// The cut slider ends at y 81, which leaves 8 pixels above the knob row at 89. Duck is only 44
// wide, against 72 for Pre-Delay.
void ReverbEditPanel::layoutControls()
{
    m_length->setBounds(24, 89, 70, 76);
    m_size->setBounds(100, 89, 70, 76);
    m_mix->setBounds(176, 89, 70, 76);
    m_cut->setBounds(260, 40, 256, 41);
    m_preDelay->setBounds(318, 89, 72, 76);
    m_duck->setBounds(422, 89, 44, 76);
}
} // namespace Velmo::UI::Components
