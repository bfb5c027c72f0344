// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Plugin/Processor/FavoritesManager.h"
#include "Plugin/Processor/PresetManager.h"
#include "UI/Preset/CurrentPresetRelay.h"
#include "UI/Preset/FavoriteWindowButton.h"
#include "UI/Preset/Scalable.h"
#include "UI/Style/VelmoLnF.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Velmo::UI::Preset
{
// The preset browser: the categories with the user's favourites on the left, the chosen
// category's presets on the right, each with its heart. A click on a preset loads it. Whichever
// way a preset becomes current (this list, previous and next, a host's restore, a save), the
// browser selects its category and row.
class PresetWindow : public juce::Component,
                     public Scalable,
                     private Velmo::Plugin::PresetManager::PresetManagerListener
{
public:
    using Preset = Velmo::Plugin::PresetManager::Preset;
    using PresetManager = Velmo::Plugin::PresetManager;
    using FavoritesManager = Velmo::Plugin::FavoritesManager;

    static const juce::Identifier k_favorites;

    // The presets of the shown category; each row is a component of its own.
    class PresetModel : public juce::ListBoxModel, private PresetManager::PresetManagerListener
    {
    public:
        // One preset row: a click loads the row's preset.
        class PresetListComp : public juce::Component
        {
        public:
            PresetListComp(const Preset& preset, PresetManager& presets, std::unique_ptr<FavoriteWindowButton> heart);

            void setPreset(const Preset& preset);
            const Preset& getPreset() const { return m_preset; }
            void setRowSelected(bool selected);
            bool isRowSelected() const { return m_rowSelected; }
            FavoriteWindowButton& getHeart() { return *m_heart; }

            void mouseDown(const juce::MouseEvent&) override;
            void paint(juce::Graphics&) override;
            void resized() override;

            // Where the name goes, in the row's coordinates.
            juce::Rectangle<int> getTextArea() const;

        private:
            bool m_rowSelected = false;
            juce::Font m_font;
            Preset m_preset;
            PresetManager& m_presets;
            std::unique_ptr<FavoriteWindowButton> m_heart;
        };

        PresetModel(const juce::Identifier& category, FavoritesManager& favorites, PresetManager& presets);
        ~PresetModel() override;

        void setCategory(const juce::Identifier& category);
        const juce::Identifier& getCategory() const { return m_category; }
        const juce::Array<Preset>& getPresets() const { return m_shown; }

        int getNumRows() override { return m_shown.size(); }
        void paintListBoxItem(int, juce::Graphics&, int, int, bool) override {}
        juce::Component* refreshComponentForRow(int row, bool selected, juce::Component* existing) override;

    private:
        void currentPresetChanged(const Preset&) override {}
        void presetListChanged() override {}

        juce::Identifier m_category;
        FavoritesManager& m_favorites;
        PresetManager& m_presets;
        juce::Array<Preset> m_shown;
    };

    // The category names in their order, drawn as rows; choosing one shows its presets.
    class CategoryModel : public juce::ListBoxModel, private PresetManager::PresetManagerListener
    {
    public:
        CategoryModel(PresetManager& presets, juce::ListBox& presetList, PresetModel& presetModel);
        ~CategoryModel() override;

        // The manager's categories and "Your Favorites", in the browser's order.
        static juce::StringArray getCategories(const PresetManager& presets);
        // Lower first: the other categories ("All" among them) 3, "Space" 4, "Saved Presets" 5,
        // "Your Favorites" 6.
        static int categoryRank(const juce::String& name);

        const juce::StringArray& getNames() const { return m_names; }
        void setHoveredRow(int row) { m_hoveredRow = row; }
        int getHoveredRow() const { return m_hoveredRow; }
        // The last row other than "Space" that became selected, -1 before any.
        int getRememberedRow() const { return m_rememberedRow; }

        int getNumRows() override;
        void paintListBoxItem(int row, juce::Graphics&, int width, int height, bool selected) override;
        juce::Component* refreshComponentForRow(int, bool, juce::Component* existing) override;
        juce::String getNameForRow(int row) override;
        void listBoxItemClicked(int, const juce::MouseEvent&) override {}
        void selectedRowsChanged(int row) override;
        void presetListChanged() override;

    private:
        void currentPresetChanged(const Preset&) override {}

        juce::Font m_font;
        juce::ListBox& m_presetList;
        PresetModel& m_presetModel;
        PresetManager& m_presets;
        juce::StringArray m_names;
        int m_hoveredRow = -1;
        int m_rememberedRow = -1;
        std::unique_ptr<juce::Drawable> m_arrow;
        std::unique_ptr<juce::Drawable> m_userIcon;
        std::unique_ptr<juce::Drawable> m_favoritesIcon;
    };

    PresetWindow(PresetManager& presets, FavoritesManager& favorites);
    ~PresetWindow() override;

    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    void resized() override;

    juce::ListBox& getCategoryList() { return m_categoryList; }
    juce::ListBox& getPresetList() { return m_presetList; }
    CategoryModel& getCategoryModel() { return m_categoryModel; }
    PresetModel& getPresetModel() { return m_presetModel; }
    // The category row chosen now, its name empty when none is.
    juce::String getSelectedCategory();
    // The row component showing that preset row, null when it is not on screen.
    PresetModel::PresetListComp* getRowComponent(int row);

private:
    void currentPresetChanged(const Preset& preset) override { m_relay.relay(preset); }
    void presetListChanged() override;
    void showCurrentPreset(const Preset& preset);

    PresetManager& m_presets;
    FavoritesManager& m_favorites;
    PresetModel m_presetModel;
    juce::ListBox m_presetList;
    CategoryModel m_categoryModel;
    juce::ListBox m_categoryList;
    juce::Image m_background;
    Style::VelmoLnF m_lnf;
    bool m_waitingForListing = false;
    CurrentPresetRelay m_relay{[this](const Preset& preset) { showCurrentPreset(preset); }};
};
} // namespace Velmo::UI::Preset
