// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Layout/EditPhraseSection.h"

#include "Plugin/Processor/PluginProcessor.h"
#include "SequencerState/ModPresetLibrary.h"
#include "SequencerState/SequencerStateTree.h"
#include "UI/Layout/ParameterGestures.h"
#include "UI/Layout/StateSelections.h"
#include "UI/Style/Artwork.h"
#include "UI/Style/EditorCanvas.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

namespace Velmo::UI::Layout
{
namespace Palette = Style::Palette;
using namespace Components;
using KeyParams = SequencerParamSet::KeyParams;
using Params = SequencerParamSet::Params;

// Builds and runs a pattern editing panel with two tabs, one for step sequencing and one for
// modulation curves. Choices of phrase and lane are kept in a shared state tree, and the panel
// both writes those properties and follows them when they change. A change of phrase, lane, tab or
// view ends in initParamAttachedControls, which throws away the bound controls and builds new ones
// for the current selection; refreshParameters then binds the timing controls and lays them out.
// Callbacks that arrive off the message thread post a flag through m_handOff, and handOff replays
// them later.
const juce::Identifier EditPhraseSection::k_updateAllPhrasePanel{"update_all_phrase_panel"};

namespace
{
// These property names are the link with whatever else reads or writes the same state tree: a new
// phrase or lane value set there moves this panel, and a choice made here is stored there.
const juce::Identifier k_phraseSelection{"phrase_ui_note_selected_val"};
const juce::Identifier k_laneSelection{"sequencer_lane_selected_id"};
const juce::Identifier k_editKeySelection{"edit_ui_note_selected_val"};
const juce::Identifier k_editLock{"sequencer_edit_lock_toggle"};

// An entry's position in k_modes is its mode index, and it pairs the caption of a mode button with
// its tooltip.
struct ModeEntry
{
    const char* name;
    const char* help;
};

// The order matters beyond the captions: the index goes into m_editMode, through propertyOfMode to
// a step property, and into the layout of the buttons. Moving an entry would put a caption over
// another mode's data.
constexpr ModeEntry k_modes[EditPhraseSection::k_numModes] = {
    {"Trigger", "Trigger : Turn steps on or off in the sequence. Click and drag a step to quickly add multiple steps."},
    {"Probability", "Probability : Set the probability that a step will trigger."},
    {"Velocity", "Velocity : Set the velocity for each step."},
    {"Pitch", "Pitch : Adjust the pitch for each step."},
    {"Attack", "Attack : Adjust the attack time for each step. When a step is set to `Off`, it will use the settings "
               "from the Sample Edit section."},
    {"Release", "Release : Adjust the release time for each step. When a step is set to `Off`, it will use the "
                "settings from the Sample Edit section."},
    {"Timing", "Timing : Adjust the timing of each step forward or backwards."},
    {"Perform", "Perform : Add and remove performance types from each step."},
};

constexpr const char* k_stepsHelp = "Steps : Set the total number of steps for the sequencer.";
constexpr const char* k_rateHelp = "Rate : Set the rate of the sequencer.";
constexpr const char* k_swingHelp = "Swing : Adjust the amount of swing.";
constexpr const char* k_swingTypeHelp = "Swing Type: Select the swing type.";
constexpr const char* k_lockHelp = "Global Lock: Link or unlink the lane settings from the global sequencer settings.";
constexpr const char* k_soloHelp = "Solo : Solo the selected sample in the sequence.";
constexpr const char* k_muteHelp = "Mute : Mute the selected sample in the sequence.";

// The step property a mode shows.
int propertyOfMode(int mode)
{
    // Mode 0 maps to property 0 and later modes sit one higher, so property 1 is skipped and no
    // mode shows it. Mode 3 gives property 4, which is the case randomiseLane rounds to hundreds.
    return mode == 0 ? 0 : mode + 1;
}

void setBoundsIf(juce::Component* c, int x, int y, int w, int h)
{
    // Many controls exist in just one tab or view, so the layout code can name them
    // unconditionally and leave the absent ones to this check.
    if (c != nullptr)
        c->setBounds(x, y, w, h);
}
} // namespace

// ---- construction

EditPhraseSection::EditPhraseSection(Plugin::PluginAudioProcessor& processor, bool compactCurves)
    : m_processor(processor),
      m_parameters(processor.getParameterManager()),
      m_handler(processor.getSequencerStateHandler()),
      m_state(processor.getState()),
      m_stepDisplay(processor),
      m_curveDisplay(processor, compactCurves),
      m_highlight(Style::Artwork::getImage("phrase_highlight_png")),
      m_retriggerIcon(Style::Artwork::getImage("retrigger_icon_png")),
      m_handOff([this](unsigned posted) { handOff(posted); })
{
    for (auto* label : {&m_sequencerLabel, &m_modulationLabel, &m_retriggerLabel, &m_stepsLabel, &m_rateLabel,
                        &m_swingLabel, &m_swingTypeLabel})
        addAndMakeVisible(*label);
    addAndMakeVisible(m_patternCombo);
    addAndMakeVisible(m_laneCombo);
    addChildComponent(m_presetCombo);
    addAndMakeVisible(m_fullscreenButton);
    addChildComponent(m_stepDisplay);
    addChildComponent(m_curveDisplay);
    // Listening starts before m_phrase and m_lane are read further down, and property writes call
    // back synchronously. That is why both are set from the tree before setSelectedPattern makes
    // its first write.
    m_state.addListener(this);

    // The two labels serve as tab buttons. A label has no click handling of its own here, so the
    // section listens to their mouse events and switches tabs in mouseDown.
    for (auto* tab : {&m_sequencerLabel, &m_modulationLabel})
    {
        tab->setFont(Style::getFont(Style::Face::NexaHeavy, 16.0f, 0.0f));
        tab->setJustificationType(juce::Justification::centred);
        tab->addMouseListener(this, false);
    }
    m_sequencerLabel.setColour(juce::Label::textColourId, Palette::MID_GREY);
    m_modulationLabel.setColour(juce::Label::textColourId, Palette::GREY_CD);

    for (const auto* letter : {"A", "B", "C", "D", "E"})
        m_patternCombo.addItem(juce::String("Pattern ") + letter, m_patternCombo.getNumItems() + 1);
    // Silent selection, because the controls that a pattern change would rebuild are not there
    // yet.
    m_patternCombo.setSelectedItemIndex(readPhrase(), juce::dontSendNotification);
    m_patternCombo.setTooltip("Pattern Dropdown Menu : Select which pattern to edit. These are triggered by the black "
                              "keys marked A, B, C, D and E.");
    // The second argument asks for events from nested children too, since a press may land on a
    // part inside the combo. mouseDown accounts for this with isParentOf.
    m_patternCombo.addMouseListener(this, true);

    const auto presetNames = m_processor.getCurvePresetLibrary().getPresetNames();
    for (int i = 0; i < presetNames.size(); ++i)
        m_presetCombo.addItem(presetNames[i], i + 1);
    m_presetCombo.setTextWhenNothingSelected("Load Preset");
    m_presetCombo.setTooltip("Mod Preset Dropdown Menu : Select a modulation curve preset.");
    m_presetCombo.onChange = [this] { applyPreset(); };

    // Placeholder names at first; refreshLaneNames fills the list again from the state handler at
    // the end of construction. Ids begin at 1 because a combo box reserves 0 for no selection.
    for (int lane = 0; lane < k_numLanes; ++lane)
        m_laneCombo.addItem("Sample " + juce::String(lane + 1), lane + 1);
    m_laneCombo.setSelectedItemIndex(readLane(), juce::dontSendNotification);
    m_laneCombo.setTooltip("Sample Select: Select which sample to program in the sequencer.");
    m_laneCombo.setEditButtonVisible(true);
    auto& caption = m_laneCombo.getCaptionButton();
    caption.onNameEdited = [this](juce::String name)
    {
        // A name made of blanks alone is dropped and the old one stays; otherwise the name is
        // stored without its surrounding spaces.
        if (name.trim().isNotEmpty())
            m_handler.setLaneName(-1, m_lane, name.trim());
    };
    caption.onEditEnded = [this] { m_laneCombo.getCaptionButton().setVisible(false); };

    m_retriggerLabel.setFont(Style::getFont(Style::Face::NexaRegular, 14.0f));
    m_retriggerLabel.setTooltip("Retrigger : Set the sequence to retrigger every set number of beats/bars.");
    for (auto* label : {&m_stepsLabel, &m_rateLabel, &m_swingLabel, &m_swingTypeLabel})
    {
        label->setFont(Style::getFont(Style::Face::NexaRegular, 10.0f));
        label->setJustificationType(juce::Justification::centred);
    }
    for (auto* label : {&m_retriggerLabel, &m_stepsLabel, &m_rateLabel, &m_swingLabel, &m_swingTypeLabel})
        label->setColour(juce::Label::textColourId, Palette::MID_GREY);

    m_fullscreenButton.setClickingTogglesState(true);
    m_fullscreenButton.setTooltip("Fullscreen : Open fullscreen mode.");
    m_fullscreenButton.onClick = [this] { setFullscreen(m_fullscreenButton.getToggleState()); };

    // With the members already equal to the tree, the property writes made inside
    // setSelectedPattern call back into valueTreePropertyChanged and find nothing moved, so the
    // first build does not start a second one.
    m_phrase = readPhrase();
    m_lane = readLane();
    setSelectedPattern(m_phrase);
    // The handler is attached after the first build and then called once by hand, so that the
    // start takes the same path as a user's choice, including the lookup of a remembered mode.
    m_patternCombo.onChange = [this] { onPatternChosen(); };
    onPatternChosen();
    m_laneCombo.onChange = [this]
    {
        if (const int lane = m_laneCombo.getSelectedItemIndex(); lane >= 0)
            chooseLane(lane);
    };

    // The retrigger parameters of the whole set of phrases are watched for the life of the
    // section, unlike the lane locks, which are swapped with the phrase. The ids are kept so the
    // destructor can remove exactly what was added.
    for (int phrase = 0; phrase < Plugin::PluginAudioProcessor::k_numPhrases; ++phrase)
        m_retriggerIds.add(m_processor.getParamSet(phrase).getParam(Params::Retrigger).id);
    for (const auto& id : m_retriggerIds)
        m_parameters.addListener(id, this);

    setEditMode(0);
    setTooltip("Sequencer : In this section, you can design sequences of samples and effects, and trigger them via the "
               "modifier keys A to E.");
    resized();
    repaint();
    refreshParameters();
    m_stepDisplay.addMouseListener(this, false);
    m_handler.addListener(this);
    refreshLaneNames();
}

EditPhraseSection::~EditPhraseSection()
{
    // The timer and the listener registrations point at this object, so they are undone here
    // before its members are destroyed. A registration added elsewhere in the class needs its
    // counterpart in this list.
    stopTimer();
    m_handler.removeListener(this);
    m_state.removeListener(this);
    listenToLaneLocks(false);
    for (const auto& id : m_retriggerIds)
        m_parameters.removeListener(id, this);
    removeModulationListeners();
    for (auto* tab : {&m_sequencerLabel, &m_modulationLabel})
        tab->removeMouseListener(this);
    m_patternCombo.removeMouseListener(this);
    m_stepDisplay.removeMouseListener(this);
}

// ---- selection

int EditPhraseSection::readPhrase() const
{
    return readSelection(m_state, k_phraseSelection, Plugin::PluginAudioProcessor::k_numPhrases - 1);
}

int EditPhraseSection::readLane() const
{
    return readSelection(m_state, k_laneSelection, k_numLanes - 1);
}

int EditPhraseSection::readEditKey() const
{
    return readSelection(m_state, k_editKeySelection, k_numLanes - 1);
}

bool EditPhraseSection::readEditLock() const
{
    // A tree without the property counts as locked, so the edit key follows the lane by default.
    return static_cast<bool>(m_state.getProperty(k_editLock, true));
}

void EditPhraseSection::onPatternChosen()
{
    // The index is -1 when the combo has no selected item, and then the current phrase stays.
    const int phrase = m_patternCombo.getSelectedItemIndex();
    if (phrase < 0)
        return;
    // A changed value calls valueTreePropertyChanged before this line returns, and that already
    // selects the phrase. The comparison below then finds nothing to do; it matters when the tree
    // held the value already but m_phrase did not.
    m_state.setProperty(k_phraseSelection, phrase, nullptr);
    if (phrase != m_phrase)
        setSelectedPattern(phrase);
    m_stepDisplay.setPhrase(phrase);
    // Each tab remembers its own choice per phrase: a mode in the sequencer tab, a modulation
    // target in the other. A phrase with no entry starts at 0.
    const auto& remembered = m_sequencerTab ? m_modeOfPhrase : m_targetOfPhrase;
    const auto found = remembered.find(phrase);
    setEditMode(found != remembered.end() ? found->second : 0);
}

void EditPhraseSection::chooseLane(int lane)
{
    // As with the phrase, this write may already have moved the selection through the tree
    // callback, in which case the comparison that follows skips a second rebuild.
    m_state.setProperty(k_laneSelection, lane, nullptr);
    if (lane != m_lane)
        setSelectedLane(lane);
    m_stepDisplay.setLane(lane);
}

// Registers for the lock parameters of the lanes in the current phrase, or drops those registered
// earlier. Enabling appends to the stored ids without clearing them, so a call with false must
// come first, or the old phrase's ids would stay in the list.
void EditPhraseSection::listenToLaneLocks(bool listen)
{
    if (!listen)
    {
        // Removal goes by the stored ids and not by m_phrase, so it still hits the right
        // parameters whatever phrase is current by then.
        for (const auto& id : m_laneLockIds)
            m_parameters.removeListener(id, this);
        m_laneLockIds.clear();
        return;
    }
    auto& set = m_processor.getParamSet(m_phrase);
    for (int lane = 0; lane < k_numLanes; ++lane)
        m_laneLockIds.add(set.getKeyParam(KeyParams::GlobalLock, lane)->id);
    for (const auto& id : m_laneLockIds)
        m_parameters.addListener(id, this);
}

void EditPhraseSection::setSelectedPattern(int phrase)
{
    // m_phrase has to change between these two calls: the first drops the old phrase's locks, the
    // second looks up the ids of the new one.
    listenToLaneLocks(false);
    m_phrase = phrase;
    listenToLaneLocks(true);
    m_patternCombo.setSelectedItemIndex(phrase, juce::dontSendNotification);
    m_stepDisplay.setPhrase(phrase);
    m_curveDisplay.setPhrase(phrase);
    // The lane index carries over to the new phrase. The controls are rebuilt after this call
    // because they bind to parameters of both the phrase and the lane.
    selectLane(m_lane);
    initParamAttachedControls();
    refreshLaneNames();
}

// Unlike selectLane, this also rebuilds the controls, whose solo, mute, lock and timing parameters
// belong to one lane.
void EditPhraseSection::setSelectedLane(int lane)
{
    selectLane(lane);
    initParamAttachedControls();
}

void EditPhraseSection::selectLane(int lane)
{
    // m_lane is updated before the tree is written. The synchronous callback then sees the tree
    // and the member agree and stops, where the reverse order would enter the selection again.
    m_lane = juce::jlimit(0, k_numLanes - 1, lane);
    m_laneCombo.setSelectedItemIndex(m_lane, juce::dontSendNotification);
    m_stepDisplay.setLane(m_lane);
    m_state.setProperty(k_laneSelection, m_lane, nullptr);
    // While the lock is on, the edit key is kept equal to the lane. The callback for this write
    // compares the key with m_lane, finds them equal and ends there.
    if (readEditLock())
        m_state.setProperty(k_editKeySelection, m_lane, nullptr);
}

// Rebuilds the list in place of editing single items, then restores the selection that clearing
// removed. Both steps are silent, so onChange does not take them for a choice by the user.
void EditPhraseSection::refreshLaneNames()
{
    m_laneCombo.clear(juce::dontSendNotification);
    for (int lane = 0; lane < k_numLanes; ++lane)
    {
        const auto name = m_handler.getLaneName(m_phrase, lane);
        // A default name is shown as it is, while a custom one gets its lane number in front: lane
        // index 2 renamed to Kick reads "3. Kick".
        const bool isDefault = name == Plugin::SequencerStateTree::defaultLaneName(lane);
        m_laneCombo.addItem(isDefault ? name : juce::String(lane + 1) + ". " + name, lane + 1);
        // The lane buttons exist in the fullscreen rows alone, so this is skipped in the normal
        // view.
        if (auto& button = m_rows[static_cast<std::size_t>(lane)].laneButton)
            button->setName(name);
    }
    m_laneCombo.setSelectedItemIndex(m_lane, juce::dontSendNotification);
}

// ---- following the tree, the parameters and the state handler

void EditPhraseSection::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    // The special property means a full resync and is accepted from whichever tree sends it. Other
    // properties count only on m_state itself, which filters out changes in its child trees.
    const bool all = property == k_updateAllPhrasePanel;
    if (!all && (tree != m_state ||
                 (property != k_phraseSelection && property != k_laneSelection && property != k_editKeySelection)))
        return;
    if (!MessageThreadHandOff::onMessageThread())
    {
        // The post carries a flag and not the property, so the replay in handOff runs as a full
        // resync and reads the values as they are at that time.
        m_handOff.post(k_selectionChanged);
        return;
    }
    // Both read before either is applied: selecting a phrase writes the lane it shows.
    const int phrase = readPhrase();
    const int lane = readLane();
    const bool phraseMoved = (all || property == k_phraseSelection) && phrase != m_phrase;
    const bool laneMoved = (all || property == k_laneSelection) && lane != m_lane;
    if (phraseMoved)
    {
        // setSelectedPattern shows and writes back whatever m_lane holds. When both moved, taking
        // over the new lane first keeps the old one from overwriting it in the tree.
        if (laneMoved)
            m_lane = lane;
        setSelectedPattern(phrase);
    }
    else if (laneMoved)
    {
        setSelectedLane(lane);
    }
    // With the lock on, the link also works in this direction: a new edit key pulls the lane after
    // it. The test against m_lane ends the loop, since selectLane writes the key back.
    if (property == k_editKeySelection && readEditLock())
        if (const int key = readEditKey(); key != m_lane)
        {
            m_laneCombo.setSelectedItemIndex(key, juce::dontSendNotification);
            chooseLane(key);
        }
}

