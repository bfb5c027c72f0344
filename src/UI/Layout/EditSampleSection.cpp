// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Layout/EditSampleSection.h"

#include "Parameters/SampleSettingsCopy.h"
#include "Plugin/Processor/PluginProcessor.h"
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
using Param = SampleParamSet::Parameter;

// Builds and runs the controls that edit one key's sample parameters. The edited key lives in the
// state tree: a selection writes it there, and the tree notice then updates the member copy and
// rebuilds every parameter control and the waveform display on the new key's parameter set.
// Notices that arrive on other threads, and every finished sample assignment, become bits posted
// to the hand-off, which later replays them on the message thread. The control list pairs each
// widget with its parameter and drives tooltips, mouse listening and the right-click menus, so it
// must be refilled whenever the widgets are replaced.
const juce::Identifier EditSampleSection::k_updateAllEditPanel{"update_all_edit_panel"};

namespace
{
const juce::Identifier k_editedKeyProperty{"edit_ui_note_selected_val"};
const juce::Identifier k_midiSelectProperty{"selected_notes_from_midi"};
// Raw value of the Playback parameter at which Loop is hidden; the modes count from 0, so
// One-shot, the fourth, is 3.
constexpr int k_oneShot = 3;
// A completed assignment is handed over as the flag of its key, above the other flags.
constexpr unsigned k_firstKeyFlag = 4;

struct Caption
{
    const char* text;
    int x, y, w, h;
};

// Matched by index with m_captions, so the two arrays must keep the same length. BPM Warp has to
// stay last, because the constructor centres the last caption only.
constexpr std::array<Caption, 7> k_captionLayout{{
    {"Playback", 18, 89, 76, 33},
    {"Speed", 18, 136, 57, 33},
    {"Choke", 18, 182, 55, 33},
    {"Snap", 303, 182, 49, 33},
    {"Grid", 633, 182, 42, 33},
    {"Fade", 770, 182, 48, 33},
    {"BPM Warp", 926, 177, 62, 47},
}};

// Returns string literals, so the pointer stays valid for as long as the program runs. A parameter
// without a case of its own gets an empty text.
const char* helpOf(Param index)
{
    switch (index)
    {
        case SampleParamSet::Playback:
            return "Playback Select : Set the sample to playback mode to Hold, Latch, Relative or One-shot.\n\nHold - "
                   "Play the sample whilst the note is held down.\nLatch - Press the note once to play the entire "
                   "sample.\nRelative - The sample starts from the position of the last sample that started "
                   "playing.\nOne-shot - Trigger the note once to play the entire sample once. Loop is disabled in "
                   "One-shot mode.";
        case SampleParamSet::Speed:
            return "Speed Select : Select the speed to play back the sample at.\n\nNormal - Play the sample at normal "
                   "speed.\nDouble - Play the sample at double time.\nHalf - Play the sample at half time.";
        case SampleParamSet::Direction:
            return "Playback Direction : Start playing the sample either forwards or backwards.";
        case SampleParamSet::Pendulum:
            return "Pendulum : Play the sample forwards then backwards.";
        case SampleParamSet::DirectionLoop:
            return "Loop : Loop the sample continously.";
        case SampleParamSet::Choke:
            return "Choke Groups\t: Select a choke group to assign this sample to.\n\nAssign this sample to this choke "
                   "group. Any samples assigned to the same choke group will stop each other's playback.";
        case SampleParamSet::Snap:
            return "Snap :  Grid - Snap the sample playheads to the grid.\nTransient - Snap the sample playheads to "
                   "the "
                   "transients within the sample.\nOff - Turn snap off so the playheads can be adjusted freely.";
        case SampleParamSet::Grid:
            return "Grid Time : Adjust the time divisions on the grid.";
        case SampleParamSet::Fade:
            return "Fade Time : Adjust the crossover fade time of the sample.";
        case SampleParamSet::Attack:
            return "Attack : Increase or decrease the attack time of the sample in ms.";
        case SampleParamSet::Release:
            return "Release : Increase or decrease the release time of the sample in ms.";
        case SampleParamSet::Pan:
            return "Pan : Pan the sample to the left or right in the stereo field.";
        case SampleParamSet::Volume:
            return "Volume : Adjust the overall volume of the sample in dB.";
        case SampleParamSet::Warp:
            return "BPM Warp : Warp the length of the sample as the BPM changes to keep it synced with your BPM. When "
                   "BPM Warp is off, the playback speed of the sample changes as the pitch changes.";
        case SampleParamSet::Pitch:
            return "Pitch : Shift the pitch of the sample up or down in semitones.";
        case SampleParamSet::Fine:
            return "Fine : Shift the pitch of the sample up or down in cents.";
        case SampleParamSet::Formant:
            return "Formant : Change the formant of the sample.";
        default:
            return "";
    }
}

// Whether the section hears the control's children too.
bool listensToNested(Param index)
{
    switch (index)
    {
        case SampleParamSet::Attack:
        case SampleParamSet::Release:
        case SampleParamSet::Pan:
        case SampleParamSet::Volume:
        case SampleParamSet::Warp:
        case SampleParamSet::Pitch:
        case SampleParamSet::Fine:
        case SampleParamSet::Formant:
            return false;
        // Combos, icon buttons and text sliders land here. Their nested parts are heard as well,
        // but mouseDown() still opens a menu only when the component clicked is itself in
        // m_controls.
        default:
            return true;
    }
}

void placeIfPresent(juce::Component* c, int x, int y, int w, int h)
{
    if (c != nullptr)
        c->setBounds(x, y, w, h);
}
} // namespace

