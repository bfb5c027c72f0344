// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's canvas in its window, clicked as a person would: the four states of the page and
// the controls each shows, the visualiser switch on a right-click, Randomise on the white keys,
// the velocity switch that shows near the meter, the preset windows and every control's help.

#include "MainEditorTesting.h"

#include "Plugin/Processor/BankStateHandler.h"
#include "Plugin/Processor/Preferences.h"
#include "UI/Layout/EditPhraseSection.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace MainEditorTesting;
using Velmo::Plugin::SampleAssignment;

constexpr int k_numWhiteKeys = 14;
const juce::Rectangle<int> k_keyboardPlace{0, 710, 1224, 90};
const juce::Rectangle<int> k_browserPlace{0, 60, 1224, 740};

// What a person clicks.
enum class Press
{
    Effects,
    Banks,
    Edit,
    KeyChooser,
    // Where the User button shows while the browser is open.
    User,
    PresetCombo,
    Save,
    // The empty canvas left of the keyboard.
    Outside
};

const char* nameOf(Press press)
{
    switch (press)
    {
        case Press::Effects:
            return "Effects";
        case Press::Banks:
            return "Banks";
        case Press::Edit:
            return "Edit";
        case Press::KeyChooser:
            return "key chooser";
        case Press::User:
            return "User";
        case Press::PresetCombo:
            return "preset combo";
        case Press::Save:
            return "save";
        case Press::Outside:
            return "outside";
    }
    return "?";
}

// Where a press lands, on the canvas.
juce::Point<float> placeOf(MainEditorComponent& canvas, Press press)
{
    const auto centreOf = [&canvas](juce::Component& c)
    { return canvas.getLocalArea(&c, c.getLocalBounds()).getCentre().toFloat(); };
    switch (press)
    {
        case Press::Effects:
            return centreOf(canvas.getEffectsButton());
        case Press::Banks:
            return centreOf(canvas.getBanksButton());
        case Press::Edit:
            return centreOf(canvas.getTopBar().getEditButton());
        case Press::KeyChooser:
            return centreOf(canvas.getKeyChooser());
        case Press::User:
            return canvas.getUserButton().getBounds().getCentre().toFloat();
        case Press::PresetCombo:
            return canvas.getLocalArea(&canvas.getPresetCombo(), juce::Rectangle<int>(150, 16, 1, 1))
                .getTopLeft()
                .toFloat();
        case Press::Save:
            return centreOf(canvas.getSaveButton());
        case Press::Outside:
            return {100.0f, 650.0f};
    }
    return {};
}

// A press at the control's place on the canvas, landing on whatever lies on top there, as a
// person's would.
void pressOn(EditorRig& rig, Press press)
{
    auto& canvas = rig.canvas();
    EditorRig::click(canvas, placeOf(canvas, press));
}

// The same press sinceLastPressMs after the one before, the message loop run in between.
void pressQuicklyOn(EditorRig& rig, Press press, int sinceLastPressMs)
{
    auto& canvas = rig.canvas();
    UiTesting::Mouse::quickClick(canvas, placeOf(canvas, press), sinceLastPressMs);
    UiTesting::pump();
}

// What the page shows after a sequence of presses.
struct PageState
{
    bool effectsPanel = false;
    bool editSection = false;
    bool macros = true;
    bool userButton = false;
    bool keyChooserPopup = false;
    bool effectsOn = false;
    bool banksOn = false;
    bool editOn = false;
    bool bankBrowser = false;
    bool shapes = true;
    // The keys' selection dots and strong captions of the edit page.
    bool editMarks = false;
    // With the visualiser off, the browser's own picture.
    bool browserPicture = false;
    bool presetWindow = false;
    bool saveScreen = false;
    bool clickCatcher = false;

    bool operator==(const PageState&) const = default;
};