void EditPhraseSection::valueTreeRedirected(juce::ValueTree&)
{
    // The tree now refers to other data, so any of the selections may differ; the full resync
    // compares them with the members and rebuilds only if the phrase or lane moved.
    if (MessageThreadHandOff::onMessageThread())
        valueTreePropertyChanged(m_state, k_updateAllPhrasePanel);
    else
        m_handOff.post(k_selectionChanged);
}

// The id and value are ignored, because refreshParameters reads the current state of the locks for
// itself. A burst of changes therefore needs no record of which parameter moved.
void EditPhraseSection::parameterChanged(const juce::String&, float)
{
    if (MessageThreadHandOff::onMessageThread())
        refreshParameters();
    else
        m_handOff.post(k_parametersChanged);
}

void EditPhraseSection::stepChanged(int phrase, int lane, int, const Plugin::SequencerStateHandler::Step&)
{
    // A restore elsewhere is no edit of a lane.
    if (m_fullscreen && phrase == m_phrase && MessageThreadHandOff::onMessageThread())
        m_rememberedLane = lane;
}

void EditPhraseSection::laneNameChanged(int phrase, int, const juce::String&)
{
    // The phrase is compared on the message thread only, as m_phrase may change there meanwhile.
    // Off that thread the flag is posted for whatever phrase was renamed, which at worst refreshes
    // an unchanged list.
    if (!MessageThreadHandOff::onMessageThread())
        m_handOff.post(k_namesChanged);
    else if (phrase == m_phrase)
        refreshLaneNames();
}