// The order matters: the selector and the chooser plates are set up first, then the parameter
// controls are built on the key just read, and only then does the section start to hear about
// sample assignments.
EditSampleSection::EditSampleSection(Plugin::PluginAudioProcessor& processor)
    : m_processor(processor),
      m_parameters(processor.getParameterManager()),
      m_state(processor.getState()),
      m_handOff([this](unsigned posted) { handOff(posted); })
{
    // Registered before the key is first read, so a change made from another thread during
    // construction is posted and read again later.
    m_state.addListener(this);

    m_title.setFont(Style::getFont(Style::Face::NexaHeavy, 16.0f, 0.0f));
    m_title.setJustificationType(juce::Justification::centredLeft);
    m_title.setColour(juce::Label::textColourId, Palette::MID_GREY);
    addAndMakeVisible(m_title);
    for (std::size_t i = 0; i < m_captions.size(); ++i)
    {
        auto& caption = m_captions[i];
        caption.setText(k_captionLayout[i].text, juce::dontSendNotification);
        caption.setFont(Style::getFont(Style::Face::NexaRegular, 14.0f));
        // True only for index 6, the BPM Warp caption; the other six keep the label's default
        // justification.
        if (i + 1 == m_captions.size())
            caption.setJustificationType(juce::Justification::centred);
        addAndMakeVisible(caption);
    }

    // Item ids start at 1 because a juce::ComboBox keeps 0 for "nothing selected". The item index
    // equals the key, so "Sample 1" has id 1 and index 0.
    for (int key = 0; key < k_numKeys; ++key)
        m_keySelector.addItem("Sample " + juce::String(key + 1), key + 1);
    m_editedKey = readEditedKey();
    m_keySelector.setSelectedItemIndex(m_editedKey, juce::dontSendNotification);
    m_keySelector.onChange = [this] { onKeySelected(); };
    m_keySelector.setTooltip("Sample Select : Select the sample to edit in the sample editor.");
    addAndMakeVisible(m_keySelector);

    const auto chooserBackground = Style::Artwork::getImage("chooser_background_png");
    // The plates are added before the combos are built, so they lie behind them, and they let
    // clicks through. They are not tied to a parameter and survive every rebuild.
    for (auto* background : {&m_playbackBackground, &m_speedBackground})
    {
        background->setImage(chooserBackground, juce::RectanglePlacement::stretchToFit);
        background->setInterceptsMouseClicks(false, false);
        addAndMakeVisible(*background);
    }

    m_midiSelect.setToggleState(readMidiSelect(), juce::dontSendNotification);
    m_midiSelect.onClick = [this]
    {
        // The new value is derived from the state, not from the button, and the button is then set
        // to match. The tree handler ignores this property, so nothing else would update the
        // toggle here.
        const bool select = !readMidiSelect();
        m_state.setProperty(k_midiSelectProperty, select, nullptr);
        m_midiSelect.setToggleState(select, juce::dontSendNotification);
    };
    m_midiSelect.setTooltip(
        "Select via MIDI Input : Use MIDI input to select the sample to edit in the sample editor.");
    addAndMakeVisible(m_midiSelect);

    initParamAttachedControls();
    m_processor.getBankStateHandler().addListener(this);
}

