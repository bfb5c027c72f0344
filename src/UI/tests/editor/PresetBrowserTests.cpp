// SPDX-License-Identifier: GPL-3.0-or-later
// The preset browser and bar on a processor with presets of its own: a click on a row loads it and
// everything follows; hearts mark every preset of a name; previous and next step through the
// categories; a host's restore on its own thread shows once the loop runs; the bar opens and
// closes the browser.

#include "KeyboardTesting.h"
#include "PresetTesting.h"

#include "UI/Components/OutputMeter.h"
#include "UI/Preset/PresetBarButtons.h"
#include "UI/Preset/PresetCombo.h"
#include "UI/Preset/PresetWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
using KeyboardTesting::Canvas;
using KeyboardTesting::flush;
using PresetTesting::Preset;
using ProcessorTesting::ProcessorRig;
using Velmo::UI::Preset::FavoriteWindowButton;
using Velmo::UI::Preset::InfoButton;
using Velmo::UI::Preset::PresetCombo;
using Velmo::UI::Preset::PresetWindow;
using Velmo::UI::Preset::SaveButton;
using Velmo::UI::Preset::WindowCloserComponent;
using PresetRow = PresetWindow::PresetModel::PresetListComp;

const juce::Rectangle<int> k_windowPlace{336, 64, 555, 548};
const juce::Rectangle<int> k_comboPlace{427, 18, 359, 32};

// Kick at -6 dB on the first key; Snare and the second Kick at 0 dB, beside the processor's own
// "Basic/-INIT-".
void writePresets(ProcessorRig& rig)
{
    auto& processor = rig.processor();
    const auto folder = PresetTesting::presetsFolderOf(rig);
    rig.set("volume_0", -6.0f);
    PresetTesting::writeFile(folder / "Drums" / "Kick.vlmlp", PresetTesting::stateOf(processor));
    rig.set("volume_0", 0.0f);
    PresetTesting::writeFile(folder / "Drums" / "Snare.vlmlp", PresetTesting::stateOf(processor));
    PresetTesting::writeFile(folder / "Basic" / "Kick.vlmlp", PresetTesting::stateOf(processor));
    processor.getPresetManager().rescanAndUpdate();
    flush();
}

// The preset controls placed on the canvas as the main editor places them, wired as it wires
// them: the caret buttons step, the catcher closes the browser.
class PresetBench
{
public:
    PresetBench()
        : m_setUp([this] { writePresets(m_rig); }),
          m_window(presets(), favorites()),
          m_combo(presets(), favorites(), m_window, m_catcher),
          m_host(m_canvas, KeyboardTesting::k_windowWidth, KeyboardTesting::k_windowHeight, {0, 0})
    {
        m_canvas.addAndMakeVisible(m_combo);
        m_canvas.addChildComponent(m_window);
        m_window.setAlwaysOnTop(true);
        m_canvas.addChildComponent(m_catcher);
        m_canvas.addAndMakeVisible(m_save);
        m_canvas.addAndMakeVisible(m_info);
        m_canvas.addAndMakeVisible(m_previous);
        m_canvas.addAndMakeVisible(m_next);
        m_catcher.onClose = [this]
        {
            if (m_window.isVisible())
            {
                m_window.setVisible(false);
                m_combo.setWindowOpen(false);
            }
        };
        m_previous.action = [this] { presets().loadAdjacentPreset(false); };
        m_next.action = [this] { presets().loadAdjacentPreset(true); };
        m_combo.setBounds(k_comboPlace);
        m_window.setBounds(k_windowPlace);
        m_catcher.setBounds(m_canvas.getLocalBounds());
        m_save.setBounds(726, 22, 25, 25);
        m_info.setBounds(751, 21, 27, 27);
        m_previous.setBounds(347, 18, 32, 32);
        m_next.setBounds(387, 18, 32, 32);
        m_host.host().getPeer()->grabFocus();
        flush();
    }