std::string describe(const PageState& s)
{
    std::string text;
    const auto add = [&text](const char* name, bool on)
    {
        if (on)
            text += std::string(text.empty() ? "" : ", ") + name;
    };
    add("effects panel", s.effectsPanel);
    add("edit section", s.editSection);
    add("macros", s.macros);
    add("User button", s.userButton);
    add("key chooser popup", s.keyChooserPopup);
    add("Effects on", s.effectsOn);
    add("Banks on", s.banksOn);
    add("Edit on", s.editOn);
    add("bank browser", s.bankBrowser);
    add("shapes", s.shapes);
    add("edit marks", s.editMarks);
    add("browser picture", s.browserPicture);
    add("preset window", s.presetWindow);
    add("save screen", s.saveScreen);
    add("click catcher", s.clickCatcher);
    return "{" + text + "}";
}

bool editSectionShown(MainEditorComponent& canvas)
{
    auto* section = canvas.getEditSection();
    return section != nullptr && canvas.isParentOf(section) && section->isVisible();
}

PageState stateOf(MainEditorComponent& canvas)
{
    PageState s;
    s.effectsPanel = canvas.getEffectsPanel().isVisible();
    s.editSection = editSectionShown(canvas);
    s.macros = true;
    for (int i = 0; i < MainEditorComponent::k_numMacros; ++i)
        s.macros = s.macros && canvas.getMacroKnob(i).isVisible();
    s.userButton = canvas.getUserButton().isVisible();
    s.keyChooserPopup = canvas.getKeyChooserPopup().isVisible();
    s.effectsOn = canvas.getEffectsButton().getToggleState();
    s.banksOn = canvas.getBanksButton().getToggleState();
    s.editOn = canvas.getTopBar().getEditButton().getToggleState();
    auto& keyboard = canvas.getKeyboardSection().getKeyboard();
    // The rows count wherever they show: in the section's browser place or squeezed into its strip.
    s.bankBrowser = canvas.getKeyboardSection().isBankBrowserMode() || keyboard.isBankBrowserMode();
    s.shapes = canvas.getBackground().areShapesOn();
    // The browser draws neither.
    s.editMarks = !keyboard.isBankBrowserMode() &&
                  (keyboard.getSlotIndicator().isVisible() || keyboard.getPhraseIndicator().isVisible() ||
                   keyboard.getWhiteKey(0).isEditPageOpen());
    s.browserPicture = !canvas.isVisualiserOn() && canvas.getBackground().showsPictureB();
    s.presetWindow = canvas.getPresetWindow().isVisible();
    s.saveScreen = canvas.getSaveScreen().isVisible();
    s.clickCatcher = canvas.getClickCatcher().isVisible();
    return s;
}

// The page states, with only what differs from the plain page.
PageState plain()
{
    return {};
}
PageState effects()
{
    auto s = plain();
    s.effectsPanel = s.effectsOn = true;
    return s;
}
PageState editPage()
{
    auto s = plain();
    s.editSection = s.editOn = s.editMarks = true;
    return s;
}
PageState bankBrowser()
{
    auto s = plain();
    s.macros = s.shapes = false;
    s.userButton = s.banksOn = s.bankBrowser = s.browserPicture = true;
    return s;
}
PageState with(PageState s, bool PageState::*flag, bool value = true)
{
    s.*flag = value;
    return s;
}
PageState withPopup(PageState s)
{
    return with(s, &PageState::keyChooserPopup);
}

// The effects panel left open under another page.
PageState effectsUnder(PageState s)
{
    s.effectsPanel = s.effectsOn = true;
    return s;
}

// A preset window open over a page, the click catcher directly below it.
PageState presetWindowOver(PageState s)
{
    s.presetWindow = s.clickCatcher = true;
    return s;
}
PageState saveScreenOver(PageState s)
{
    s.saveScreen = s.clickCatcher = true;
    return s;
}

struct PageCase
{
    std::vector<Press> presses;
    PageState expected;
};

std::string describe(const std::vector<Press>& presses)
{
    std::string text;
    for (auto press : presses)
        text += std::string(text.empty() ? "" : ", ") + nameOf(press);
    return text.empty() ? "nothing" : text;
}