void EditPhraseSection::stateReloaded()
{
    if (MessageThreadHandOff::onMessageThread())
        refreshLaneNames();
    else
        m_handOff.post(k_namesChanged);
}

void EditPhraseSection::handOff(unsigned posted)
{
    ++m_numRefreshes;
    // The selection goes first, because the names and parameters refreshed after it are looked up
    // through m_phrase and m_lane. In another order they could be read for the phrase being left.
    if ((posted & k_selectionChanged) != 0)
        valueTreePropertyChanged(m_state, k_updateAllPhrasePanel);
    if ((posted & k_namesChanged) != 0)
        refreshLaneNames();
    if ((posted & k_parametersChanged) != 0)
        refreshParameters();
}

// ---- building the controls

void EditPhraseSection::initParamAttachedControls()
{
    // Old tab controls go before new ones are made, and refreshParameters comes after both: it
    // creates the lane timing controls, which createLaneControls and createLaneRow leave out.
    // Dropping that call would leave gaps in the panel.
    createSharedControls();
    deleteTabControls();
    m_presetCombo.setVisible(!m_sequencerTab);
    if (m_sequencerTab)
        createSequencerControls();
    else
        createModulationControls();
    setVisibilities();
    refreshParameters();
    // Before the section has been given a size there is nothing to lay out; the first setBounds by
    // the parent calls resized anyway.
    if (!getLocalBounds().isEmpty())
        resized();
    repaint();
}

std::unique_ptr<VelmoTextSlider2> EditPhraseSection::makeTextSlider(const juce::String& name,
                                                                    const ParameterManager::ParamData* param,
                                                                    const juce::String& tooltip)
{
    // The caller owns the returned slider. Adding it as a child only shows it, so it has to be
    // stored for as long as it should be on screen.
    auto slider = std::make_unique<VelmoTextSlider2>(name, param, &m_parameters);
    slider->setTooltip(tooltip);
    addAndMakeVisible(*slider);
    return slider;
}

std::unique_ptr<VelmoSelectorCombo> EditPhraseSection::makeSwingTypeCombo(ParameterManager::ParamData* param,
                                                                          const juce::String& tooltip)
{
    auto combo = std::make_unique<VelmoSelectorCombo>(param, m_parameters);
    combo->setTooltip(tooltip);
    addAndMakeVisible(*combo);
    return combo;
}

std::unique_ptr<VelmoSquaredButton> EditPhraseSection::makeActionButton(int icon, const juce::String& tooltip)
{
    auto button = std::make_unique<VelmoSquaredButton>(icon, juce::String(), nullptr);
    // An action button has no on state to keep: with toggling off, a click just runs the onClick
    // that the caller sets afterwards.
    button->setClickingTogglesState(false);
    button->setTooltip(tooltip);
    addAndMakeVisible(*button);
    return button;
}

std::unique_ptr<juce::ImageButton> EditPhraseSection::makeBinButton(const juce::String& tooltip)
{
    auto bin = std::make_unique<juce::ImageButton>("Bin");
    // The flags keep the button's own size, rescale the images to it and preserve their
    // proportions. The transparent overlay colours leave the three images untinted.
    bin->setImages(false, true, true, Style::Artwork::getImage("bin_normal_png"), 1.0f, juce::Colours::transparentBlack,
                   Style::Artwork::getImage("bin_over_png"), 1.0f, juce::Colours::transparentBlack,
                   Style::Artwork::getImage("bin_down_png"), 1.0f, juce::Colours::transparentBlack);
    bin->setTooltip(tooltip);
    addAndMakeVisible(*bin);
    return bin;
}