    ~PresetBench() { UiTesting::TestWindow::moveMouseAway(&m_canvas); }

    ProcessorRig& rig() { return m_rig; }
    Velmo::Plugin::PresetManager& presets() { return m_rig.processor().getPresetManager(); }
    Velmo::Plugin::FavoritesManager& favorites() { return m_rig.processor().getFavoritesManager(); }
    Canvas& canvas() { return m_canvas; }
    PresetWindow& window() { return m_window; }
    PresetCombo& combo() { return m_combo; }
    WindowCloserComponent& catcher() { return m_catcher; }
    SaveButton& save() { return m_save; }
    InfoButton& info() { return m_info; }
    Velmo::UI::Components::CaretButton& previous() { return m_previous; }
    Velmo::UI::Components::CaretButton& next() { return m_next; }

    float volume() { return m_rig.processor().getParameterManager().getRawValue("volume_0"); }

    Preset preset(const char* category, const char* name)
    {
        for (const auto& p : presets().getPresetsForCategory(juce::Identifier(category)))
            if (p.name.toString() == name)
                return p;
        ADD_FAILURE() << "no preset " << category << "/" << name;
        return {};
    }

    // A click at the middle of the combo, away from its heart.
    void clickCombo()
    {
        UiTesting::Mouse::click(m_combo, {150.0f, 16.0f});
        flush();
    }

    void clickCategory(const juce::String& name)
    {
        const int row = m_window.getCategoryModel().getNames().indexOf(name);
        ASSERT_GE(row, 0) << name;
        auto& list = m_window.getCategoryList();
        const auto rowHeight = static_cast<float>(list.getRowHeight());
        UiTesting::Mouse::click(list, {80.0f, rowHeight * (static_cast<float>(row) + 0.5f)});
        flush();
    }

    PresetRow& row(int index)
    {
        auto* row = m_window.getRowComponent(index);
        EXPECT_NE(row, nullptr) << "no row " << index;
        return *row;
    }

    // A click on a row's name, away from its heart.
    void clickRow(int index)
    {
        auto& row = this->row(index);
        UiTesting::Mouse::click(row, row.getTextArea().getCentre().toFloat());
        flush();
    }

    // The same click on a row that its own load deletes: the release reaches the list there.
    void clickRowThatGoes(int index)
    {
        auto& row = this->row(index);
        const auto at = row.getTextArea().getCentre().toFloat();
        auto& list = m_window.getPresetList();
        const auto inList = list.getLocalPoint(&row, at);
        UiTesting::Mouse::move(row, at);
        UiTesting::Mouse::down(row, at);
        UiTesting::Mouse::up(list, inList);
        flush();
    }

    void clickHeart(int index)
    {
        auto& heart = row(index).getHeart();
        UiTesting::Mouse::click(heart, heart.getLocalBounds().getCentre().toFloat());
        flush();
    }

    std::vector<std::string> shownNames() { return PresetTesting::namesOf(m_window.getPresetModel().getPresets()); }

    // The selected preset row's name; empty when no row is selected.
    std::string selectedName()
    {
        const int selected = m_window.getPresetList().getSelectedRow();
        const auto& shown = m_window.getPresetModel().getPresets();
        return juce::isPositiveAndBelow(selected, shown.size()) ? shown[selected].name.toString().toStdString() : "";
    }

    // What a person sees of the current preset: the bar's name, the chosen category and the row.
    void expectShown(const std::string& name, const std::string& category, const std::string& where)
    {
        EXPECT_EQ(m_combo.getShownPreset().name.toString().toStdString(), name) << where;
        EXPECT_EQ(m_window.getSelectedCategory().toStdString(), category) << where;
        EXPECT_EQ(selectedName(), name) << where;
    }

    void screenshot(juce::Rectangle<int> area, const juce::String& name)
    {
        UiTesting::pump();
        UiTesting::saveImage(m_canvas.createComponentSnapshot(area), name);
    }

private:
    struct SetUp
    {
        explicit SetUp(const std::function<void()>& run) { run(); }
    };