void setVisualiserPreference(PluginAudioProcessor& processor, bool on)
{
    auto& preferences = processor.getPreferences();
    const juce::ScopedWriteLock lock(preferences.getLock());
    preferences.getTree().setProperty("render_gl", on, nullptr);
}

// With the visualiser off, so that the browser's picture shows where it stays behind. What the
// page shows besides the expected state is another page's leftover.
TEST(MainEditor, EachSequenceOfClicksLeavesThePageInItsState)
{
    using P = Press;
    const std::vector<PageCase> cases{
        {{}, plain()},
        {{P::Effects}, effects()},
        {{P::Effects, P::Effects}, plain()},
        {{P::Banks}, bankBrowser()},
        {{P::Banks, P::Banks}, plain()},
        {{P::Edit}, editPage()},
        {{P::Edit, P::Edit}, plain()},
        {{P::KeyChooser}, withPopup(plain())},
        {{P::KeyChooser, P::KeyChooser}, plain()},
        // The browser closes the effects panel; the effects panel closes the browser.
        {{P::Effects, P::Banks}, bankBrowser()},
        {{P::Banks, P::Effects}, effects()},
        // The effects panel closes the edit page; the edit page leaves it open underneath.
        {{P::Edit, P::Effects}, effects()},
        {{P::Effects, P::Edit}, effectsUnder(editPage())},
        {{P::Edit, P::Banks}, bankBrowser()},
        // The browser closed over the edit page opens it again.
        {{P::Edit, P::Banks, P::Banks}, editPage()},
        {{P::Edit, P::Effects, P::Edit}, effectsUnder(editPage())},
        {{P::Banks, P::Edit}, editPage()},
        // An edit page closed by another page stays closed when the browser opens and closes.
        {{P::Edit, P::Effects, P::Banks, P::Banks}, plain()},
        {{P::Edit, P::KeyChooser, P::Banks}, bankBrowser()},
        {{P::Edit, P::KeyChooser, P::Banks, P::Banks}, plain()},
        {{P::Edit, P::Banks, P::Effects, P::Banks, P::Banks}, plain()},
        {{P::Edit, P::Banks, P::KeyChooser, P::Banks, P::Banks}, plain()},
        // Each handler but the key chooser's closes its popup.
        {{P::KeyChooser, P::Effects}, effects()},
        {{P::KeyChooser, P::Banks}, bankBrowser()},
        {{P::KeyChooser, P::Edit}, editPage()},
        {{P::Effects, P::KeyChooser}, withPopup(plain())},
        {{P::Edit, P::KeyChooser}, withPopup(plain())},
        // The key chooser closes the browser with its User button and picture; a click where
        // the button was then shows no rows.
        {{P::Banks, P::KeyChooser}, withPopup(plain())},
        {{P::Banks, P::KeyChooser, P::User}, withPopup(plain())},
        {{P::Banks, P::User}, bankBrowser()},
        {{P::Banks, P::User, P::KeyChooser}, withPopup(plain())},
        {{P::KeyChooser, P::KeyChooser, P::Banks}, bankBrowser()},
        // One preset window at a time; a click outside closes whichever is open.
        {{P::PresetCombo}, presetWindowOver(plain())},
        {{P::Save}, saveScreenOver(plain())},
        {{P::PresetCombo, P::Save}, saveScreenOver(plain())},
        {{P::PresetCombo, P::Save, P::Outside}, plain()},
        {{P::PresetCombo, P::Save, P::KeyChooser}, plain()},
        {{P::PresetCombo, P::Save, P::Save}, plain()},
        {{P::Save, P::PresetCombo}, plain()},
        {{P::KeyChooser, P::PresetCombo}, presetWindowOver(withPopup(plain()))},
        {{P::KeyChooser, P::PresetCombo, P::Outside}, withPopup(plain())},
    };

    EditorRig rig;
    setVisualiserPreference(rig.processor(), false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE("after " + describe(c.presses));
        rig.open();
        auto& canvas = rig.canvas();
        ASSERT_FALSE(canvas.isVisualiserOn());
        for (auto press : c.presses)
            pressOn(rig, press);
        const auto state = stateOf(canvas);
        EXPECT_EQ(state, c.expected) << "shows " << describe(state) << ", expected " << describe(c.expected);
        EXPECT_EQ(canvas.getKeyboardSection().getBounds(), c.expected.bankBrowser ? k_browserPlace : k_keyboardPlace);
    }
}