// Both listeners go first, so no notice can start a rebuild while the controls are being taken
// down. The display is reset separately because retireControls() leaves it alone.
EditSampleSection::~EditSampleSection()
{
    m_processor.getBankStateHandler().removeListener(this);
    m_state.removeListener(this);
    retireControls();
    m_display.reset();
}

// ---- the edited key

int EditSampleSection::readEditedKey() const
{
    // The last argument is the highest key index, 13.
    return readSelection(m_state, k_editedKeyProperty, k_numKeys - 1);
}

bool EditSampleSection::readMidiSelect() const
{
    return static_cast<bool>(m_state.getProperty(k_midiSelectProperty, false));
}

// Writes the choice to the state and leaves the rest to the tree listener. On the message thread
// the notice arrives inside setProperty(), so the controls are already rebuilt when
// applyLoopRule() runs. Choosing the key already stored changes no property and rebuilds nothing.
void EditSampleSection::onKeySelected()
{
    const int key = m_keySelector.getSelectedItemIndex();
    // The index is -1 when the combo has no selected item.
    if (key < 0)
        return;
    m_state.setProperty(k_editedKeyProperty, key, nullptr);
    applyLoopRule();
}

void EditSampleSection::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    // k_updateAllEditPanel passes for any tree; otherwise only the edited key of the state itself
    // counts. Changes to child trees or other properties end here.
    if (property != k_updateAllEditPanel && (tree != m_state || property != k_editedKeyProperty))
        return;
    if (!MessageThreadHandOff::onMessageThread())
    {
        // Components may be touched only on the message thread. Just the fact of a change is
        // posted; the key is read when the hand-off runs, so several quick changes end at the
        // latest value.
        m_handOff.post(k_keyChanged);
        return;
    }
    const int key = readEditedKey();
    // An unchanged key keeps its controls, so a drag in progress is not cut off by a notice that
    // changes nothing.
    if (key == m_editedKey)
        return;
    m_editedKey = key;
    // Silent, or the selector's onChange would write the key back to the state.
    m_keySelector.setSelectedItemIndex(key, juce::dontSendNotification);
    initParamAttachedControls();
}

// Runs when m_state is made to refer to another tree. Such a switch sends no notice per property,
// so both the key and the MIDI toggle are read again here.
void EditSampleSection::valueTreeRedirected(juce::ValueTree&)
{
    if (!MessageThreadHandOff::onMessageThread())
    {
        m_handOff.post(k_keyChanged);
        return;
    }
    // The marker property gets past the filter in the handler, which then compares the key in the
    // new tree with the current one.
    valueTreePropertyChanged(m_state, k_updateAllEditPanel);
    m_midiSelect.setToggleState(readMidiSelect(), juce::dontSendNotification);
}

void EditSampleSection::sampleBindingAssignCompleted(int keyIndex, int, int)
{
    // Always handed over: the assignment may complete inside a handler of the display it rebuilds.
    if (keyIndex >= 0 && keyIndex < k_numKeys)
        m_handOff.post(1u << (k_firstKeyFlag + static_cast<unsigned>(keyIndex)));
}