    ProcessorRig m_rig;
    SetUp m_setUp;
    Canvas m_canvas;
    PresetWindow m_window;
    WindowCloserComponent m_catcher;
    PresetCombo m_combo;
    SaveButton m_save;
    InfoButton m_info;
    Velmo::UI::Components::CaretButton m_previous{1};
    Velmo::UI::Components::CaretButton m_next{0};
    UiTesting::TestWindow m_host;
};

TEST(PresetBrowser, ACategoryAndARowClickedLoadThePresetAndEverythingFollows)
{
    PresetBench bench;
    auto& window = bench.window();
    EXPECT_EQ(window.getCategoryModel().getNames().joinIntoString(", "),
              "All, Basic, Drums, Space, Saved Presets, Your Favorites");
    EXPECT_EQ(window.getCategoryList().getBounds(), juce::Rectangle<int>(11, 51, 176, 451));
    EXPECT_EQ(window.getPresetList().getBounds(), juce::Rectangle<int>(187, 51, 353, 451));
    EXPECT_EQ(window.getCategoryList().getRowHeight(), 34);
    bench.expectShown("-INIT-", "Basic", "the processor starts on its initial preset");

    bench.clickCombo();
    ASSERT_TRUE(window.isVisible());
    EXPECT_TRUE(bench.catcher().isVisible());
    EXPECT_TRUE(bench.combo().isWindowOpen());

    bench.clickCategory("Drums");
    EXPECT_EQ(bench.shownNames(), (std::vector<std::string>{"Kick", "Snare"}));
    EXPECT_EQ(bench.selectedName(), "") << "the current preset is not in Drums";
    EXPECT_FLOAT_EQ(bench.volume(), 0.0f);

    bench.clickRow(0);
    EXPECT_FLOAT_EQ(bench.volume(), -6.0f);
    bench.expectShown("Kick", "Drums", "a click on Kick");
    EXPECT_EQ(bench.presets().getCurrentPreset(), bench.preset("Drums", "Kick"));
    EXPECT_TRUE(bench.row(0).isRowSelected());
    EXPECT_FALSE(bench.row(1).isRowSelected());
    EXPECT_TRUE(window.isVisible()) << "a load leaves the browser open";
    bench.screenshot(k_windowPlace, "preset-browser-drums");

    // "Space" is a gap: a click there keeps the category.
    bench.clickCategory("Space");
    EXPECT_EQ(window.getSelectedCategory(), "Drums");
    EXPECT_EQ(bench.shownNames(), (std::vector<std::string>{"Kick", "Snare"}));

    // "All" stays chosen while its presets load; a row of another category moves nothing.
    bench.clickCategory("All");
    EXPECT_EQ(bench.shownNames(), (std::vector<std::string>{"-INIT-", "Kick", "Kick", "Snare"}));
    EXPECT_EQ(bench.selectedName(), "Kick") << "the current preset's own row";
    EXPECT_EQ(window.getPresetList().getSelectedRow(), 2);
    bench.clickRow(1);
    EXPECT_EQ(bench.presets().getCurrentPreset(), bench.preset("Basic", "Kick"));
    EXPECT_FLOAT_EQ(bench.volume(), 0.0f);
    bench.expectShown("Kick", "All", "a click on Basic's Kick in All");
    EXPECT_EQ(window.getPresetList().getSelectedRow(), 1);

    // The catcher closes the browser.
    UiTesting::Mouse::click(bench.catcher(), {100.0f, 700.0f});
    flush();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(bench.catcher().isVisible());
    EXPECT_FALSE(bench.combo().isWindowOpen());
}