// Presses about 45 ms apart, as fast as a person clicks, with the message loop run between
// them: each ends in one page's state with nothing of another left over.
TEST(MainEditor, QuickClicksFromControlToControlLeaveNothingBehind)
{
    using P = Press;
    const std::vector<PageCase> cases{
        {{P::PresetCombo, P::Save, P::KeyChooser}, plain()},
        {{P::PresetCombo, P::Save, P::KeyChooser, P::Outside}, plain()},
        {{P::Save, P::PresetCombo, P::Save, P::PresetCombo}, plain()},
        {{P::KeyChooser, P::PresetCombo, P::Save, P::Save, P::KeyChooser}, plain()},
        {{P::Edit, P::KeyChooser, P::Banks, P::Banks}, plain()},
        {{P::Banks, P::KeyChooser, P::User, P::KeyChooser}, plain()},
        {{P::Edit, P::Banks, P::Edit, P::KeyChooser, P::Effects, P::Banks, P::Banks}, plain()},
        {{P::Effects, P::Banks, P::Edit, P::Effects, P::KeyChooser}, withPopup(plain())},
        {{P::Banks, P::Banks, P::Banks, P::Effects, P::Edit, P::Edit}, effects()},
    };

    EditorRig rig;
    setVisualiserPreference(rig.processor(), false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE("after " + describe(c.presses) + ", quickly");
        rig.open();
        auto& canvas = rig.canvas();
        pressOn(rig, Press::Outside);
        for (auto press : c.presses)
            pressQuicklyOn(rig, press, 45);
        const auto state = stateOf(canvas);
        EXPECT_EQ(state, c.expected) << "shows " << describe(state) << ", expected " << describe(c.expected);
        EXPECT_EQ(canvas.getKeyboardSection().getBounds(), c.expected.bankBrowser ? k_browserPlace : k_keyboardPlace);
    }
}

TEST(MainEditor, TheBankBrowserClosedOverTheEditPageOpensAFreshOne)
{
    EditorRig rig;
    auto& canvas = rig.canvas();
    pressOn(rig, Press::Edit);
    const auto* first = canvas.getEditSection();
    ASSERT_TRUE(editSectionShown(canvas));
    pressOn(rig, Press::Banks);
    EXPECT_FALSE(canvas.isParentOf(first)) << "off the page while the browser is open";
    pressOn(rig, Press::Banks);
    EXPECT_NE(canvas.getEditSection(), first);
    EXPECT_TRUE(editSectionShown(canvas));
    EXPECT_TRUE(canvas.getTopBar().getEditButton().getToggleState());
    EXPECT_EQ(canvas.getEditSection()->getBounds(), juce::Rectangle<int>(0, 68, 1224, 693));
}

TEST(MainEditor, EditOnAFullscreenPhraseEditorOnlyEndsFullscreen)
{
    EditorRig rig;
    auto& canvas = rig.canvas();
    pressOn(rig, Press::Edit);
    auto& phrase = canvas.getEditSection()->getPhraseSection();
    EditorRig::click(phrase.getFullscreenButton());
    ASSERT_TRUE(phrase.isFullscreen());
    rig.capture("main-editor-edit-page-fullscreen");

    pressOn(rig, Press::Edit);
    EXPECT_TRUE(UiTesting::pumpUntil([&] { return !phrase.isFullscreen(); }));
    EXPECT_TRUE(canvas.getTopBar().getEditButton().getToggleState());
    EXPECT_TRUE(editSectionShown(canvas));
    EXPECT_TRUE(canvas.isEditPageOpen());

    pressOn(rig, Press::Edit);
    EXPECT_FALSE(canvas.getTopBar().getEditButton().getToggleState());
    EXPECT_FALSE(editSectionShown(canvas));
    EXPECT_FALSE(canvas.isEditPageOpen());
}