void EditPhraseSection::createSharedControls()
{
    auto& set = m_processor.getParamSet(m_phrase);
    // The text sliders go through retireSlider before they are replaced. The other shared controls
    // are simply assigned over, which destroys the old one once the new one has been built.
    for (auto* slider : {&m_steps, &m_rate, &m_swing, &m_retriggerInterval})
        retireSlider(m_parameters, *slider);
    m_steps = makeTextSlider("Steps", &set.getParam(Params::Steps), k_stepsHelp);
    m_rate = makeTextSlider("Rate", &set.getParam(Params::Rate), k_rateHelp);
    m_swing = makeTextSlider("Swing", &set.getParam(Params::Swing), k_swingHelp);
    m_swingType = makeSwingTypeCombo(&set.getParam(Params::SwingType), k_swingTypeHelp);

    m_direction = std::make_unique<VelmoVerticalCombo>("Direction", &set.getParam(Params::Direction), &m_parameters);
    m_direction->setTooltip("Playback Direction Arrow : Play the sequence forwards or backwards.");
    m_loop = std::make_unique<VelmoIconButton2>(10, &set.getParam(Params::PatternLoop), &m_parameters, true);
    m_loop->setTooltip("Loop : Loop the sequence continuously.");
    m_pendulum = std::make_unique<VelmoIconButton2>(14, &set.getParam(Params::Pendulum), &m_parameters, true);
    m_pendulum->setTooltip("Pendulum : Play the sequence in both directions.");
    m_retrigger = std::make_unique<VelmoTwoStateButton>("Beat", &set.getParam(Params::Beat), &m_parameters);
    m_retrigger->setTooltip("Retrigger :Set the sequence to retrigger every set number of beats/bars.");
    m_retriggerInterval = makeTextSlider("Retrigger", &set.getParam(Params::Retrigger),
                                         "Time Interval : Set the retrigger interval in beats/bars.");
    m_latch = std::make_unique<VelmoTwoStateButton>("Latch", &set.getParam(Params::Latch), &m_parameters);
    m_latch->setTooltip("Latch : When Latch is on, press the sequencer key once to trigger the entire sequence. When "
                        "Latch is off, press and hold the sequencer key to play the sequence.");
    for (juce::Component* c : std::initializer_list<juce::Component*>{m_direction.get(), m_loop.get(), m_pendulum.get(),
                                                                      m_retrigger.get(), m_latch.get()})
        addAndMakeVisible(c);

    // The three texts follow the three branches of onBinClicked. The tab and the view are fixed
    // for the life of this button, since a change of either rebuilds it.
    const char* binHelp = !m_sequencerTab ? "Bin : Clear the lane curve."
                          : m_fullscreen  ? "Global Bin : Clear the entire sequencer settings."
                                          : "Bin : Clear the lane settings.";
    m_bin = makeBinButton(binHelp);
    m_bin->onClick = [this] { onBinClicked(); };
}

void EditPhraseSection::deleteTabControls()
{
    // Clears the controls of both tabs, whichever was showing, so the caller need not know the
    // previous tab. Afterwards these pointers are null, which is why layout and refresh code tests
    // them before use.
    m_randomise.reset();
    for (auto& button : m_modeButtons)
        button.reset();
    for (auto* slider : {&m_laneSteps, &m_laneRate, &m_laneSwing, &m_modSteps, &m_modRate, &m_modSwing})
        retireSlider(m_parameters, *slider);
    m_laneSwingType.reset();
    m_laneLock.reset();
    m_solo.reset();
    m_mute.reset();
    m_stepCounter.reset();
    for (auto& row : m_rows)
    {
        for (auto* slider : {&row.steps, &row.rate, &row.swing})
            retireSlider(m_parameters, *slider);
        // Assigning an empty row drops the display and the remaining buttons together. A null
        // display is what other methods take as the sign that a row is not built.
        row = LaneRow{};
    }
    for (auto& button : m_targetButtons)
        button.reset();
    m_modSwingType.reset();
    m_link.reset();
    m_copy.reset();
    m_paste.reset();
    m_modulationLinked.reset();
}

void EditPhraseSection::createSequencerControls()
{
    if (m_fullscreen)
        createLaneRows();
    for (int mode = 0; mode < k_numModes; ++mode)
    {
        auto& button = m_modeButtons[static_cast<std::size_t>(mode)];
        button = std::make_unique<VelmoThreeStateButton>(k_modes[mode].name, mode, nullptr, nullptr, false);
        button->setTooltip(k_modes[mode].help);
        addAndMakeVisible(*button);
    }
    // The normal view edits one lane, so it has one set of lane controls where fullscreen has a
    // set per row. Entering it also turns the edit lock on, tying the edit key to the chosen lane
    // again.
    if (!m_fullscreen)
    {
        m_randomise = makeActionButton(2, "Randomise: Randomise the settings on the selected mode.");
        m_randomise->onClick = [this] { randomiseLane(m_lane); };
        createLaneControls();
        m_state.setProperty(k_editLock, true, nullptr);
    }

    // The counter is given the pattern and lane at construction, so it belongs to the current
    // selection and is made anew with it.
    m_stepCounter = std::make_unique<VelmoStepCombo>("Steps", &m_processor.getSequencer().getPattern(m_phrase), m_lane);
    for (int step = 1; step <= SequencerDisplayComponent::k_maxSteps; ++step)
        m_stepCounter->addItem(juce::String(step), step);
    m_stepCounter->setSelectedItemIndex(0, juce::dontSendNotification);
    m_stepCounter->setTooltip("Step Numbers : This displays which step the pattern is currently at.");
    addAndMakeVisible(*m_stepCounter);

    // The new buttons have no highlight and new row displays have no display type yet. Applying
    // the remembered mode sets both.
    const auto found = m_modeOfPhrase.find(m_phrase);
    setEditMode(found != m_modeOfPhrase.end() ? found->second : 0);
}

void EditPhraseSection::createLaneControls()
{
    auto& set = m_processor.getParamSet(m_phrase);
    m_laneLock =
        std::make_unique<VelmoIconButton2>(15, set.getKeyParam(KeyParams::GlobalLock, m_lane), &m_parameters, false);
    m_laneLock->setTooltip(k_lockHelp);
    // mouseDown must see the press for wasPressedByUser to recognise it. Without this listener,
    // unlinking a lane would not copy the phrase's timing.
    m_laneLock->addMouseListener(this, false);
    m_laneLock->onClick = [this]
    {
        // Turning the link off copies the phrase's timing into the lane first, so the lane carries
        // on with the values it was showing and does not jump to older ones of its own.
        if (m_laneLock != nullptr && !m_laneLock->getToggleState() && wasPressedByUser(*m_laneLock))
            copyPhraseTimingToLane(m_lane);
    };
    addAndMakeVisible(*m_laneLock);
    m_solo = std::make_unique<VelmoSquaredButton>(0, set.getKeyParam(KeyParams::Solo, m_lane)->id, &m_parameters);
    m_solo->setTooltip(k_soloHelp);
    addAndMakeVisible(*m_solo);
    m_mute = std::make_unique<VelmoSquaredButton>(1, set.getKeyParam(KeyParams::Mute, m_lane)->id, &m_parameters);
    m_mute->setTooltip(k_muteHelp);
    addAndMakeVisible(*m_mute);
}

void EditPhraseSection::createLaneRows()
{
    for (int lane = 0; lane < k_numLanes; ++lane)
        createLaneRow(lane);
}

// Creates a row's display and buttons but not its timing sliders, which resetLaneRowTiming adds
// during the next refresh, because their parameters depend on the lane's lock.
void EditPhraseSection::createLaneRow(int lane)
{
    auto& row = m_rows[static_cast<std::size_t>(lane)];
    auto& set = m_processor.getParamSet(m_phrase);

    row.display = std::make_unique<SequencerDisplayComponent>(m_processor);
    row.display->setPhrase(m_phrase);
    row.display->setLane(lane);
    row.display->setShowPlayhead(true);
    // Presses on the display and on the buttons below reach mouseDown through these listeners,
    // which notes the row as the lane to return to when fullscreen closes.
    row.display->addMouseListener(this, false);
    addAndMakeVisible(*row.display);

    row.laneButton = std::make_unique<VelmoLaneButton>(juce::String(lane + 1));
    row.laneButton->setName(m_handler.getLaneName(m_phrase, lane));
    row.laneButton->setTooltip("Lane : Click to rename this lane in this pattern.");
    row.laneButton->onNameEdited = [this, lane](juce::String name)
    {
        if (name.trim().isNotEmpty())
            m_handler.setLaneName(-1, lane, name.trim());
    };
    row.laneButton->addMouseListener(this, false);
    addAndMakeVisible(*row.laneButton);

    row.globalLock =
        std::make_unique<VelmoIconButton2>(15, set.getKeyParam(KeyParams::GlobalLock, lane), &m_parameters, false);
    row.globalLock->setTooltip(k_lockHelp);
    row.globalLock->addMouseListener(this, false);
    // The lane is captured by value and the row looked up on each click, so each handler keeps to
    // its own row after the loop has moved on.
    row.globalLock->onClick = [this, lane]
    {
        auto& button = *m_rows[static_cast<std::size_t>(lane)].globalLock;
        if (!button.getToggleState() && wasPressedByUser(button))
            copyPhraseTimingToLane(lane);
        m_rememberedLane = lane;
    };
    addAndMakeVisible(*row.globalLock);

    row.solo = std::make_unique<VelmoSquaredButton>(0, set.getKeyParam(KeyParams::Solo, lane)->id, &m_parameters);
    row.solo->setTooltip(k_soloHelp);
    row.mute = std::make_unique<VelmoSquaredButton>(1, set.getKeyParam(KeyParams::Mute, lane)->id, &m_parameters);
    row.mute->setTooltip(k_muteHelp);
    for (auto* button : {row.solo.get(), row.mute.get()})
    {
        // Solo and mute need the section as listener for toggling by drag across rows as well. The
        // randomise button gets none, so a press on it does not start such a drag.
        button->addMouseListener(this, false);
        addAndMakeVisible(*button);
    }
    row.randomise = makeActionButton(2, "Randomise : Randomise the settings on the selected mode.");
    row.randomise->onClick = [this, lane] { randomiseLane(lane); };
    row.bin = makeBinButton("Bin: Clear the lane settings.");
    row.bin->onClick = [this, lane] { m_rows[static_cast<std::size_t>(lane)].display->clearLane(); };
}