TEST(PresetBrowser, AHeartMarksEveryPresetOfItsNameAndOnlyThat)
{
    PresetBench bench;
    auto& window = bench.window();
    bench.clickCombo();
    bench.clickCategory("Drums");
    const auto before = bench.presets().getCurrentPreset();

    bench.clickHeart(0);
    EXPECT_EQ(bench.presets().getCurrentPreset(), before) << "the heart loads nothing";
    EXPECT_TRUE(bench.favorites().isFavorite(bench.preset("Basic", "Kick")));
    EXPECT_TRUE(bench.row(0).getHeart().getToggleState());
    EXPECT_TRUE(bench.row(0).getHeart().showsFilledHeart());
    EXPECT_FALSE(bench.row(1).getHeart().getToggleState());

    bench.clickCategory("All");
    for (int row = 0; row < 4; ++row)
    {
        const auto& preset = window.getPresetModel().getPresets()[row];
        EXPECT_EQ(bench.row(row).getHeart().getToggleState(), preset.name.toString() == "Kick") << row;
    }
    bench.clickCategory("Your Favorites");
    EXPECT_EQ(bench.shownNames(), (std::vector<std::string>{"Kick", "Kick"}));
    EXPECT_EQ(bench.selectedName(), "") << "the current preset is no favourite";
    bench.screenshot(k_windowPlace, "preset-browser-favourites");

    // Loading a favourite from there keeps the list chosen; the bar's heart shows it filled.
    bench.clickRow(1);
    EXPECT_EQ(bench.presets().getCurrentPreset(), bench.preset("Drums", "Kick"));
    bench.expectShown("Kick", "Your Favorites", "a favourite loaded from the favourites");
    EXPECT_TRUE(bench.combo().getHeart().getToggleState());

    // Closed by a click elsewhere, the bar's heart clears them all; the list waits.
    UiTesting::Mouse::click(bench.catcher(), {100.0f, 700.0f});
    flush();
    ASSERT_FALSE(window.isVisible());
    auto& heart = bench.combo().getHeart();
    UiTesting::Mouse::click(heart, heart.getLocalBounds().getCentre().toFloat());
    flush();
    EXPECT_FALSE(bench.favorites().isFavorite(bench.preset("Drums", "Kick")));
    EXPECT_FALSE(bench.row(0).getHeart().getToggleState());
    EXPECT_FALSE(bench.row(1).getHeart().getToggleState());
    EXPECT_EQ(bench.shownNames(), (std::vector<std::string>{"Kick", "Kick"})) << "the list waits for a new choice";
    EXPECT_FALSE(window.isVisible()) << "the heart opens nothing";
}

// The fault this guards against: the load moves the browser to a shorter list, which deletes the
// clicked row while its load still runs.
TEST(PresetBrowser, ARowWhoseLoadMovesTheBrowserToAShorterListLoadsCleanly)
{
    PresetBench bench;
    const std::vector<std::pair<const char*, const char*>> starred{
        {"Basic", "-INIT-"}, {"Basic", "Kick"}, {"Drums", "Snare"}};
    for (const auto& [category, name] : starred)
        bench.favorites().setFavorite(bench.preset(category, name), true);
    bench.clickCombo();
    bench.clickCategory("Your Favorites");
    ASSERT_EQ(bench.shownNames(), (std::vector<std::string>{"-INIT-", "Kick", "Kick", "Snare"}));

    // Cleared, Snare stays listed; loaded, it is no favourite, so the browser moves to Drums.
    bench.clickHeart(3);
    EXPECT_EQ(bench.shownNames().size(), 4u);
    bench.clickRowThatGoes(3);
    EXPECT_EQ(bench.presets().getCurrentPreset(), bench.preset("Drums", "Snare"));
    bench.expectShown("Snare", "Drums", "Snare after its heart was cleared");
    EXPECT_EQ(bench.shownNames(), (std::vector<std::string>{"Kick", "Snare"}));
    EXPECT_EQ(bench.window().getRowComponent(3), nullptr);
    EXPECT_EQ(bench.row(1).getPreset(), bench.preset("Drums", "Snare"));
    EXPECT_FLOAT_EQ(bench.volume(), 0.0f);

    // And back: the first row of a longer list, whose component now shows another preset.
    bench.clickCategory("All");
    bench.clickRow(0);
    bench.expectShown("-INIT-", "All", "-INIT- from All");
}