// The preference as another instance would read it.
juce::var storedVisualiser(PluginAudioProcessor& processor)
{
    auto& preferences = processor.getPreferences();
    const juce::ScopedWriteLock lock(preferences.getLock());
    return preferences.getTree().getProperty("render_gl");
}

TEST(MainEditor, ARightClickInTheVisualiserAreaSwitchesTheVisualiser)
{
    EditorRig rig;
    auto& canvas = rig.canvas();
    auto& background = canvas.getBackground();
    EXPECT_EQ(storedVisualiser(rig.processor()), juce::var(true)) << "first start";
    EXPECT_TRUE(background.showsPictureB());

    EditorRig::rightClick(canvas, {500.0f, 400.0f});
    auto menus = rig.openMenus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0]->getParentComponent(), &canvas) << "a child of the canvas";
    EXPECT_EQ(EditorRig::itemsOf(*menus[0]), juce::StringArray("Stop Audio Visualizer"));
    rig.capture("main-editor-visualiser-menu");

    ASSERT_TRUE(UiTesting::chooseMenuItem(canvas, 0));
    EXPECT_TRUE(rig.openMenus().empty());
    EXPECT_EQ(storedVisualiser(rig.processor()), juce::var(false));
    EXPECT_FALSE(canvas.isVisualiserOn());
    EXPECT_FALSE(background.isVisualiserOn());
    EXPECT_FALSE(background.showsPictureB());
    rig.capture("main-editor-visualiser-off");

    EditorRig::rightClick(canvas, {500.0f, 400.0f});
    menus = rig.openMenus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(EditorRig::itemsOf(*menus[0]), juce::StringArray("Start Audio Visualizer"));
    rig.capture("main-editor-visualiser-menu-start");
    juce::PopupMenu::dismissAllActiveMenus();
    UiTesting::pumpUntil([&] { return rig.openMenus().empty(); });
    EXPECT_FALSE(canvas.isVisualiserOn()) << "dismissed, nothing changes";

    // With the visualiser off, the browser shows the other picture while it is open.
    pressOn(rig, Press::Banks);
    EXPECT_TRUE(background.showsPictureB());
    pressOn(rig, Press::Banks);
    EXPECT_FALSE(background.showsPictureB());

    // The next editor, of any instance, opens with it off.
    rig.open();
    EXPECT_FALSE(rig.canvas().isVisualiserOn());
    EXPECT_FALSE(rig.canvas().getBackground().showsPictureB());
}

TEST(MainEditor, NoMenuOpensOutsideTheAreaForALeftClickOrOnAMacroKnob)
{
    EditorRig rig;
    auto& canvas = rig.canvas();
    struct Case
    {
        const char* what;
        std::function<void()> click;
    };
    const std::vector<Case> cases{
        {"a right-click at (100, 400)",
         [&] {
             EditorRig::rightClick(canvas, {100.0f, 400.0f});
         }},
        {"a right-click at (700, 500)",
         [&] {
             EditorRig::rightClick(canvas, {700.0f, 500.0f});
         }},
        {"a left click at (500, 400)",
         [&] {
             EditorRig::click(canvas, {500.0f, 400.0f});
         }},
        // (200, 400) on the canvas is (70, 126) on the knob, left of the area.
        {"a right-click on macro knob 0",
         [&]
         {
             auto& knob = canvas.getMacroKnob(0);
             EditorRig::rightClick(knob, knob.getLocalPoint(&canvas, juce::Point<float>(200.0f, 400.0f)));
         }},
    };
    for (const auto& c : cases)
    {
        c.click();
        EXPECT_TRUE(rig.openMenus().empty()) << c.what;
        juce::PopupMenu::dismissAllActiveMenus();
        UiTesting::pump();
    }
    EXPECT_TRUE(canvas.isVisualiserOn());
}