void EditPhraseSection::setVisibilities()
{
    m_stepDisplay.setVisible(m_sequencerTab && !m_fullscreen);
    m_curveDisplay.setVisible(!m_sequencerTab);
    m_laneCombo.setVisible(m_sequencerTab && !m_fullscreen);
    m_laneCombo.setSelectedItemIndex(m_lane, juce::dontSendNotification);
    // With this label hidden there is no tab to click for modulation in fullscreen, and the
    // fullscreen button is in turn hidden in the modulation tab. The mouse therefore cannot bring
    // the two together.
    m_modulationLabel.setVisible(!m_fullscreen);
    m_fullscreenButton.setVisible(m_sequencerTab);
}

// ---- edit modes and the parameter refresh

void EditPhraseSection::setEditMode(int modeIndex)
{
    // The link listener belongs to the previous target, so it is dropped before the target or tab
    // changes; the modulation branch registers the new one below.
    removeModulationListeners();
    if (m_sequencerTab)
    {
        // Out of range indexes are pulled to the nearest valid mode before being remembered, so
        // the map holds indexes that can be used as they are.
        m_editMode = juce::jlimit(0, k_numModes - 1, modeIndex);
        m_modeOfPhrase[m_phrase] = m_editMode;
        for (int mode = 0; mode < k_numModes; ++mode)
            if (auto& button = m_modeButtons[static_cast<std::size_t>(mode)])
                button->setHighlighted(mode == m_editMode);
        const int property = propertyOfMode(m_editMode);
        if (m_fullscreen)
        {
            // In fullscreen the rows share one mode, so changing it switches what the whole set of
            // displays shows.
            for (auto& row : m_rows)
                if (row.display != nullptr)
                    row.display->setDisplayType(property);
        }
        else
        {
            m_stepDisplay.setDisplayType(property);
        }
    }
    else
    {
        m_targetIndex = juce::jlimit(0, k_numTargets - 1, modeIndex);
        m_targetOfPhrase[m_phrase] = m_targetIndex;
        for (int target = 0; target < k_numTargets; ++target)
            if (auto& button = m_targetButtons[static_cast<std::size_t>(target)])
                button->setHighlighted(target == m_targetIndex);
        resetModulationTimingControls(true);
        const auto& target = getModulationTargetId(m_targetIndex);
        m_linkIdListened =
            m_processor.getParamSet(m_phrase).getLfoParam(SequencerParamSet::LfoParams::GlobalLock, target)->id;
        // A change of the target's lock has to reach refreshParameters, which enables or disables
        // the timing controls. Storing the id lets removeModulationListeners find it after
        // m_targetIndex has moved on.
        m_parameters.addListener(m_linkIdListened, this);
        m_curveDisplay.setTarget(target);
        refreshParameters();
    }
    setTooltip("Sequencer : In this section, you can design sequences of samples and effects, and trigger them via the "
               "modifier keys A to E.");
    resized();
    repaint();
}

void EditPhraseSection::removeModulationListeners()
{
    if (m_linkIdListened.isNotEmpty())
        m_parameters.removeListener(m_linkIdListened, this);
    m_linkIdListened.clear();
}

// Brings the timing controls in line with the locks, in two steps for the sequencer tab: bind them
// to the right parameters, then enable or disable them. The enabled state doubles as the record of
// which binding is in place, so both steps belong together.
void EditPhraseSection::refreshParameters()
{
    if (m_sequencerTab)
    {
        // This must run before the setEnabled calls below. A newly made slider starts enabled, and
        // if it were bound to a locked lane and left so, the next refresh would take it for a
        // mismatch and build it again.
        resetTimingControls();
        const auto lockedLane = [this](int lane)
        {
            return m_parameters.getRawValue(
                       m_processor.getParamSet(m_phrase).getKeyParam(KeyParams::GlobalLock, lane)->id) > 0.5f;
        };
        if (m_fullscreen)
        {
            for (int lane = 0; lane < k_numLanes; ++lane)
            {
                const auto& row = m_rows[static_cast<std::size_t>(lane)];
                for (juce::Component* c : std::initializer_list<juce::Component*>{row.steps.get(), row.rate.get(),
                                                                                  row.swing.get(), row.swingType.get()})
                    if (c != nullptr)
                        c->setEnabled(!lockedLane(lane));
            }
        }
        else
        {
            for (auto* c : getLaneTimingControls())
                if (c != nullptr)
                    c->setEnabled(!lockedLane(m_lane));
        }
    }
    else
    {
        // The former value is put back in place of a plain false, so a refresh nested in a rebuild
        // does not end the outer one's flag early.
        const bool wasRebuilding = m_rebuilding;
        m_rebuilding = true;
        resetModulationTimingControls(false);
        const auto& target = getModulationTargetId(m_targetIndex);
        const bool linked =
            m_parameters.getRawValue(
                m_processor.getParamSet(m_phrase).getLfoParam(SequencerParamSet::LfoParams::GlobalLock, target)->id) >
            0.5f;
        for (auto* c : getModulationTimingControls())
            if (c != nullptr)
                c->setEnabled(!linked);
        m_rebuilding = wasRebuilding;
    }
    // Controls may have been replaced above, and new ones have no bounds until they are laid out.
    if (!getLocalBounds().isEmpty())
        resized();
}

void EditPhraseSection::resetTimingControls()
{
    auto& set = m_processor.getParamSet(m_phrase);
    if (m_fullscreen)
    {
        for (int lane = 0; lane < k_numLanes; ++lane)
            if (m_rows[static_cast<std::size_t>(lane)].display != nullptr)
                resetLaneRowTiming(lane,
                                   m_parameters.getRawValue(set.getKeyParam(KeyParams::GlobalLock, lane)->id) > 0.5f);
        return;
    }
    const bool locked = m_parameters.getRawValue(set.getKeyParam(KeyParams::GlobalLock, m_lane)->id) > 0.5f;
    // An enabled slider is bound to the lane and a disabled one to the phrase, so enabled
    // differing from locked means the binding is right. Enabled true with locked false returns
    // here; once the lock turns on, true meets true and the four are rebuilt. The steps slider
    // stands for the group.
    if (m_laneSteps != nullptr && m_laneSteps->isEnabled() != locked)
        return;
    for (auto* slider : {&m_laneSteps, &m_laneRate, &m_laneSwing})
        retireSlider(m_parameters, *slider);
    // A linked lane shows the phrase's own parameters, which makes its controls display what the
    // lane plays by. An unlinked lane gets its separate parameters.
    const auto bound = [&](KeyParams key, Params phrase) -> ParameterManager::ParamData*
    { return locked ? &set.getParam(phrase) : set.getKeyParam(key, m_lane); };
    m_laneSteps = makeTextSlider("Steps", bound(KeyParams::Steps, Params::Steps), k_stepsHelp);
    m_laneRate = makeTextSlider("Rate", bound(KeyParams::Rate, Params::Rate), k_rateHelp);
    m_laneSwing = makeTextSlider("Swing", bound(KeyParams::Swing, Params::Swing), k_swingHelp);
    m_laneSwingType = makeSwingTypeCombo(bound(KeyParams::SwingType, Params::SwingType), k_swingTypeHelp);
}