TEST(PresetBrowser, PreviousAndNextStepThroughTheCategoriesAndTheBrowserFollows)
{
    PresetBench bench;
    struct Step
    {
        bool next;
        const char* category;
        const char* name;
    };
    // Categories in name order, the empty "Saved Presets" skipped, round at both ends.
    const std::vector<Step> steps{
        {true, "Basic", "Kick"},   {true, "Drums", "Kick"},  {true, "Drums", "Snare"}, {true, "Basic", "-INIT-"},
        {false, "Drums", "Snare"}, {false, "Drums", "Kick"}, {false, "Basic", "Kick"},
    };
    for (const auto& step : steps)
    {
        auto& caret = step.next ? bench.next() : bench.previous();
        UiTesting::Mouse::click(caret, caret.getLocalBounds().getCentre().toFloat());
        flush();
        const auto where = std::string(step.next ? "next to " : "previous to ") + step.category + "/" + step.name;
        EXPECT_EQ(bench.presets().getCurrentPreset(), bench.preset(step.category, step.name)) << where;
        bench.expectShown(step.name, step.category, where);
        EXPECT_FLOAT_EQ(bench.volume(),
                        std::string(step.category) == "Drums" && std::string(step.name) == "Kick" ? -6.0f : 0.0f)
            << where;
    }
}

TEST(PresetBrowser, AHostRestoreOnItsOwnThreadShowsAfterOneTurnOfTheLoop)
{
    PresetBench bench;
    auto& processor = bench.rig().processor();
    ASSERT_TRUE(bench.presets().loadPreset(bench.preset("Drums", "Kick")));
    const auto kickState = PresetTesting::stateOf(processor);
    ASSERT_TRUE(bench.presets().loadPreset(bench.preset("Drums", "Snare")));
    bench.expectShown("Snare", "Drums", "Snare loaded on the message thread");

    std::thread host([&]
                     { processor.setStateInformation(kickState.getData(), static_cast<int>(kickState.getSize())); });
    host.join();
    EXPECT_EQ(bench.presets().getCurrentPreset(), bench.preset("Drums", "Kick"));
    bench.expectShown("Snare", "Drums", "nothing shown is touched before the loop runs");

    UiTesting::pump();
    bench.expectShown("Kick", "Drums", "after a turn of the loop");
    EXPECT_FLOAT_EQ(bench.volume(), -6.0f);

    // A load on the message thread after a restore elsewhere is the newer: the waiting copy goes.
    ASSERT_TRUE(bench.presets().loadPreset(bench.preset("Drums", "Snare")));
    std::thread again([&]
                      { processor.setStateInformation(kickState.getData(), static_cast<int>(kickState.getSize())); });
    again.join();
    ASSERT_TRUE(bench.presets().loadPreset(bench.preset("Basic", "Kick")));
    bench.expectShown("Kick", "Basic", "the message thread's load at once");
    UiTesting::pump();
    bench.expectShown("Kick", "Basic", "the older restore does not come back");
    EXPECT_EQ(bench.combo().getShownPreset(), bench.preset("Basic", "Kick"));
}