// Runs the posted flags on the message thread. The key change comes first, so the assignment test
// below uses the key that is edited afterwards. With key 2 newly selected and assigned, posted is
// 1 + 64 = 65: the first step rebuilds for key 2, and the second sees bit 6 but finds the counter
// moved and does not rebuild again.
void EditSampleSection::handOff(unsigned posted)
{
    const int before = m_numRebuilds;
    if ((posted & k_keyChanged) != 0)
        valueTreeRedirected(m_state);
    // An assignment to another key needs nothing now; its controls and display are built when that
    // key is selected.
    const bool assigned = (posted & (1u << (k_firstKeyFlag + static_cast<unsigned>(m_editedKey)))) != 0;
    if (assigned && m_numRebuilds == before)
        initParamAttachedControls();
}

// ---- building the controls

void EditSampleSection::retireControls()
{
    // Must come before the resets below: m_controls holds plain pointers to widgets owned by the
    // unique_ptr members, and they would dangle once those are reset.
    for (const auto& [control, index] : m_controls)
        control->removeMouseListener(this);
    m_controls.clear();
    // The follower's callback works on m_loop, so it goes before the button does.
    m_playbackFollower.reset();
    // A knob or field taken away under the pointer ends its drag's gesture.
    for (auto* knob : {&m_attack, &m_release, &m_pan, &m_volume, &m_pitch, &m_fine, &m_formant})
        retireSlider(m_parameters, *knob);
    for (auto* field : {&m_grid, &m_fade})
        retireSlider(m_parameters, *field);
    m_playback.reset();
    m_speed.reset();
    m_direction.reset();
    m_pendulum.reset();
    m_loop.reset();
    m_choke.reset();
    m_snap.reset();
    m_warp.reset();
}