void EditPhraseSection::resetLaneRowTiming(int lane, bool locked)
{
    auto& row = m_rows[static_cast<std::size_t>(lane)];
    // The same test as in resetTimingControls, made per row, so changing one lane's lock leaves
    // the sliders of the other rows untouched, including one being dragged.
    if (row.steps != nullptr && row.steps->isEnabled() != locked)
        return;
    auto& set = m_processor.getParamSet(m_phrase);
    for (auto* slider : {&row.steps, &row.rate, &row.swing})
        retireSlider(m_parameters, *slider);
    const auto bound = [&](KeyParams key, Params phrase) -> ParameterManager::ParamData*
    { return locked ? &set.getParam(phrase) : set.getKeyParam(key, lane); };
    row.steps = makeTextSlider("Steps", bound(KeyParams::Steps, Params::Steps),
                               "Steps : Set the number of steps in the phrase.");
    row.rate =
        makeTextSlider("Rate", bound(KeyParams::Rate, Params::Rate), "Rate : Set the rate of the phrase player.");
    row.swing = makeTextSlider("Swing", bound(KeyParams::Swing, Params::Swing),
                               "Swing : Add swing to each step of the phrase player.");
    row.swingType = makeSwingTypeCombo(bound(KeyParams::SwingType, Params::SwingType),
                                       "Swing Style: Sets the swing style for this lane.");
    // Touching the timing of an unlinked lane marks it as the one to return to. The lock is read
    // when the drag starts and not captured, and a linked lane does not count because its controls
    // show the phrase's values.
    const auto remember = [this, lane]
    {
        const auto& id = m_processor.getParamSet(m_phrase).getKeyParam(KeyParams::GlobalLock, lane)->id;
        if (m_parameters.getRawValue(id) <= 0.5f)
            m_rememberedLane = lane;
    };
    for (auto* slider : {row.steps.get(), row.rate.get(), row.swing.get()})
        slider->onDragStart = remember;
    row.swingType->onChange = remember;
}

void EditPhraseSection::copyPhraseTimingToLane(int lane)
{
    auto& set = m_processor.getParamSet(m_phrase);
    // Copies raw values pair by pair, one gesture per parameter, so the host sees four separate
    // edits. The lock itself is not changed here.
    for (const auto& [key, phrase] :
         {std::pair{KeyParams::Steps, Params::Steps}, std::pair{KeyParams::Swing, Params::Swing},
          std::pair{KeyParams::SwingType, Params::SwingType}, std::pair{KeyParams::Rate, Params::Rate}})
        setAsGesture(m_parameters, set.getKeyParam(key, lane)->id, m_parameters.getRawValue(set.getParam(phrase).id));
}

bool EditPhraseSection::wasPressedByUser(const juce::Component& button) const
{
    // The framework clicks a bound button when its parameter moves (automation, a restore): only
    // the pointer's own click copies the phrase's timing over the lane's.
    return m_userPressed.getComponent() == &button;
}

// ---- the fullscreen view, tabs and Bin

void EditPhraseSection::clickFullscreenButton()
{
    // triggerClick posts a message, so the view has not changed yet when this returns.
    m_fullscreenButton.triggerClick();
}

void EditPhraseSection::setFullscreen(bool fullscreen)
{
    if (fullscreen == m_fullscreen)
        return;
    // The flag is set before the rebuild because the control creation, visibility and layout code
    // read it to choose between one lane and rows.
    m_fullscreen = fullscreen;
    if (fullscreen)
        m_rememberedLane = m_lane;
    initParamAttachedControls();
    if (onFullscreenChanged)
        onFullscreenChanged(fullscreen);
    if (fullscreen)
    {
        // The rows are repainted on a timer so that the playheads they show keep moving while
        // nothing else changes.
        startTimer(k_rowRepaintMs);
    }
    else
    {
        stopTimer();
        // The normal view was just rebuilt for the old lane; the lane last worked on in the rows
        // is selected now. Since entering seeds m_rememberedLane with m_lane, leaving without
        // touching a row keeps the lane.
        if (m_rememberedLane != m_lane)
            setSelectedLane(m_rememberedLane);
    }
}

void EditPhraseSection::timerCallback()
{
    for (auto& row : m_rows)
        if (row.display != nullptr)
            row.display->repaint();
}

void EditPhraseSection::setTab(bool sequencer)
{
    if (sequencer == m_sequencerTab)
        return;
    // The tab has to be switched before the rebuild, which reads it to decide which controls to
    // create.
    m_sequencerTab = sequencer;
    m_sequencerLabel.setColour(juce::Label::textColourId, sequencer ? Palette::MID_GREY : Palette::GREY_CD);
    m_modulationLabel.setColour(juce::Label::textColourId, sequencer ? Palette::GREY_CD : Palette::MID_GREY);
    initParamAttachedControls();
    m_fullscreenButton.setVisible(sequencer);
}

void EditPhraseSection::onBinClicked()
{
    // Three scopes: the current curve in the modulation tab, the selected lane in the normal view,
    // and the lanes of the whole pattern in fullscreen. Parameters such as the phrase's steps and
    // rate are not reset here; clearPattern does that.
    if (!m_sequencerTab)
    {
        m_handler.resetLfoLane(m_phrase, getModulationTargetId(m_targetIndex));
        return;
    }
    if (!m_fullscreen)
    {
        m_stepDisplay.clearLane();
        return;
    }
    for (auto& row : m_rows)
        if (row.display != nullptr)
            row.display->clearLane();
}

void EditPhraseSection::showPatternMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    menu.addItem(1, "Clear Pattern");
    // Below the combo: opened at the pointer it covered the mode tabs' names beside it.
    auto options = juce::PopupMenu::Options().withTargetComponent(&m_patternCombo);
    // With the canvas as parent the menu is drawn inside the editor and not as a desktop window of
    // its own.
    if (auto* canvas = Style::findEditorCanvas(*this))
        options = options.withParentComponent(canvas);
    // The choice holds on to the phrase it was opened on.
    menu.showMenuAsync(options,
                       [&processor = m_processor, phrase = m_phrase](int chosen)
                       {
                           // A dismissed menu reports 0 and changes nothing. The callback captures
                           // the processor and the phrase number but not the section, so it does
                           // not depend on the section still existing when the answer arrives.
                           if (chosen == 1)
                               clearPattern(processor, phrase);
                       });
}

void EditPhraseSection::clearPattern(Plugin::PluginAudioProcessor& processor, int phrase)
{
    // Step data and parameters are stored apart, so both need a reset. The parameters go back one
    // by one as gestures, which lets the host follow them.
    processor.getSequencerStateHandler().resetPhrase(phrase);
    auto& parameters = processor.getParameterManager();
    for (auto* param : processor.getParamSet(phrase).getAllParams())
        resetAsGesture(parameters, param->id);
}

// ---- randomising a lane

void EditPhraseSection::setRandomSeed(juce::int64 seed)
{
    // A fixed seed makes the following randomise calls repeatable for the same mode and the same
    // steps.
    m_random.setSeed(seed);
}