// Ranked names first, "Space", "Saved Presets" and "Your Favorites" last; the others by character
// code, so every upper-case initial before every lower-case one; a folder of a fixed row's name
// adds no row name, and the rows it adds draw nothing and choose nothing.
TEST(PresetBrowser, CategoriesSortByRankThenByCharacterCode)
{
    PresetBench bench;
    const auto folder = PresetTesting::presetsFolderOf(bench.rig());
    for (const auto* file : {"ASMR/Hush.vlmlp", "drums/Low.vlmlp", "Textures/Grain.vlmlp", "All/Odd.vlmlp"})
        PresetTesting::writeFile(folder / file, PresetTesting::stateOf(bench.rig().processor()));
    bench.presets().rescanAndUpdate();
    flush();
    auto& model = bench.window().getCategoryModel();
    EXPECT_EQ(model.getNames().joinIntoString(", "),
              "ASMR, All, Basic, Drums, Textures, drums, Space, Saved Presets, Your Favorites");
    ASSERT_GT(model.getNumRows(), model.getNames().size());
    bench.clickCombo();
    auto& list = bench.window().getCategoryList();
    const int surplus = model.getNames().size();
    UiTesting::Mouse::click(list,
                            {80.0f, static_cast<float>(list.getRowHeight()) * (static_cast<float>(surplus) + 0.5f)});
    flush();
    EXPECT_EQ(bench.window().getSelectedCategory(), "");
    EXPECT_TRUE(bench.shownNames().empty());
    bench.screenshot(k_windowPlace, "preset-browser-categories");

    // More presets than thirteen rows hold scroll, the current one scrolled into view.
    for (int i = 1; i <= 20; ++i)
        PresetTesting::writeFile(folder / "Textures" / ("Grain " + std::to_string(100 + i) + ".vlmlp"),
                                 PresetTesting::stateOf(bench.rig().processor()));
    bench.presets().rescanAndUpdate();
    flush();
    ASSERT_TRUE(bench.presets().loadPreset(bench.preset("Textures", "Grain 118")));
    flush();
    EXPECT_EQ(bench.selectedName(), "Grain 118");
    EXPECT_NE(bench.window().getRowComponent(18), nullptr) << "scrolled into view";
    EXPECT_TRUE(bench.window().getPresetList().getVerticalScrollBar().isVisible());
    bench.screenshot(k_windowPlace, "preset-browser-scrolled");
}

// The preset is current before its file is written: its row shows once the rescan lists it.
TEST(PresetBrowser, ASavedPresetShowsSelectedWhereItIsListed)
{
    PresetBench bench;
    bench.clickCombo();
    struct Case
    {
        const char* chosen;
        const char* name;
        std::vector<std::string> listed;
    };
    const std::vector<Case> cases{
        {"Saved Presets", "Mine", {"Mine"}},
        {"All", "Also Mine", {"-INIT-", "Also Mine", "Kick", "Kick", "Mine", "Snare"}},
    };
    for (const auto& c : cases)
    {
        bench.clickCategory(c.chosen);
        ASSERT_TRUE(bench.rig().processor().savePresetAs(c.name));
        flush();
        bench.expectShown(c.name, c.chosen, std::string("saved while ") + c.chosen + " is chosen");
        EXPECT_EQ(bench.shownNames(), c.listed) << c.chosen;
    }
}