std::array<SampleAssignment, k_numWhiteKeys> keysOf(PluginAudioProcessor& processor)
{
    std::array<SampleAssignment, k_numWhiteKeys> keys;
    for (int k = 0; k < k_numWhiteKeys; ++k)
        keys[static_cast<std::size_t>(k)] = processor.getBankStateHandler().getSampleForKey(k);
    return keys;
}

std::array<SampleAssignment, k_numWhiteKeys> randomise(EditorRig& rig)
{
    EditorRig::click(rig.canvas().getRandomiseButton());
    rig.processor().waitUntilKeysReady();
    UiTesting::pump();
    EXPECT_FALSE(rig.canvas().getRandomiseButton().getToggleState()) << "a press, not a toggle";
    return keysOf(rig.processor());
}

TEST(MainEditor, RandomiseGivesEachWhiteKeyADifferentSampleOfTheDefaultBank)
{
    EditorRig rig(KeyboardTesting::factoryKit(20));
    const auto bankId = rig.processor().getDefaultBankId();
    const auto first = randomise(rig);
    std::set<int> ids;
    for (const auto& key : first)
    {
        EXPECT_EQ(key.bankId, bankId);
        EXPECT_GE(key.sampleId, 1);
        EXPECT_LE(key.sampleId, 20);
        ids.insert(key.sampleId);
    }
    EXPECT_EQ(ids.size(), 14u);

    // Another editor draws its own: its first draw is not the first one's.
    rig.open();
    const auto second = randomise(rig);
    EXPECT_NE(second, first);
}

// A default bank of ten samples (a kit in the user bank's format: a factory document holds
// fourteen or more).
ProcessorRig::ContentWriter tenSampleKit()
{
    return [](const ScopedDataRoot& root)
    {
        std::filesystem::create_directories(root.kitsFolder());
        Velmo::Testing::writeKit(root.kitsFolder() / "Kit.sbe",
                                 Velmo::Testing::kitOf(Velmo::Testing::userDocument(10)));
    };
}

TEST(MainEditor, RandomiseLeavesTheKeysABankRunsOutForAsTheyWere)
{
    EditorRig rig(tenSampleKit());
    const auto bankId = rig.processor().getDefaultBankId();
    auto bank = rig.processor().getSampleBankManager().getSampleBank(bankId);
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->getSamples().size(), 10u);
    const auto before = keysOf(rig.processor());
    const auto after = randomise(rig);
    std::set<int> ids;
    for (int k = 0; k < 10; ++k)
        ids.insert(after[static_cast<std::size_t>(k)].sampleId);
    EXPECT_EQ(ids, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    for (int k = 10; k < k_numWhiteKeys; ++k)
        EXPECT_EQ(after[static_cast<std::size_t>(k)], before[static_cast<std::size_t>(k)]) << "key " << k;
}

TEST(MainEditor, RandomiseWithoutADefaultBankChangesNothing)
{
    EditorRig rig(noKits());
    ASSERT_EQ(rig.processor().getDefaultBankId(), -1);
    const auto before = keysOf(rig.processor());
    EXPECT_EQ(randomise(rig), before);
    rig.capture("main-editor-no-kits");
}

TEST(MainEditor, TheVelocitySwitchShowsWhileThePointerIsOverTheMeterOrItself)
{
    EditorRig rig;
    auto& canvas = rig.canvas();
    auto& velocity = canvas.getVelocitySwitch();
    EXPECT_TRUE(velocity.isVisible()) << "from the start";

    struct Step
    {
        const char* where;
        juce::Point<float> at;
        bool shown;
    };
    const std::vector<Step> steps{
        {"the empty canvas", {600.0f, 300.0f}, false},
        {"the output meter", {982.0f, 50.0f}, true},
        {"between the meter and the switch", {1037.0f, 30.0f}, true},
        {"the switch", {1049.0f, 35.0f}, true},
        {"the top bar right of the switch", {1070.0f, 35.0f}, false},
        {"just inside the meter's left edge", {931.0f, 40.0f}, true},
        {"left of the meter", {925.0f, 40.0f}, false},
    };
    for (const auto& step : steps)
    {
        UiTesting::Mouse::move(canvas, step.at);
        UiTesting::pump();
        EXPECT_EQ(velocity.isVisible(), step.shown) << "over " << step.where;
    }
    UiTesting::Mouse::move(canvas.getOutputMeter(), canvas.getOutputMeter().getLocalBounds().getCentre().toFloat());
    EXPECT_TRUE(velocity.isVisible()) << "a move the meter receives";
}