void EditPhraseSection::randomiseLane(int lane)
{
    using Core::Sequencer::getStepValueRange;
    constexpr int numSteps = SequencerDisplayComponent::k_maxSteps;
    if (m_editMode == 0)
    {
        // The first pass places note starts with a chance of 40 percent per step and clears old
        // holds, so that the second pass extends these new notes and no leftovers.
        for (int step = 0; step < numSteps; ++step)
        {
            auto record = m_handler.getStep(m_phrase, lane, step);
            record.enabled = m_random.nextFloat() < 0.4f;
            record.held = false;
            m_handler.setStep(m_phrase, lane, step, record);
        }
        for (int step = 1; step < numSteps; ++step)
        {
            // The previous step is read back after it may have been changed, so holds can chain.
            // With step 0 on and draws of 0.3 and 0.1 for steps 1 and 2, both become held and the
            // note lasts three steps. A start already placed on such a step is absorbed.
            const auto previous = m_handler.getStep(m_phrase, lane, step - 1);
            if (m_random.nextFloat() < 0.4f && (previous.enabled || previous.held))
            {
                // The whole record is copied, so the held step carries the same values as the step
                // it extends; only the two flags differ from a note start.
                auto grown = previous;
                grown.enabled = false;
                grown.held = true;
                m_handler.setStep(m_phrase, lane, step, grown);
            }
        }
        return;
    }

    const int property = propertyOfMode(m_editMode);
    const auto& range = getStepValueRange(property);
    // Turns uniform numbers from 0 up to 1 into a value with a spread suited to the property.
    // Captures by reference let it use the generator and the range, and it is called once per
    // note.
    const auto draw = [&]() -> float
    {
        const float r = m_random.nextFloat();
        switch (property)
        {
            case 2:
                // The square root leans towards high values: a draw of 0.25 becomes 0.5 and 0.49
                // becomes 0.7.
                return std::sqrt(r);
            case 3:
                return r;
            case 4:
                // Rounds to the nearest multiple of 100, so a mapped value of 349 is stored as
                // 300.
                return std::round(range.convertFrom0to1(r) / 100.0f) * 100.0f;
            case SequencerDisplayComponent::k_performProperty:
            {
                // The second number is drawn even if the first one yields 0. In 40 percent of
                // cases the result is a whole number from 0 to 21: with r2 at 0.5, 11 minus 1 is
                // 10, and adding 1 gives 11.
                const float r2 = m_random.nextFloat();
                return r < 0.4f ? std::floor(r2 * 22.0f - 1.0f) + 1.0f : 0.0f;
            }
            default:
                // Squaring leans towards the start of the range: a draw of 0.5 enters the mapping
                // as 0.25.
                return range.convertFrom0to1(r * r);
        }
    };
    float value = 0.0f;
    bool inNote = false;
    for (int step = 0; step < numSteps; ++step)
    {
        const auto record = m_handler.getStep(m_phrase, lane, step);
        // A value is drawn where a note starts and reused for the held steps after it. On, held,
        // off, on gives a, a, untouched, b. Held steps with no start before them in the lane are
        // left alone too.
        if (record.enabled && !record.held)
        {
            value = draw();
            inNote = true;
        }
        else if (!record.held)
        {
            inNote = false;
        }
        if (!inNote)
            continue;
        if (property == SequencerDisplayComponent::k_performProperty)
            m_handler.setStepInt(m_phrase, lane, property, step, static_cast<int>(value));
        else
            m_handler.setStepFloat(m_phrase, lane, property, step, value);
    }
}

// ---- mouse

void EditPhraseSection::rememberRowOf(const juce::Component* component)
{
    for (int lane = 0; lane < k_numLanes; ++lane)
    {
        const auto& row = m_rows[static_cast<std::size_t>(lane)];
        // The null test is needed because rows that are not built hold null pointers. A null
        // component would equal those in row after row and leave the last lane remembered.
        if (component != nullptr &&
            (component == row.display.get() || component == row.laneButton.get() || component == row.solo.get() ||
             component == row.mute.get() || component == row.globalLock.get()))
            m_rememberedLane = lane;
    }
}

void EditPhraseSection::mouseDown(const juce::MouseEvent& e)
{
    auto* source = e.eventComponent;
    // A press ends any typing in the section (a lane name); a button that took the focus with
    // this very press keeps it, or it would forget the press before its release.
    if (source == nullptr || !source->hasKeyboardFocus(true))
        giveAwayKeyboardFocus();
    if (source == &m_sequencerLabel || source == &m_modulationLabel)
    {
        setTab(source == &m_sequencerLabel);
        return;
    }
    if (source != nullptr && (source == &m_patternCombo || m_patternCombo.isParentOf(source)))
    {
        // Only a popup click needs work here; an ordinary press is left to the combo itself.
        if (e.mods.isPopupMenu())
            showPatternMenu();
        return;
    }
    if (m_fullscreen)
        rememberRowOf(source);
    // Remembers which bound icon button the pointer is holding. A listener is called after the
    // button's own handler, so on release the button's click still finds this set before mouseUp
    // clears it.
    if (dynamic_cast<VelmoIconButton2*>(source) != nullptr)
        m_userPressed = source;
    // Starts a possible drag across solo or mute buttons. Clearing the last toggled button and
    // position keeps the previous drag from influencing this one.
    if (auto* squared = dynamic_cast<VelmoSquaredButton*>(source))
    {
        m_pressedButton = squared;
        m_lastToggled = nullptr;
        m_lastDrag.reset();
    }
}

void EditPhraseSection::mouseDrag(const juce::MouseEvent& e)
{
    // Events of a drag keep going to the button where it began, so this comparison picks out drags
    // begun on a solo or mute button. Other movement just repaints, which keeps the value bubbles
    // current.
    if (m_pressedButton != nullptr && e.eventComponent == m_pressedButton.getComponent())
        dragToggle(e);
    else
        repaint();
}

// Flips the buttons the pointer passes over. Fast movement leaves gaps between events, so the
// method calls itself for points in between, with m_dragReentered set so those calls neither
// interpolate again nor overwrite the stored event.
void EditPhraseSection::dragToggle(const juce::MouseEvent& e)
{
    if (!m_dragReentered && m_lastDrag.has_value())
    {
        const auto previous = m_lastDrag->position;
        // Half the vertical distance gives roughly one point per two pixels. A jump of 40 gives k
        // = 20 and 19 points, the last at fraction 19/19, the new position itself; a move of 3
        // gives k = 1 and needs none.
        const int k = static_cast<int>(std::abs(e.position.y - previous.y) * 0.5f);
        if (k > 1)
        {
            m_dragReentered = true;
            for (int i = 1; i < k; ++i)
                dragToggle(e.withNewPosition(previous + (e.position - previous) *
                                                            (static_cast<float>(i) / static_cast<float>(k - 1))));
            m_dragReentered = false;
        }
    }
    if (!m_dragReentered)
    {
        // The stored event is destroyed and constructed anew because a MouseEvent has constant
        // members and cannot be assigned.
        m_lastDrag.reset();
        m_lastDrag.emplace(e);
    }
    // The position is relative to the button where the drag began, so it is converted to the
    // section's coordinates before looking for the button under it.
    const auto here = getLocalPoint(e.eventComponent, e.position).roundToInt();
    auto* under = dynamic_cast<VelmoSquaredButton*>(getComponentAt(here));
    // Staying on a button does not flip it again. Crossing a gap leaves m_lastToggled as it was,
    // so returning to the same button has no effect either.
    if (under == nullptr || under == m_lastToggled.getComponent())
        return;
    // After the first flip, only buttons with the same icon take part. A drag along solo, icon 0,
    // that strays over mute, icon 1, or randomise, icon 2, leaves those alone.
    if (auto* last = dynamic_cast<VelmoSquaredButton*>(m_lastToggled.getComponent());
        last != nullptr && last->getIconType() != under->getIconType())
        return;
    m_lastToggled = under;
    rememberRowOf(under);
    // Inverts the button's own state and does not copy that of the first one, so a drag over a
    // mixed column swaps on and off. The synchronous notification passes the change on before the
    // next point is handled.
    under->setToggleState(!under->getToggleState(), juce::sendNotificationSync);
}

void EditPhraseSection::mouseUp(const juce::MouseEvent& e)
{
    if (m_pressedButton != nullptr && e.eventComponent == m_pressedButton.getComponent())
    {
        // The button's own click flips it too: pressed and released where it was, it flips once.
        if (m_lastToggled.getComponent() == m_pressedButton.getComponent())
            m_pressedButton->setToggleState(!m_pressedButton->getToggleState(), juce::sendNotificationSync);
        m_pressedButton = nullptr;
        m_lastToggled = nullptr;
        m_lastDrag.reset();
    }
    // Cleared at the end of the press, so a later click caused by a parameter change is not
    // mistaken for one by the pointer.
    m_userPressed = nullptr;
    repaint();
}

void EditPhraseSection::mouseMove(const juce::MouseEvent&)
{
    // The value bubbles are painted by the section and not by the displays, so movement over a
    // display has to repaint the section.
    repaint();
}

void EditPhraseSection::mouseEnter(const juce::MouseEvent& e)
{
    // Dims a tab under the pointer; mouseExit restores it. The test is needed because other
    // components report their events here too.
    if (e.eventComponent == &m_sequencerLabel || e.eventComponent == &m_modulationLabel)
        e.eventComponent->setAlpha(0.5f);
}

void EditPhraseSection::mouseExit(const juce::MouseEvent& e)
{
    if (e.eventComponent == &m_sequencerLabel || e.eventComponent == &m_modulationLabel)
        e.eventComponent->setAlpha(1.0f);
}

// ---- the controls as the tests and the edit page see them