// Replaces all controls and the display with new ones bound to m_editedKey, which must already be
// up to date. The steps depend on each other: retire the old widgets, create the new ones, list
// them, show and place them, then attach the listeners and apply the loop rule. Message thread
// only.
void EditSampleSection::initParamAttachedControls()
{
    // handOff() compares this counter to tell whether a rebuild has already happened.
    ++m_numRebuilds;
    retireControls();
    const int k = m_editedKey;
    auto& set = m_processor.getSampleParamSet(k);
    auto* manager = &m_parameters;
    // Hands out addresses inside the processor's parameter set, not copies, so the set must
    // outlive the widgets built on it.
    const auto param = [&set](Param index) { return &set.getParam(index); };
    const auto knob = [&](const char* name, Param index)
    { return std::make_unique<VelmoRotarySlider2>(name, param(index), m_parameters, false); };

    m_playback = std::make_unique<VelmoPlaybackCombo>("Playback", param(SampleParamSet::Playback), manager);
    m_speed = std::make_unique<VelmoPlaybackCombo>("Speed", param(SampleParamSet::Speed), manager);
    m_speed->setColour(juce::ComboBox::backgroundColourId, Palette::WHITE);
    m_direction = std::make_unique<VelmoVerticalCombo>("Direction", param(SampleParamSet::Direction), manager);
    m_direction->onChange = [this]
    {
        // On the first build the display does not exist yet when this handler is installed; on
        // later builds m_display is still the old one until it is replaced below.
        if (m_display != nullptr)
            m_display->repaint();
    };
    m_pendulum = std::make_unique<VelmoIconButton2>(14, param(SampleParamSet::Pendulum), manager, true);
    m_loop = std::make_unique<VelmoIconButton2>(10, param(SampleParamSet::DirectionLoop), manager, true);
    m_choke = std::make_unique<VelmoHorizontalCombo>("Choke", param(SampleParamSet::Choke), manager, 0);
    m_snap = std::make_unique<VelmoHorizontalCombo>("Snap", param(SampleParamSet::Snap), manager, 1);
    m_grid = std::make_unique<VelmoTextSlider2>("Grid", param(SampleParamSet::Grid), manager);
    m_fade = std::make_unique<VelmoTextSlider2>("Fade", param(SampleParamSet::Fade), manager);
    m_attack = knob("Attack", SampleParamSet::Attack);
    m_release = knob("Release", SampleParamSet::Release);
    m_pan = knob("Pan", SampleParamSet::Pan);
    m_volume = knob("Volume", SampleParamSet::Volume);
    m_warp = std::make_unique<VelmoTwoStateSwitch>("BPM Warp", param(SampleParamSet::Warp), manager);
    m_pitch = knob("Pitch", SampleParamSet::Pitch);
    m_fine = knob("Fine", SampleParamSet::Fine);
    m_formant = knob("Formant", SampleParamSet::Formant);

    // The old display goes only now, so that the worker they share stays up between them.
    m_display = std::make_unique<SampleDisplayComponent>(m_processor, &set, k + 1);
    addAndMakeVisible(*m_display);

    // A new control has to be listed here, or it gets no tooltip, is not added to the section,
    // opens no menu and is not found by getControl().
    m_controls = {{m_playback.get(), SampleParamSet::Playback},   {m_speed.get(), SampleParamSet::Speed},
                  {m_direction.get(), SampleParamSet::Direction}, {m_pendulum.get(), SampleParamSet::Pendulum},
                  {m_loop.get(), SampleParamSet::DirectionLoop},  {m_choke.get(), SampleParamSet::Choke},
                  {m_snap.get(), SampleParamSet::Snap},           {m_grid.get(), SampleParamSet::Grid},
                  {m_fade.get(), SampleParamSet::Fade},           {m_attack.get(), SampleParamSet::Attack},
                  {m_release.get(), SampleParamSet::Release},     {m_pan.get(), SampleParamSet::Pan},
                  {m_volume.get(), SampleParamSet::Volume},       {m_warp.get(), SampleParamSet::Warp},
                  {m_pitch.get(), SampleParamSet::Pitch},         {m_fine.get(), SampleParamSet::Fine},
                  {m_formant.get(), SampleParamSet::Formant}};
    for (const auto& [control, index] : m_controls)
    {
        // Widgets that are not tooltip clients are skipped without a tooltip.
        if (auto* client = dynamic_cast<juce::SettableTooltipClient*>(control))
            client->setTooltip(helpOf(index));
        // Added after the display, so the controls lie above it wherever they overlap. This also
        // makes Loop visible, whatever the playback mode.
        addAndMakeVisible(*control);
    }
    m_speed->setColour(juce::ComboBox::backgroundColourId, Palette::WHITE);
    // In the constructor the section has no size yet and the parent's later setBounds() does the
    // layout. On a rebuild the size stays the same, so no resize would come and the new widgets
    // would keep empty bounds.
    if (!getLocalBounds().isEmpty())
        resized();
    for (const auto& [control, index] : m_controls)
        control->addMouseListener(this, listensToNested(index));

    // Bound to the edited key's own Playback parameter, which is why it is renewed with every
    // rebuild. The callback ignores the value it is given, since applyLoopRule() reads the
    // parameter itself.
    m_playbackFollower = std::make_unique<ParameterManagerAttachment>(
        m_parameters, set.getParam(SampleParamSet::Playback).id, [this](float) { applyLoopRule(); });
    // Needed even if the mode never changes, as the loop above has just shown the Loop button.
    applyLoopRule();
}

// Hides or shows the Loop button only; the loop parameter keeps its value. A raw mode of 2.0 shows
// the button and 3.0 hides it.
void EditSampleSection::applyLoopRule()
{
    // There is no button between retiring the old controls and creating the new ones.
    if (m_loop == nullptr)
        return;
    const auto& id = m_processor.getSampleParamSet(m_editedKey).getParam(SampleParamSet::Playback).id;
    m_loop->setVisible(static_cast<int>(m_parameters.getRawValue(id)) != k_oneShot);
}

