// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Layout/MainEditorComponent.h"

#include "Core/FileSystem.h"
#include "Core/Sampler/SampleBank.h"
#include "Core/Sampler/SampleBankManager.h"
#include "Plugin/Processor/FavoritesManager.h"
#include "Plugin/Processor/PluginProcessor.h"
#include "Plugin/Processor/PresetManager.h"
#include "UI/Layout/EditPhraseSection.h"
#include "UI/Layout/EditorPreferences.h"
#include "UI/Style/EditorCanvas.h"

#include <algorithm>
#include <vector>

namespace Velmo::UI::Layout
{
namespace
{
// Builds the canvas's controls, places them at fixed coordinates and moves the page between its
// states. resized() stores two rectangles for the keyboard, and the page handlers pick one of
// them, so a layout must come first; the constructor's setSize() sees to that. Opening the bank
// browser keeps the edit page's flag, so closing it opens the edit page again, while the effects
// button and the key chooser clear that flag. The picture comes from the OpenGL hooks, or from
// paint() while no context is attached.
const juce::Rectangle<int> k_macroPlaces[MainEditorComponent::k_numMacros] = {
    {130, 274, 106, 130}, {130, 424, 106, 130}, {988, 424, 106, 130}, {988, 274, 106, 130}};

constexpr int k_topBarHeight = 60;
constexpr int k_keyboardHeight = 90;
// At the canvas height of 800 the space below the top bar is 740, so this cap takes effect only on
// a canvas higher than 853.
constexpr int k_bankBrowserMaxHeight = 793;
// The panel reaches this far under the keyboard.
constexpr int k_effectsPanelDrop = 40;
// The white keys of the keyboard's range, notes 48 to 71: two octaves of seven.
constexpr int k_numWhiteKeys = 14;

std::uint32_t freshSeed()
{
    std::random_device device;
    return device();
}
} // namespace

// Members are built in the order of their declaration, not of this list. The preset window and
// click catcher must stay declared before the combo that takes them, the save button before the
// save screen, and the key popup before its chooser.
MainEditorComponent::MainEditorComponent(Plugin::PluginAudioProcessor& processor,
                                         std::optional<std::uint32_t> randomiseSeed)
    : m_processor(processor),
      m_topBar(processor),
      m_keyboardSection(processor),
      m_effectsPanel(processor),
      m_presetWindow(processor.getPresetManager(), processor.getFavoritesManager()),
      m_presetCombo(processor.getPresetManager(), processor.getFavoritesManager(), m_presetWindow, m_clickCatcher),
      m_saveScreen(processor, m_saveButton),
      m_keyChooserPopup(processor),
      m_keyChooser(processor, m_keyChooserPopup),
      m_outputMeter(&processor, &processor.getOutputVolumeParam(), &processor.getParameterManager()),
      m_velocitySwitch(&processor.getParameterManager(), processor.getVelocityParam().id),
      m_random(randomiseSeed.value_or(freshSeed()))
{
    setComponentID(Style::k_editorComponentId);

    auto& parameters = processor.getParameterManager();
    for (int i = 0; i < k_numMacros; ++i)
    {
        const auto index = static_cast<std::size_t>(i);
        auto& macro = processor.getMacroParam(i);
        m_macroKnobs[index] = std::make_unique<Components::VelmoIconSlider>(4 + i, macro.name);
        // The attachments are declared after the knobs, so each is gone before the slider it
        // refers to.
        m_macroAttachments[index] = std::make_unique<SliderAttachment>(parameters, macro.id, *m_macroKnobs[index]);
    }

    // The state is set piece by piece here, since setVisualiserOn() would also write the
    // preference back.
    m_visualiserOn = readVisualiserOn(processor.getPreferences());
    m_background.setVisualiserOn(m_visualiserOn);
    m_background.setShowPictureB(m_visualiserOn);
    m_background.onPictureOnly = [this] { repaint(); };

    // Children added later lie above earlier ones, so the order of these calls is the stacking
    // order, apart from those set always on top.
    for (int i = 0; i < k_numMacros; ++i)
    {
        auto& knob = *m_macroKnobs[static_cast<std::size_t>(i)];
        knob.setTooltip(Components::k_macroHelpTexts[i]);
        addAndMakeVisible(knob);
    }

    addAndMakeVisible(m_topBar);
    addChildComponent(m_effectsPanel);
    m_topBar.onEditClicked = [this](bool open) { showEditPage(open); };
    m_effectsButton.onClick = [this] { toggleEffects(); };
    m_banksButton.onClick = [this] { toggleBankBrowser(); };

    addChildComponent(m_userButton);
    m_userButton.onClick = [this] { m_keyboardSection.setUserBankMode(m_userButton.getToggleState()); };

    m_outputMeter.setTooltip("Output: Adjust global output level.");
    addAndMakeVisible(m_outputMeter);
    // Moves over the meter and its children must reach mouseMove() here, which shows and hides the
    // velocity switch.
    m_outputMeter.addMouseListener(this, true);
    m_velocitySwitch.setTooltip("Velocity: Toggles Velocity following on and off.");
    addAndMakeVisible(m_velocitySwitch);
    m_velocitySwitch.addMouseListener(this, true);

    // The edit section comes with the first opening of the edit page: every opening makes a fresh
    // one, so one made now would never show and would only slow the editor's first frame.

    addAndMakeVisible(m_keyboardSection);
    addChildComponent(m_keyChooserPopup);
    m_keyChooser.setTooltip("Select Key\t: Select the key to play the samples in.");
    m_keyChooser.onPress = [this] { keyChooserPressed(); };
    addAndMakeVisible(m_keyChooser);

    m_effectsButton.setTooltip("Effects : Click to open the panel of effects and filters.");
    addAndMakeVisible(m_effectsButton);
    m_banksButton.setTooltip(
        "Select Banks & Samples : Click to display the banks of samples you can load into the instrument.");
    addAndMakeVisible(m_banksButton);

    m_presetCombo.setTooltip("Preset Browser : Click to open the preset browser.");
    addAndMakeVisible(m_presetCombo);
    m_presetWindow.setAlwaysOnTop(true);
    addChildComponent(m_presetWindow);
    m_clickCatcher.onClose = [this] { closePresetWindows(); };
    addChildComponent(m_clickCatcher);

    m_saveButton.setTooltip("Save Preset : Click to save the current settings as a new preset.");
    m_saveButton.setAlwaysOnTop(true);
    m_saveButton.onClick = [this] { toggleSaveScreen(); };
    addAndMakeVisible(m_saveButton);

    m_infoButton.setTooltip("Tooltip On/Off : Click to turn the tooltip windows on or off.");
    // A state change is also a hover or a press. Reading the toggle state afresh makes those extra
    // calls harmless.
    m_infoButton.onStateChange = [this]
    {
        m_tooltipsOn = m_infoButton.getToggleState();
        m_tooltipWindow.setTooltipsEnabled(m_tooltipsOn);
    };
    addAndMakeVisible(m_infoButton);

    m_tooltipWindow.setMillisecondsBeforeTipAppears(250);
    m_tooltipWindow.setAlwaysOnTop(true);
    addAndMakeVisible(m_tooltipWindow);

    auto& presets = processor.getPresetManager();
    m_previousPreset.setTooltip("Previous Preset : Click to load the previous preset.");
    // The capture refers to the processor's manager itself, so it stays valid after this
    // constructor returns.
    m_previousPreset.action = [&presets] { presets.loadAdjacentPreset(false); };
    addAndMakeVisible(m_previousPreset);
    m_nextPreset.setTooltip("Next Preset : Click to load the next preset.");
    m_nextPreset.action = [&presets] { presets.loadAdjacentPreset(true); };
    addAndMakeVisible(m_nextPreset);

    m_saveScreen.setAlwaysOnTop(true);
    addChildComponent(m_saveScreen);
    // Made now although it joins the canvas only when first shown: resized() places it without a
    // null check.
    m_sampleInfoScreen = std::make_unique<Components::EditSampleScreen>(processor);

    m_randomiseButton.setTooltip(
        "Randomise : Click to randomise the selection of playable samples mapped to the white keys.");
    m_randomiseButton.setClickingTogglesState(false);
    m_randomiseButton.onClick = [this] { randomizeLoadedSamples(); };
    addAndMakeVisible(m_randomiseButton);

    if (processor.getDefaultBankIds().empty())
        m_noticeLine.setStandingNotice("No factory kits were found: the instrument looked in " +
                                       Core::toJuceFile(processor.getFolders().kitsFolder()).getFullPathName());
    m_noticeLine.setAlwaysOnTop(true);
    addChildComponent(m_noticeLine);

    // This runs resized() at once, so what it places must exist by now; the edit section alone may
    // be null there.
    setSize(k_width, k_height);

    // Where the display runs no OpenGL the canvas paints the picture itself.
    m_background.attachTo(m_openGLContext, *this, *this);
    // Listening to nested children too brings their presses and moves here, with positions in the
    // child's own coordinates.
    addMouseListener(this, true);
}

MainEditorComponent::~MainEditorComponent()
{
    removeMouseListener(this);
    // Detached in the body, while the members still exist: the hooks on the context's thread use
    // the background and the processor.
    m_background.detach();
}

void MainEditorComponent::resized()
{
    const auto area = getLocalBounds();
    const auto top = area.withHeight(k_topBarHeight);
    const auto belowTop = area.withTrimmedTop(k_topBarHeight);
    m_topBar.setBounds(top);

    // At 1224 x 800 the keyboard gets y = 710 and height 90, and the browser y = 60 and height
    // 740. Both are kept, so that a page change can move the keyboard without a new layout.
    m_keyboardPlace = belowTop.withTrimmedTop(belowTop.getHeight() - k_keyboardHeight);
    const auto browserHeight = std::min(belowTop.getHeight(), k_bankBrowserMaxHeight);
    m_bankBrowserPlace = belowTop.withTrimmedTop(belowTop.getHeight() - browserHeight);
    m_keyboardSection.setBounds(m_keyboardSection.isBankBrowserMode() ? m_bankBrowserPlace : m_keyboardPlace);

    const auto middle = belowTop.withTrimmedBottom(k_keyboardHeight);
    // The centre sets only x here, as withY() replaces the vertical place. At full size the panel
    // gets x = 330 and y = 710 - 151 + 40 = 599, and so ends at 750, 40 below the keyboard's top
    // edge.
    m_effectsPanel.setBounds(juce::Rectangle<int>(FXPerformSection::k_width, FXPerformSection::k_height)
                                 .withCentre({middle.getCentreX(), 0})
                                 .withY(middle.getBottom() - FXPerformSection::k_height + k_effectsPanelDrop));
    if (m_editSection != nullptr)
        m_editSection->setBounds(0, 68, 1224, 693);

    const auto right = area.getRight();
    const auto bottom = area.getBottom();
    m_keyChooser.setBounds(40, bottom - 55, 83, 29);
    m_keyChooserPopup.setBounds(19, 204, 175, 550);
    m_outputMeter.setBounds(929, 23, 106, 53);
    m_velocitySwitch.setBounds(1040, 26, 18, 18);
    m_effectsButton.setBounds(right - 83, bottom - 55, 28, 28);
    m_banksButton.setBounds(142, bottom - 50, 20, 20);
    m_randomiseButton.setBounds(right - 151, bottom - 50, 20, 20);
    m_userButton.setBounds(255, 18, 84, 32);
    m_sampleInfoScreen->setBounds(384, 64, Components::EditSampleScreen::k_width,
                                  Components::EditSampleScreen::k_height);
    // Places follow the macro's index: upper left, lower left, lower right, upper right.
    for (std::size_t i = 0; i < m_macroKnobs.size(); ++i)
        m_macroKnobs[i]->setBounds(k_macroPlaces[i]);

    m_previousPreset.setBounds(347, 18, 32, 32);
    m_nextPreset.setBounds(387, 18, 32, 32);
    m_presetCombo.setBounds(427, 18, 359, 32);
    m_presetWindow.setBounds(336, 64, 555, 548);
    m_clickCatcher.setBounds(area);
    // This button and the next lie over the right end of the preset combo, which spans 427 to 786.
    m_saveButton.setBounds(726, 22, 25, 25);
    m_infoButton.setBounds(751, 21, 27, 27);
    m_saveScreen.setBounds(416, 64, Components::SaveScreen::k_width, Components::SaveScreen::k_height);
    m_noticeLine.setBounds(k_noticeArea);
}

void MainEditorComponent::paint(juce::Graphics& g)
{
    // With a context the frame shows through the transparent canvas.
    if (!m_background.isAttached())
        m_background.paintPicture(g, getLocalBounds().toFloat());
}

void MainEditorComponent::showPlainPageControls()
{
    m_keyboardSection.setBounds(m_keyboardPlace);
    for (auto& knob : m_macroKnobs)
        knob->setVisible(true);
    m_background.setShapesOn(true);
}

// Takes the section off the canvas but keeps the object and m_editPageOpen, which
// toggleBankBrowser() needs to bring the page back. Removing a section that is already off does
// nothing.
void MainEditorComponent::removeEditSectionFromCanvas()
{
    if (m_editSection == nullptr)
        return;
    removeChildComponent(m_editSection.get());
    m_topBar.setEditButtonState(false);
}

// The section object itself lives on until the next opening replaces it.
void MainEditorComponent::closeEditPage()
{
    removeEditSectionFromCanvas();
    m_editPageOpen = false;
    m_keyboardSection.setKeyIndicatorsVisible(false);
    m_keyboardSection.setEditPageOpen(false);
}

void MainEditorComponent::leaveBankBrowser()
{
    // Read before the mode is cleared below, or the browser's picture would never be put back.
    const bool wasOpen = m_keyboardSection.isBankBrowserMode();
    // Without a notification the click handler stays quiet; otherwise it would run
    // toggleBankBrowser() from within this change.
    m_banksButton.setToggleState(false, juce::dontSendNotification);
    m_keyboardSection.setBankBrowserMode(false);
    // Whichever page closes the browser takes its controls and its picture with it.
    if (wasOpen)
        setBankBrowserShown(false);
    m_userButton.setVisible(false);
    showPlainPageControls();
}

void MainEditorComponent::toggleEffects()
{
    // The panel's visibility is the state and the button follows it, so the result does not depend
    // on what the click did to the button.
    m_effectsPanel.setVisible(!m_effectsPanel.isVisible());
    m_effectsButton.setToggleState(m_effectsPanel.isVisible(), juce::dontSendNotification);
    // In front, the panel overlaps the keyboard's upper edge; its bottom strip passes clicks on to
    // the keys.
    m_effectsPanel.toFront(false);

    // Closed, not only taken off the canvas: a later close of the browser must not bring it back.
    closeEditPage();

    leaveBankBrowser();
    m_keyChooserPopup.setVisible(false);
}

void MainEditorComponent::setBankBrowserShown(bool shown)
{
    if (shown)
    {
        m_keyboardSection.setBounds(m_bankBrowserPlace);
        for (auto& knob : m_macroKnobs)
            knob->setVisible(false);
        m_background.setShapesOn(false);
        m_userButton.setVisible(true);
        // The user button keeps its state while hidden, so the browser reopens on the banks last
        // chosen.
        m_keyboardSection.setUserBankMode(m_userButton.getToggleState());
    }
    else
    {
        showPlainPageControls();
        m_userButton.setVisible(false);
    }
    // With the visualiser on, picture B is already showing and stays. With it off, B comes with
    // the browser and goes with it.
    if (!m_visualiserOn)
    {
        m_background.setShowPictureB(shown);
        repaint();
    }
}

void MainEditorComponent::toggleBankBrowser()
{
    removeEditSectionFromCanvas();

    // Here the button leads: its toggle state must already be the wanted one when this is called.
    const auto open = m_banksButton.getToggleState();
    setBankBrowserShown(open);
    // Follows the new bounds, because setting the mode lays the keys out again within them.
    m_keyboardSection.setBankBrowserMode(open);
    m_effectsButton.setToggleState(false, juce::dontSendNotification);
    m_effectsPanel.setVisible(false);
    m_keyChooserPopup.setVisible(false);

    // The flag outlived the browser, so the edit page returns with a fresh section. Its button was
    // switched off when the section left the canvas and is set again here.
    if (m_editPageOpen && !open)
    {
        m_topBar.onEditClicked(true);
        m_topBar.setEditButtonState(true);
    }
}

void MainEditorComponent::showEditPage(bool open)
{
    if (open)
    {
        // A fresh section reads the key that is edited now.
        if (m_editSection != nullptr)
            removeChildComponent(m_editSection.get());
        // The new section is built before the assignment destroys the old one, so both exist for a
        // moment.
        m_editSection = std::make_unique<EditSection>(m_processor, false);
        addAndMakeVisible(*m_editSection);
        m_keyboardSection.setKeyIndicatorsVisible(true);
        m_keyboardSection.setEditPageOpen(true);
        m_editPageOpen = true;
    }
    else
    {
        // Closing from fullscreen only leaves fullscreen. The page stays open, so the top bar's
        // button is put back to on and the rest is skipped.
        if (m_editSection != nullptr && m_editSection->getPhraseSection().isFullscreen())
        {
            m_editSection->getPhraseSection().clickFullscreenButton();
            m_topBar.setEditButtonState(true);
            return;
        }
        if (m_editSection != nullptr)
            removeChildComponent(m_editSection.get());
        m_editPageOpen = false;
        m_keyboardSection.setKeyIndicatorsVisible(false);
        m_keyboardSection.setEditPageOpen(false);
    }

    leaveBankBrowser();
    // A new section has no bounds until this layout, and the layout needs the browser mode that
    // was cleared just above.
    resized();
    m_keyChooserPopup.setVisible(false);
}

// Unlike the other page handlers, this one leaves the key popup's visibility alone.
void MainEditorComponent::keyChooserPressed()
{
    closeEditPage();
    m_effectsButton.setToggleState(false, juce::dontSendNotification);
    m_effectsPanel.setVisible(false);
    leaveBankBrowser();
    resized();
}

void MainEditorComponent::randomizeLoadedSamples()
{
    const auto bankId = m_processor.getDefaultBankId();
    const auto bank = m_processor.getSampleBankManager().getSampleBank(bankId);
    if (bank == nullptr)
        return;

    std::vector<int> pool;
    pool.reserve(bank->getSamples().size());
    for (const auto& [id, sample] : bank->getSamples())
        pool.push_back(id);
    // The map's own order is the library's: a sorted pool draws the same for the same seed.
    std::sort(pool.begin(), pool.end());

    // Draws without putting back, so no sample comes twice. A bank of 3 samples fills keys 0 to 2
    // and the loop ends.
    for (int key = 0; key < k_numWhiteKeys && !pool.empty(); ++key)
    {
        // Rebuilt on each turn because the pool shrinks. The loop's test keeps the pool from being
        // empty here, where size() - 1 would wrap round to a huge number.
        std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
        const auto at = pool.begin() + static_cast<std::ptrdiff_t>(pick(m_random));
        // Copied before erase(), which invalidates the iterator. Erasing keeps the rest sorted, so
        // later draws repeat for a given seed too.
        const auto sampleId = *at;
        pool.erase(at);
        m_processor.assignSample(m_processor.getNoteForKeyIndex(key), bankId, sampleId, [](bool) {});
    }
}

void MainEditorComponent::showEditSampleScreen(int sampleId, Completion onDone)
{
    m_sampleInfoScreen->showForSample(sampleId, std::move(onDone));
    // The first call makes the screen a child of the canvas; later ones merely show it again.
    addAndMakeVisible(*m_sampleInfoScreen);
    m_sampleInfoScreen->setAlwaysOnTop(true);
    m_sampleInfoScreen->toFront(true);
}

void MainEditorComponent::showRefusal(const juce::String& what, const juce::String& why)
{
    m_noticeLine.showRefusal(lineOf(what, why));
    // Lifts the line above the other always-on-top children without taking the keyboard focus.
    m_noticeLine.toFront(false);
}

void MainEditorComponent::toggleSaveScreen()
{
    // One preset window at a time, and the catcher under whichever is open: the save button,
    // always on top, is the one control the catcher leaves within reach.
    const bool open = !m_saveScreen.isVisible();
    if (open)
        m_presetWindow.setVisible(false);
    m_saveScreen.setVisible(open);
    m_saveButton.setToggleState(open, juce::dontSendNotification);
    m_clickCatcher.setVisible(open);
    if (open)
    {
        // The catcher goes forward first and the screen after it, so the screen ends on top and
        // with the keyboard focus.
        m_clickCatcher.toFront(true);
        m_saveScreen.toFront(true);
    }
    // The combo is told of the save screen as well, as if its own window had opened.
    m_presetCombo.setWindowOpen(open);
    m_presetCombo.repaint();
}

void MainEditorComponent::closePresetWindows()
{
    // The two windows are checked apart, so a call with neither open only repaints the combo.
    if (m_presetWindow.isVisible())
    {
        m_presetWindow.setVisible(false);
        m_presetCombo.setWindowOpen(false);
    }
    if (m_saveScreen.isVisible())
    {
        m_saveButton.setToggleState(false, juce::dontSendNotification);
        m_saveScreen.setVisible(false);
        m_presetCombo.setWindowOpen(false);
    }
    m_presetCombo.repaint();
}

void MainEditorComponent::mouseMove(const juce::MouseEvent& e)
{
    auto area = m_outputMeter.getBounds();
    const auto switchArea = m_velocitySwitch.getBounds();
    // The union also takes in the gap of 5 pixels between meter and switch, so crossing it does
    // not hide the switch. An empty rectangle is left out.
    area = area.isEmpty() ? switchArea : (switchArea.isEmpty() ? area : area.getUnion(switchArea));
    // The position may be a child's and is turned into the canvas's first. A hidden switch keeps
    // its bounds, so the test can show it again.
    m_velocitySwitch.setVisible(area.contains(e.getEventRelativeTo(this).getPosition()));
}

void MainEditorComponent::mouseDown(const juce::MouseEvent& e)
{
    if (!e.mods.isRightButtonDown() || !k_visualiserArea.contains(e.getPosition()))
        return;
    // Both deliveries of one press carry the same event time, so an equal time marks the second.
    if (e.eventTime == m_lastMenuPress)
        return;
    m_lastMenuPress = e.eventTime;
    showVisualiserMenu(e.getScreenPosition());
}

void MainEditorComponent::showVisualiserMenu(juce::Point<int> screenPosition)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    menu.addItem(1, m_visualiserOn ? "Stop Audio Visualizer" : "Start Audio Visualizer", true, false);
    // The menu answers later, when the editor may be closed; the pointer is null by then and the
    // answer is dropped.
    const juce::Component::SafePointer<MainEditorComponent> self(this);
    menu.showMenuAsync(juce::PopupMenu::Options().withParentComponent(this).withTargetScreenArea(
                           juce::Rectangle<int>(screenPosition.x, screenPosition.y, 1, 1)),
                       [self](int result)
                       {
                           // Dismissing the menu gives 0 and changes nothing. The state is read at
                           // the choice, not at the opening.
                           if (self != nullptr && result == 1)
                               self->setVisualiserOn(!self->m_visualiserOn);
                       });
}

void MainEditorComponent::setVisualiserOn(bool on)
{
    m_visualiserOn = on;
    // Stored at once, so that editors opened later start with this choice.
    writeVisualiserOn(m_processor.getPreferences(), on);
    m_background.setVisualiserOn(on);
    m_background.setShowPictureB(on);
    // Needed where no context is attached, as paint() then draws the picture.
    repaint();
}

void MainEditorComponent::newOpenGLContextCreated()
{
    m_background.contextCreated();
}

void MainEditorComponent::renderOpenGL()
{
    // Tempo and level are read afresh for each frame, on the context's thread, so nothing here may
    // touch the components.
    m_background.renderFrame(m_processor.getHostBpm(), m_processor.getSampleOutputLevel());
}

// Called while the context is still active, the last moment at which its resources can be
// released.
void MainEditorComponent::openGLContextClosing()
{
    m_background.contextClosing();
}
} // namespace Velmo::UI::Layout