VelmoThreeStateButton* EditPhraseSection::getModeButton(int mode) const
{
    // The result is null for an index out of range and also while the other tab is showing, since
    // its buttons do not exist then.
    return mode >= 0 && mode < k_numModes ? m_modeButtons[static_cast<std::size_t>(mode)].get() : nullptr;
}

VelmoThreeStateButton* EditPhraseSection::getTargetButton(int target) const
{
    return target >= 0 && target < k_numTargets ? m_targetButtons[static_cast<std::size_t>(target)].get() : nullptr;
}

std::array<juce::Component*, 4> EditPhraseSection::getPhraseTimingControls() const
{
    return {m_steps.get(), m_rate.get(), m_swing.get(), m_swingType.get()};
}

std::array<juce::Component*, 4> EditPhraseSection::getLaneTimingControls() const
{
    // The entries are null in fullscreen and in the modulation tab, so callers check each before
    // using it.
    return {m_laneSteps.get(), m_laneRate.get(), m_laneSwing.get(), m_laneSwingType.get()};
}

std::array<juce::Component*, 4> EditPhraseSection::getModulationTimingControls() const
{
    return {m_modSteps.get(), m_modRate.get(), m_modSwing.get(), m_modSwingType.get()};
}

// ---- layout and drawing

void EditPhraseSection::resized()
{
    // Positions are fixed pixel values and do not depend on the section's size. The lane and
    // preset combos share one place, which works because they are shown in different tabs.
    m_sequencerLabel.setBounds(18, 18, 118, 36);
    m_modulationLabel.setBounds(145, 18, 130, 36);
    m_patternCombo.setBounds(371, 23, 44, 27);
    m_laneCombo.setBounds(23, 65, 143, 30);
    m_presetCombo.setBounds(23, 65, 143, 30);
    layOutSharedControls();
    if (m_sequencerTab)
        layOutSequencerControls();
    else
        layOutModulationControls();
    // Comes last because the highlight is computed from the bounds just given to the active
    // button.
    updateHighlight();
}

void EditPhraseSection::layOutSharedControls()
{
    const int y0 = baseline();
    // The shift lines the phrase controls up with the columns of the fullscreen rows: steps at 24
    // + 44 = 68 and rate at 78 + 44 = 122 match the row sliders below.
    const int shift = m_fullscreen ? 44 : 0;
    const int labelY = m_fullscreen ? y0 - 28 : y0 - 31;
    setBoundsIf(m_steps.get(), 24 + shift, y0, 50, 28);
    setBoundsIf(m_rate.get(), 78 + shift, y0, 50, 28);
    setBoundsIf(m_swing.get(), 132 + shift, y0, 50, 28);
    setBoundsIf(m_swingType.get(), 186 + shift, y0, 78, 28);
    m_stepsLabel.setBounds(18 + shift, labelY, 62, 19);
    m_rateLabel.setBounds(72 + shift, labelY, 62, 19);
    m_swingLabel.setBounds(126 + shift, labelY, 62, 19);
    m_swingTypeLabel.setBounds(180 + shift, labelY, 90, 19);
    m_retriggerLabel.setBounds(679, y0 - 3, 72, 34);
    setBoundsIf(m_retrigger.get(), 756, y0 - 2, 80, 38);
    setBoundsIf(m_retriggerInterval.get(), 859, y0 + 2, 70, 28);
    setBoundsIf(m_latch.get(), 957, y0 - 2, 110, 38);
    m_fullscreenButton.setBounds(1079, y0 - 2, 110, 38);
    const int directionX = m_fullscreen ? 504 : 314;
    setBoundsIf(m_direction.get(), directionX, y0 + 7, 62, 20);
    setBoundsIf(m_pendulum.get(), directionX + 74, y0 + 3, 28, 28);
    setBoundsIf(m_loop.get(), directionX + 114, y0 + 3, 28, 28);
    // In fullscreen the bin stands in the same column as the row bins; otherwise it sits beside
    // the controls of the single lane or curve.
    if (m_fullscreen && m_sequencerTab)
        setBoundsIf(m_bin.get(), 466, y0 + 5, 20, 20);
    else
        setBoundsIf(m_bin.get(), 276, 70, 20, 20);
}

void EditPhraseSection::layOutSequencerControls()
{
    const int y0 = baseline();
    // The buttons are spaced 95 pixels apart from 423, so mode 6 starts at 993. The last one at
    // 1088 keeps that spacing and is merely 8 pixels wider.
    for (int mode = 0; mode < k_numModes; ++mode)
        setBoundsIf(m_modeButtons[static_cast<std::size_t>(mode)].get(), mode < 7 ? 423 + 95 * mode : 1088, 22,
                    mode < 7 ? 91 : 99, 28);
    if (m_fullscreen)
    {
        setBoundsIf(m_stepCounter.get(), 502, y0 - 30, 685, 24);
        for (int lane = 0; lane < k_numLanes; ++lane)
        {
            const auto& row = m_rows[static_cast<std::size_t>(lane)];
            const int y = rowTop(lane);
            setBoundsIf(row.display.get(), 502, y - 2, 685, 32);
            setBoundsIf(row.laneButton.get(), 27, y, 35, 28);
            setBoundsIf(row.steps.get(), 68, y, 50, 28);
            setBoundsIf(row.rate.get(), 122, y, 50, 28);
            setBoundsIf(row.swing.get(), 176, y, 50, 28);
            setBoundsIf(row.swingType.get(), 230, y, 78, 28);
            setBoundsIf(row.globalLock.get(), 321, y + 4, 20, 20);
            setBoundsIf(row.solo.get(), 349, y - 4, 38, 38);
            setBoundsIf(row.mute.get(), 385, y - 4, 38, 38);
            setBoundsIf(row.randomise.get(), 421, y - 4, 38, 38);
            setBoundsIf(row.bin.get(), 466, y + 2, 20, 20);
        }
        return;
    }
    m_stepDisplay.setBounds(308, 66, 877, 92);
    setBoundsIf(m_stepCounter.get(), 308, y0 - 35, 877, 24);
    setBoundsIf(m_randomise.get(), 236, 66, 28, 28);
    setBoundsIf(m_laneSteps.get(), 24, 129, 50, 28);
    setBoundsIf(m_laneRate.get(), 78, 129, 50, 28);
    setBoundsIf(m_laneSwing.get(), 132, 129, 50, 28);
    setBoundsIf(m_laneSwingType.get(), 186, 129, 78, 28);
    setBoundsIf(m_laneLock.get(), 276, 133, 20, 20);
    setBoundsIf(m_solo.get(), 172, 66, 28, 28);
    setBoundsIf(m_mute.get(), 204, 66, 28, 28);
}

void EditPhraseSection::updateHighlight()
{
    const juce::Component* current = m_sequencerTab ? getModeButton(m_editMode) : getTargetButton(m_targetIndex);
    if (current == nullptr)
    {
        // Empty bounds tell paint to draw no highlight, as happens while the active button has not
        // been created.
        m_highlightBounds = {};
        return;
    }
    const auto b = current->getBounds();
    // The image reaches past the button on each side, more so below: a button at 423, 22 sized 91
    // by 28 gives 419, 19 sized 99 by 38.
    m_highlightBounds = {b.getX() - 4, b.getY() - 3, b.getWidth() + 8, b.getHeight() + 10};
}

void EditPhraseSection::paint(juce::Graphics& g)
{
    // paint runs before the children are drawn, so the highlight lies behind its button.
    if (!m_highlightBounds.isEmpty())
        g.drawImage(m_highlight, m_highlightBounds.toFloat(), juce::RectanglePlacement::stretchToFit);
    const int y0 = baseline();
    g.setColour(Palette::PALE_GREY);
    g.fillRect(945, y0 + 1, 1, 28);
    g.drawImage(m_retriggerIcon, juce::Rectangle<float>(836.0f, static_cast<float>(y0 + 4), 20.0f, 20.0f),
                juce::RectanglePlacement::centred);
}

// Runs after the children have been drawn, which puts the value bubbles on top of neighbouring
// controls and rows.
void EditPhraseSection::paintOverChildren(juce::Graphics& g)
{
    if (m_stepDisplay.isVisible())
        m_stepDisplay.drawValueBubble(g);
    for (auto& row : m_rows)
        if (row.display != nullptr)
            row.display->drawValueBubble(g);
}
} // namespace Velmo::UI::Layout