// One preset window at a time, the click catcher under it: the save button over the open
// browser swaps it for the save screen, and a click anywhere else closes what is open.
TEST(MainEditor, TheSaveButtonOverTheOpenBrowserSwapsItForTheSaveScreenAndTheCatcherClosesIt)
{
    EditorRig rig;
    auto& canvas = rig.canvas();
    auto& window = canvas.getPresetWindow();
    auto& catcher = canvas.getClickCatcher();
    auto& saveScreen = canvas.getSaveScreen();
    auto& combo = canvas.getPresetCombo();

    EditorRig::click(combo, {150.0f, 16.0f});
    ASSERT_TRUE(window.isVisible());
    ASSERT_TRUE(catcher.isVisible());
    rig.capture("main-editor-preset-browser");

    // Always on top, the save button takes the click above the catcher.
    EditorRig::click(canvas.getSaveButton());
    EXPECT_TRUE(saveScreen.isVisible());
    EXPECT_FALSE(window.isVisible()) << "the browser gives way to the save screen";
    EXPECT_TRUE(catcher.isVisible());
    EXPECT_TRUE(canvas.getSaveButton().getToggleState());
    EXPECT_TRUE(combo.isWindowOpen());
    EXPECT_LT(canvas.getIndexOfChildComponent(&catcher), canvas.getIndexOfChildComponent(&saveScreen));
    EXPECT_GT(canvas.getIndexOfChildComponent(&catcher), canvas.getIndexOfChildComponent(&combo));
    rig.capture("main-editor-save-over-browser");

    // The combo lies under the catcher: a click there closes the save screen.
    EditorRig::click(combo, {150.0f, 16.0f});
    EXPECT_FALSE(saveScreen.isVisible());
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(catcher.isVisible());
    EXPECT_FALSE(canvas.getSaveButton().getToggleState());
    EXPECT_FALSE(combo.isWindowOpen());

    // Alone, the save screen and its catcher open and close together, by the button or outside.
    EditorRig::click(canvas.getSaveButton());
    EXPECT_TRUE(saveScreen.isVisible());
    EXPECT_TRUE(catcher.isVisible());
    EXPECT_TRUE(combo.isWindowOpen());
    rig.capture("main-editor-save-screen");
    EditorRig::click(canvas, {100.0f, 650.0f});
    EXPECT_FALSE(saveScreen.isVisible());
    EXPECT_FALSE(catcher.isVisible());
    EXPECT_FALSE(canvas.getSaveButton().getToggleState());
    EditorRig::click(canvas.getSaveButton());
    ASSERT_TRUE(saveScreen.isVisible());
    EditorRig::click(canvas.getSaveButton());
    EXPECT_FALSE(saveScreen.isVisible());
    EXPECT_FALSE(catcher.isVisible());
    EXPECT_FALSE(combo.isWindowOpen());

    // The browser and its catcher likewise.
    EditorRig::click(combo, {150.0f, 16.0f});
    ASSERT_TRUE(window.isVisible());
    EditorRig::click(canvas, {100.0f, 650.0f});
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(catcher.isVisible());
    EXPECT_FALSE(combo.isWindowOpen());
}