juce::Component* EditSampleSection::getControl(Param index) const
{
    for (const auto& [control, controlIndex] : m_controls)
        if (controlIndex == index)
            return control;
    return nullptr;
}

// The index must name a parameter shown as a rotary knob: Attack, Release, Pan, Volume, Pitch,
// Fine or Formant. Warp is a switch and has its own getter.
VelmoRotarySlider2& EditSampleSection::getKnob(Param index)
{
    auto* knob = dynamic_cast<VelmoRotarySlider2*>(getControl(index));
    jassert(knob != nullptr);
    return *knob;
}

// Compares addresses only, so a child of a control does not match. NumParameters stands for "not a
// control".
SampleParamSet::Parameter EditSampleSection::indexOfControl(const juce::Component* component) const
{
    for (const auto& [control, index] : m_controls)
        if (control == component)
            return index;
    return SampleParamSet::NumParameters;
}

// ---- menus

void EditSampleSection::mouseDown(const juce::MouseEvent& e)
{
    if (!e.mods.isPopupMenu())
        return;
    const auto at = e.getScreenPosition();
    if (e.eventComponent == this)
    {
        juce::PopupMenu menu;
        menu.addItem(1, "Copy Sample Settings");
        menu.addItem(2, "Paste Sample Settings");
        showMenu(std::move(menu), at,
                 [this](int chosen)
                 {
                     if (chosen == 1)
                         copySettings();
                     else if (chosen == 2)
                         pasteSettings();
                 });
        return;
    }
    // Only the controls themselves: a nested part of another kind opens nothing.
    const auto index = indexOfControl(e.eventComponent);
    if (index == SampleParamSet::NumParameters)
        return;
    juce::PopupMenu menu;
    menu.addItem(1, copyToAllText(index));
    // The callback keeps the parameter index and not the control, because the control may be
    // replaced while the menu is open.
    showMenu(std::move(menu), at,
             [this, index](int chosen)
             {
                 if (chosen == 1)
                     copyToAllKeys(index);
             });
}

// Returns at once; onChosen runs later, on the message thread, with the id of the chosen item.
void EditSampleSection::showMenu(juce::PopupMenu menu, juce::Point<int> screenPosition,
                                 std::function<void(int chosen)> onChosen)
{
    menu.setLookAndFeel(&getLookAndFeel());
    auto options = juce::PopupMenu::Options().withTargetScreenArea({screenPosition.x, screenPosition.y, 1, 1});
    // Inside the canvas the menu is a child component rather than a desktop window of its own.
    if (auto* canvas = Style::findEditorCanvas(*this))
        options = options.withParentComponent(canvas);
    menu.showMenuAsync(options,
                       [section = SafePointer<EditSampleSection>(this), onChosen = std::move(onChosen)](int chosen)
                       {
                           // The section may be deleted while the menu is open, and the callbacks
                           // capture it as a plain pointer, so the SafePointer is checked first. A
                           // result of 0 means the menu was dismissed.
                           if (section != nullptr && chosen != 0)
                               onChosen(chosen);
                       });
}

juce::String EditSampleSection::copyToAllText(Param index) const
{
    auto name = m_processor.getSampleParamSet(m_editedKey).getParam(index).name;
    // The menu speaks of "Pitch Warp" where the parameter's name has "BPM Warp".
    if (name.contains("BPM Warp"))
        name = name.replace("BPM", "Pitch");
    // The descriptors count the keys from 0, the menu from 1.
    const juce::String key(m_editedKey);
    // The whole number is replaced, not one digit: for key 9 a final "9" becomes "10", and for key
    // 12 a final "12" becomes "13". A name that does not end in the key's number is left as it is.
    if (name.endsWith(key))
        name = name.dropLastCharacters(key.length()) + juce::String(m_editedKey + 1);
    return "Copy " + name + " To All Samples";
}