TEST(PresetBar, TheComboOpensTheBrowserItsHeartOnlyMarks)
{
    PresetBench bench;
    auto& combo = bench.combo();
    EXPECT_EQ(combo.getHeart().getBounds(), juce::Rectangle<int>(9, 4, 24, 24));
    EXPECT_EQ(combo.getHeart().getName(), "Favorite");
    UiTesting::TestWindow::moveMouseAway(&bench.canvas());
    EXPECT_FLOAT_EQ(combo.getTintAlpha(), 0.1f);

    // The heart marks the shown preset and opens nothing.
    auto& heart = combo.getHeart();
    UiTesting::Mouse::click(heart, heart.getLocalBounds().getCentre().toFloat());
    flush();
    EXPECT_TRUE(heart.getToggleState());
    EXPECT_TRUE(bench.favorites().isFavorite(bench.preset("Basic", "-INIT-")));
    EXPECT_FALSE(bench.window().isVisible());
    EXPECT_FALSE(combo.isWindowOpen());

    // A favourite loaded shows the heart filled without a click; another one shows it empty.
    ASSERT_TRUE(bench.presets().loadPreset(bench.preset("Drums", "Snare")));
    EXPECT_FALSE(heart.getToggleState());
    ASSERT_TRUE(bench.presets().loadPreset(bench.preset("Basic", "-INIT-")));
    EXPECT_TRUE(heart.getToggleState());
    UiTesting::TestWindow::moveMouseAway(&bench.canvas());
    bench.screenshot({330, 10, 470, 48}, "preset-bar");

    // The combo opens and closes the browser; the tint is strong while it is open.
    bench.clickCombo();
    EXPECT_TRUE(bench.window().isVisible());
    EXPECT_TRUE(bench.catcher().isVisible());
    UiTesting::TestWindow::moveMouseAway(&bench.canvas());
    EXPECT_FLOAT_EQ(combo.getTintAlpha(), 0.2f);
    bench.screenshot({320, 10, 590, 610}, "preset-bar-browser-open");
    bench.clickCombo();
    EXPECT_FALSE(bench.window().isVisible());
    EXPECT_FALSE(bench.catcher().isVisible());
    UiTesting::TestWindow::moveMouseAway(&bench.canvas());
    EXPECT_FLOAT_EQ(combo.getTintAlpha(), 0.1f);

    // A pressed heart shows its normal image, a hovered one the hover image.
    EXPECT_EQ(heart.imageFor(true, true).getPixelData(), heart.imageFor(false, false).getPixelData());
    EXPECT_NE(heart.imageFor(true, false).getPixelData(), heart.imageFor(false, false).getPixelData());

    // At 1.5 the heart and the name grow.
    combo.setScale(1.5f);
    EXPECT_EQ(heart.getWidth(), 36);
    EXPECT_EQ(heart.getHeight(), 36);
    EXPECT_FLOAT_EQ(heart.getScale(), 1.5f);
    EXPECT_FLOAT_EQ(heart.getImageArea().getWidth(), 18.0f);
    EXPECT_NEAR(heart.getImageArea().getHeight(), 16.245f, 1.0e-4f);
    EXPECT_NEAR(combo.getNameFont().getHeightInPoints(), 21.0f, 0.01f);
}

TEST(PresetBar, TheSaveAndInfoTogglesFlipOnEachClickAndFillOnHover)
{
    PresetBench bench;
    struct Case
    {
        const char* what;
        Velmo::UI::Preset::IconToggle* button;
    };
    for (const auto& c : {Case{"save", &bench.save()}, Case{"info", &bench.info()}})
    {
        auto& button = *c.button;
        UiTesting::TestWindow::moveMouseAway(&bench.canvas());
        EXPECT_FALSE(button.getToggleState()) << c.what;
        EXPECT_EQ(button.getIconArea().getWidth(), std::string(c.what) == "save" ? 15.0f : 17.0f) << c.what;
        UiTesting::Mouse::click(button, button.getLocalBounds().getCentre().toFloat());
        flush();
        EXPECT_TRUE(button.getToggleState()) << c.what;
        UiTesting::Mouse::click(button, button.getLocalBounds().getCentre().toFloat());
        flush();
        EXPECT_FALSE(button.getToggleState()) << c.what;
        UiTesting::TestWindow::moveMouseAway(&bench.canvas());
        EXPECT_FALSE(button.showsFilled(button.isOver(), button.isDown())) << c.what;
        ASSERT_TRUE(UiTesting::TestWindow::hover(button)) << c.what;
        EXPECT_TRUE(button.showsFilled(button.isOver(), button.isDown())) << c.what << ": filled under the pointer";
    }
    bench.info().setToggleState(true, juce::dontSendNotification);
    UiTesting::TestWindow::moveMouseAway(&bench.canvas());
    EXPECT_TRUE(bench.info().showsFilled(false, false));
    EXPECT_FALSE(bench.save().showsFilled(false, false));
    bench.screenshot({330, 10, 470, 48}, "preset-bar-info-on");
}
} // namespace