TEST(MainEditor, EveryControlCarriesItsHelpText)
{
    EditorRig rig;
    auto& canvas = rig.canvas();
    struct Help
    {
        const char* control;
        juce::SettableTooltipClient& client;
        const char* text;
    };
    const std::vector<Help> table{
        {"macro knob 0", canvas.getMacroKnob(0), "Lo-Fi : Reduce the fidelity of the audio to create a lo-fi effect."},
        {"macro knob 1", canvas.getMacroKnob(1), "Slap Delay : Add a short slap delay to the audio."},
        {"macro knob 2", canvas.getMacroKnob(2),
         "Multi Delay : Add a variety of different time delays to the audio, ranging from 1/2d to 1/16."},
        {"macro knob 3", canvas.getMacroKnob(3), "Drive : Drive the audio through a tube saturator."},
        {"output meter", canvas.getOutputMeter(), "Output: Adjust global output level."},
        {"velocity switch", canvas.getVelocitySwitch(), "Velocity: Toggles Velocity following on and off."},
        {"key chooser", canvas.getKeyChooser(), "Select Key\t: Select the key to play the samples in."},
        {"Effects button", canvas.getEffectsButton(), "Effects : Click to open the panel of effects and filters."},
        {"Banks button", canvas.getBanksButton(),
         "Select Banks & Samples : Click to display the banks of samples you can load into the instrument."},
        {"preset combo", canvas.getPresetCombo(), "Preset Browser : Click to open the preset browser."},
        {"save button", canvas.getSaveButton(), "Save Preset : Click to save the current settings as a new preset."},
        {"info button", canvas.getInfoButton(), "Tooltip On/Off : Click to turn the tooltip windows on or off."},
        {"previous preset", canvas.getPreviousPresetButton(), "Previous Preset : Click to load the previous preset."},
        {"next preset", canvas.getNextPresetButton(), "Next Preset : Click to load the next preset."},
        {"Randomise button", canvas.getRandomiseButton(),
         "Randomise : Click to randomise the selection of playable samples mapped to the white keys."},
    };
    EXPECT_EQ(table.size(), 15u);
    for (const auto& help : table)
        EXPECT_EQ(help.client.getTooltip(), help.text) << help.control;
}

TEST(MainEditor, CapturesOfEachPageState)
{
    EditorRig rig;
    auto& canvas = rig.canvas();
    UiTesting::TestWindow::moveMouseAway(&rig.editor());
    rig.capture("main-editor-plain");

    pressOn(rig, Press::Effects);
    rig.capture("main-editor-effects");
    pressOn(rig, Press::Effects);

    pressOn(rig, Press::Edit);
    rig.capture("main-editor-edit-page");
    pressOn(rig, Press::Edit);

    pressOn(rig, Press::Banks);
    rig.capture("main-editor-bank-browser");
    pressOn(rig, Press::Banks);

    pressOn(rig, Press::KeyChooser);
    ASSERT_TRUE(canvas.getKeyChooserPopup().isVisible());
    rig.capture("main-editor-key-chooser");
    pressOn(rig, Press::KeyChooser);
    EXPECT_EQ(stateOf(canvas), plain());
}

// What a page change leaves on the page, with the visualiser off so that the browser's own
// picture would show too.
TEST(MainEditor, CapturesAfterAPageClosedAnother)
{
    using P = Press;
    struct Capture
    {
        std::vector<Press> presses;
        const char* name;
    };
    const std::vector<Capture> captures{
        {{P::Banks, P::KeyChooser}, "main-editor-browser-then-key-chooser"},
        {{P::Edit, P::KeyChooser}, "main-editor-edit-page-then-key-chooser"},
        {{P::Edit, P::KeyChooser, P::Banks, P::Banks}, "main-editor-edit-page-key-chooser-banks-twice"},
        {{P::PresetCombo, P::Save, P::KeyChooser}, "main-editor-quick-preset-save-key-chooser"},
    };
    EditorRig rig;
    setVisualiserPreference(rig.processor(), false);
    for (const auto& c : captures)
    {
        rig.open();
        pressOn(rig, Press::Outside);
        for (auto press : c.presses)
            pressQuicklyOn(rig, press, 45);
        UiTesting::TestWindow::moveMouseAway(&rig.editor());
        rig.capture(c.name);
    }
}
} // namespace