// Uses the key edited at the moment of the call as the source. The value is raw, in the
// parameter's own units, and each of the 13 other keys is set in a gesture of its own.
void EditSampleSection::copyToAllKeys(Param index)
{
    const float value = m_parameters.getRawValue(m_processor.getSampleParamSet(m_editedKey).getParam(index).id);
    for (int key = 0; key < k_numKeys; ++key)
        if (key != m_editedKey)
            m_parameters.setValueAsGesture(m_processor.getSampleParamSet(key).getParam(index).id, value);
}

// Notes only which key and sample were copied, no parameter values. Pasting therefore takes the
// source key's settings as they are at that time.
void EditSampleSection::copySettings()
{
    const auto assignment = m_processor.getBankStateHandler().getSampleForKey(m_editedKey);
    m_copiedBankId = assignment.bankId;
    m_copiedSampleId = assignment.sampleId;
    m_copiedKey = m_editedKey;
}

void EditSampleSection::pasteSettings()
{
    // All three members start at -1, so pasting before any copy does nothing. A copied key with a
    // negative sample id is refused as well.
    if (m_copiedSampleId < 0 || m_copiedKey < 0 || m_copiedKey >= k_numKeys)
        return;
    copySampleSettings(m_parameters, m_processor.getSampleParamSet(m_editedKey),
                       m_processor.getSampleParamSet(m_copiedKey));
    // The edited key is unchanged, so no tree notice would rebuild the controls and the display;
    // it is done here.
    initParamAttachedControls();
}

// ---- drawing and layout

void EditSampleSection::paint(juce::Graphics& g)
{
    g.setColour(Palette::SILVER);
    g.fillRoundedRectangle(1053.0f, 158.0f, 10.0f, 1.0f, 0.5f);
}

// Places everything at fixed coordinates meant for the k_width by k_height area; nothing scales
// with the actual size. The rightmost knobs end at 1125 + 70 = 1195, within the 1208 available.
void EditSampleSection::resized()
{
    m_title.setBounds(18, 18, 127, 36);
    m_midiSelect.setBounds(147, 22, 28, 28);
    m_keySelector.setBounds(183, 23, 57, 27);
    for (std::size_t i = 0; i < m_captions.size(); ++i)
    {
        const auto& c = k_captionLayout[i];
        m_captions[i].setBounds(c.x, c.y, c.w, c.h);
    }
    placeIfPresent(m_display.get(), 309, 23, SampleDisplayComponent::k_width, SampleDisplayComponent::k_height);
    placeIfPresent(m_playback.get(), 100, 91, 140, 28);
    placeIfPresent(m_speed.get(), 100, 138, 140, 28);
    // Derived from the same rectangle as the Playback combo above, so the two must be changed
    // together; the Speed plate below follows its combo in the same way.
    m_playbackBackground.setBounds(chooserPlateBounds({100, 91, 140, 28}));
    m_speedBackground.setBounds(chooserPlateBounds({100, 138, 140, 28}));
    placeIfPresent(m_direction.get(), 264, 23, 20, 71);
    placeIfPresent(m_pendulum.get(), 260, 95, 28, 28);
    placeIfPresent(m_loop.get(), 260, 137, 28, 28);
    placeIfPresent(m_choke.get(), 90, 174, 162, 48);
    placeIfPresent(m_snap.get(), 344, 174, 288, 48);
    placeIfPresent(m_grid.get(), 677, 184, 80, 28);
    placeIfPresent(m_fade.get(), 820, 184, 80, 28);
    placeIfPresent(m_attack.get(), 921, 38, 70, 76);
    placeIfPresent(m_release.get(), 989, 38, 70, 76);
    placeIfPresent(m_pan.get(), 1057, 38, 70, 76);
    placeIfPresent(m_volume.get(), 1125, 38, 70, 76);
    placeIfPresent(m_warp.get(), 940, 136, 32, 50);
    placeIfPresent(m_pitch.get(), 989, 136, 70, 76);
    placeIfPresent(m_fine.get(), 1057, 136, 70, 76);
    placeIfPresent(m_formant.get(), 1125, 136, 70, 76);
}
} // namespace Velmo::UI::Layout
