// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Preset/PresetWindow.h"

#include "UI/Style/Artwork.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

#include <algorithm>
#include <cmath>

namespace Velmo::UI::Preset
{
namespace Palette = Style::Palette;
using Velmo::Plugin::PresetManager;

// Browses presets in two list boxes, categories on the left and the chosen category's presets on
// the right. Selecting a category runs selectedRowsChanged, which refills the preset model and
// lights the current preset if it is listed there; pressing a preset row loads it through the
// manager. showCurrentPreset works the other way, from a preset to the category and row that show
// it. The models hold their own names and presets, so these must be renewed before a list box is
// told to update.
const juce::Identifier PresetWindow::k_favorites{"Your Favorites"};

namespace
{
// Sets the row height in resized: a list 390 high gets rows of 30.
constexpr int k_rowsPerList = 13;
constexpr int k_categoryColumn = 176;
const juce::Colour k_presetColumn = juce::Colour::fromString("FFF0F0F0");

juce::Identifier identifierOf(const juce::String& name)
{
    // JUCE asserts on an Identifier made from an empty string, which is what a row without a name
    // gives; the null identifier stands in.
    return name.isEmpty() ? juce::Identifier() : juce::Identifier(name);
}

// The first entry of the list equal to the preset, -1 when none is.
int indexOf(const juce::Array<PresetManager::Preset>& list, const PresetManager::Preset& preset)
{
    for (int i = 0; i < list.size(); ++i)
        if (list.getReference(i) == preset)
            return i;
    return -1;
}

void drawRecoloured(juce::Graphics& g, const juce::Drawable* drawable, juce::Colour colour, juce::Rectangle<float> box,
                    juce::RectanglePlacement placement, float opacity)
{
    if (drawable == nullptr)
        return;
    // The models keep one drawable for all their rows, so the colour goes on a copy and the
    // original stays white for the next row.
    auto copy = drawable->createCopy();
    copy->replaceColour(juce::Colours::white, colour);
    copy->drawWithin(g, box, placement, opacity);
}
} // namespace

// ---- preset rows ----------------------------------------------------------------------------

PresetWindow::PresetModel::PresetListComp::PresetListComp(const Preset& preset, PresetManager& presets,
                                                          std::unique_ptr<FavoriteWindowButton> heart)
    : m_font(Style::getFont(Style::Face::InterRegular, 12.0f)),
      m_preset(preset),
      m_presets(presets),
      m_heart(std::move(heart))
{
    // As a child the heart takes its own clicks, so marking a favourite does not load the preset.
    // The pointer must not be null.
    addAndMakeVisible(*m_heart);
}

void PresetWindow::PresetModel::PresetListComp::setPreset(const Preset& preset)
{
    // Row and heart each hold a copy. Both must change when a row is reused, or a press would load
    // one preset and the heart would mark another.
    m_preset = preset;
    m_heart->setPreset(preset);
}

void PresetWindow::PresetModel::PresetListComp::setRowSelected(bool selected)
{
    // Neither this nor the heart's setter repaints; refreshComponentForRow does so after both.
    m_rowSelected = selected;
    m_heart->setRowSelected(selected);
}

void PresetWindow::PresetModel::PresetListComp::mouseDown(const juce::MouseEvent&)
{
    // Loading moves the browser, which may hand this row another preset or delete it: the load
    // works on copies, and nothing of the row is touched after it.
    auto& presets = m_presets;
    const auto preset = m_preset;
    presets.loadPreset(preset);
}

juce::Rectangle<int> PresetWindow::PresetModel::PresetListComp::getTextArea() const
{
    // In a row 300 wide the heart ends at 34, so the text starts at 50 and stops at 276, 16 short
    // of the highlight's right edge at 292.
    const int left = 8 + m_heart->getRight() + 8;
    const int right = (8 + getWidth() - 16) - 16;
    return {left, 1, std::max(0, right - left), getHeight() - 2};
}

void PresetWindow::PresetModel::PresetListComp::paint(juce::Graphics& g)
{
    const auto box =
        juce::Rectangle<float>(8.0f, 1.0f, static_cast<float>(getWidth() - 16), static_cast<float>(getHeight() - 2));
    // Includes the heart, so the row stays lit while the pointer is on it.
    const bool lit = m_rowSelected || isMouseOver(true);
    if (lit)
    {
        g.setColour(Palette::ACCENT_GREEN);
        g.fillRoundedRectangle(box, 3.0f);
    }
    g.setColour(lit ? Palette::OFF_WHITE : Palette::MID_GREY);
    g.setFont(m_font);
    g.drawFittedText(m_preset.name.toString(), getTextArea(), juce::Justification::centredLeft, 1, 1.0f);
}

void PresetWindow::PresetModel::PresetListComp::resized()
{
    // Centres the 12 high heart: in a row 30 high, 15 - 8 + 2 = 9, so it spans 9 to 21.
    m_heart->setBounds(22, juce::roundToInt(static_cast<float>(getHeight()) / 2.0f - 8.0f) + 2, 12, 12);
}

// ---- the preset list ------------------------------------------------------------------------

PresetWindow::PresetModel::PresetModel(const juce::Identifier& category, FavoritesManager& favorites,
                                       PresetManager& presets)
    : m_favorites(favorites), m_presets(presets)
{
    setCategory(category);
    m_presets.addListener(this);
}

PresetWindow::PresetModel::~PresetModel()
{
    m_presets.removeListener(this);
}

void PresetWindow::PresetModel::setCategory(const juce::Identifier& category)
{
    m_category = category;
    // The favourites row is added by this window, so its presets come from the favourites manager,
    // even if a folder has the same name.
    m_shown = category == k_favorites ? m_favorites.getFavorites() : m_presets.getPresetsForCategory(category);
}

juce::Component* PresetWindow::PresetModel::refreshComponentForRow(int row, bool selected, juce::Component* existing)
{
    // The list box may ask for rows past the end. It has given up the existing component by then,
    // so this must delete it before returning null.
    if (!juce::isPositiveAndBelow(row, m_shown.size()))
    {
        delete existing;
        return nullptr;
    }
    const auto& preset = m_shown.getReference(row);
    // Null both for a missing component and for one of another type; deleting null below does no
    // harm.
    auto* rowComponent = dynamic_cast<PresetListComp*>(existing);
    if (rowComponent != nullptr)
    {
        rowComponent->setPreset(preset);
    }
    else
    {
        delete existing;
        rowComponent =
            new PresetListComp(preset, m_presets, std::make_unique<FavoriteWindowButton>(preset, m_favorites));
        rowComponent->setRepaintsOnMouseActivity(true);
    }
    // Set on reused rows as well, which may still carry the selection of the preset they showed
    // before.
    rowComponent->setRowSelected(selected);
    rowComponent->repaint();
    return rowComponent;
}

// ---- the category list ----------------------------------------------------------------------

PresetWindow::CategoryModel::CategoryModel(PresetManager& presets, juce::ListBox& presetList, PresetModel& presetModel)
    : m_font(Style::getFont(Style::Face::InterMedium, 12.0f)),
      m_presetList(presetList),
      m_presetModel(presetModel),
      m_presets(presets),
      m_arrow(Style::Artwork::getDrawing("preset_row_arrow_svg")),
      m_userIcon(Style::Artwork::getDrawing("preset_user_svg")),
      m_favoritesIcon(Style::Artwork::getDrawing("preset_favourites_svg"))
{
    m_presets.addListener(this);
    // Filled here because the list box may ask for names before the first listing change.
    m_names = getCategories(m_presets);
}

PresetWindow::CategoryModel::~CategoryModel()
{
    m_presets.removeListener(this);
}

int PresetWindow::CategoryModel::categoryRank(const juce::String& name)
{
    // The ranks put ordinary folders first, then the spacer, the saved presets and the favourites.
    if (name == k_favorites.toString())
        return 6;
    if (name == PresetManager::k_savedPresets.toString())
        return 5;
    if (name == PresetManager::k_space.toString())
        return 4;
    return 3;
}

juce::StringArray PresetWindow::CategoryModel::getCategories(const PresetManager& presets)
{
    // A folder named after a fixed row ("All", "Space", "Your Favorites") adds no name of its own.
    juce::StringArray names;
    for (const auto& name : presets.getCategories())
        names.addIfNotAlreadyThere(name);
    names.addIfNotAlreadyThere(k_favorites.toString());
    std::stable_sort(names.begin(), names.end(),
                     [](const juce::String& a, const juce::String& b)
                     {
                         // Rank decides first, and names are compared only among ordinary folders:
                         // Pads, Your Favorites, Space, Bass becomes Bass, Pads, Space, Your
                         // Favorites. The comparison is case-sensitive, so "Pads" comes before
                         // "arps". Two names of another rank count as equal, which keeps the
                         // ordering strict as the sort requires.
                         const int rankA = categoryRank(a);
                         const int rankB = categoryRank(b);
                         if (rankA != rankB)
                             return rankA < rankB;
                         return rankA == 3 && a.compare(b) < 0;
                     });
    return names;
}

int PresetWindow::CategoryModel::getNumRows()
{
    // Counted by the manager, not from m_names, so the two can differ. StringArray answers an
    // index out of range with an empty string, which paintListBoxItem skips and
    // selectedRowsChanged does not remember.
    return m_presets.getNumCategories() + 2;
}

juce::String PresetWindow::CategoryModel::getNameForRow(int row)
{
    return m_names[row];
}

juce::Component* PresetWindow::CategoryModel::refreshComponentForRow(int, bool, juce::Component* existing)
{
    // Returning null makes the list box paint the row through paintListBoxItem.
    delete existing;
    return nullptr;
}

void PresetWindow::CategoryModel::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto name = m_names[row];
    // The spacer is a real row that draws nothing, not even a highlight.
    if (name.isEmpty() || name == PresetManager::k_space.toString())
        return;
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    const auto box = juce::Rectangle<float>(8.0f, 1.0f, w - 16.0f, h - 2.0f);
    float textX = 20.0f;
    float textWidth = std::max(0.0f, w - 40.0f);
    // In a row 176 by 30 the arrow sits at 156, 10 and ends at 162, 6 short of the highlight's
    // right edge.
    const auto arrowBox =
        juce::Rectangle<float>(std::max(0.0f, w - 40.0f) + 20.0f, (h - 2.0f) / 2.0f - 4.0f, 6.0f, 8.0f);

    const juce::Drawable* icon = nullptr;
    if (name == PresetManager::k_savedPresets.toString())
        icon = m_userIcon.get();
    else if (name == k_favorites.toString())
        icon = m_favoritesIcon.get();

    // The hovered row is set by the window's mouse handlers, since these rows have no components
    // of their own to ask.
    const bool lit = selected || row == m_hoveredRow;
    const auto colour = lit ? Palette::OFF_WHITE : Palette::ACCENT_GREEN;
    if (lit)
    {
        g.setColour(Palette::ACCENT_GREEN);
        g.fillRoundedRectangle(box, 3.0f);
    }
    if (icon != nullptr)
    {
        drawRecoloured(g, icon, colour, {20.0f, (h - 2.0f) / 2.0f - 6.0f, 10.0f, 12.0f},
                       juce::RectanglePlacement::fillDestination, lit ? 1.0f : 0.5f);
        // Icon and gap take no more than the text has: a width of 136 leaves 118 with the text
        // moved from 20 to 38, and a width of 15 leaves 0, not a negative width.
        const auto iconSpan = std::min(textWidth, 10.0f);
        const auto gap = std::min(textWidth - iconSpan, 8.0f);
        textX += iconSpan + gap;
        textWidth -= iconSpan + gap;
    }
    g.setColour(colour);
    g.setFont(m_font);
    // A minimum scale of 0 stands for JUCE's default, which lets a long name be squeezed; 1
    // forbids it.
    g.drawFittedText(name, {juce::roundToInt(textX), 1, juce::roundToInt(textWidth), height - 2},
                     juce::Justification::centredLeft, 1, selected ? 1.0f : 0.0f);
    if (lit)
        drawRecoloured(g, m_arrow.get(), colour, arrowBox, juce::RectanglePlacement::centred, 1.0f);
}

void PresetWindow::CategoryModel::selectedRowsChanged(int row)
{
    const auto name = m_names[row];
    // Remembers the last row that is a real category, for a press on the spacer to return to. The
    // row is -1 when the selection is cleared.
    if (row >= 0 && name.isNotEmpty() && name != PresetManager::k_space.toString())
        m_rememberedRow = row;
    const auto current = m_presets.getCurrentPreset();
    m_presetModel.setCategory(identifierOf(name));
    // Must follow setCategory and precede selectRow, which checks its row against the count taken
    // here.
    m_presetList.updateContent();
    // The current preset is looked for under All and under its own category. Under any other name
    // the search is skipped and the selection cleared, or the old row number would light an
    // unrelated preset.
    const bool mayHoldCurrent =
        name == PresetManager::k_all.toString() || (name.isNotEmpty() && name == current.category.toString());
    const int index = mayHoldCurrent ? indexOf(m_presets.getPresetsForCategory(identifierOf(name)), current) : -1;
    if (index >= 0)
        m_presetList.selectRow(index);
    else
        m_presetList.deselectAllRows();
}

void PresetWindow::CategoryModel::presetListChanged()
{
    m_names = getCategories(m_presets);
}

// ---- the window -----------------------------------------------------------------------------

PresetWindow::PresetWindow(PresetManager& presets, FavoritesManager& favorites)
    : m_presets(presets),
      m_favorites(favorites),
      m_presetModel(presets.getCurrentPreset().category, favorites, presets),
      m_presetList("Plugin Box", &m_presetModel),
      m_categoryModel(presets, m_presetList, m_presetModel),
      m_categoryList("Category Box", &m_categoryModel)
{
    m_categoryList.setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentWhite);
    // Listens to the nested rows as well, which is how pointer events over the category list reach
    // this window's mouse handlers.
    m_categoryList.addMouseListener(this, true);
    addAndMakeVisible(m_categoryList);
    m_presetList.setColour(juce::ListBox::backgroundColourId, juce::Colours::transparentWhite);
    m_presetList.setLookAndFeel(&m_lnf);
    addAndMakeVisible(m_presetList);
    for (auto* list : {&m_categoryList, &m_presetList})
        list->getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId, Palette::ACCENT_GREEN.withAlpha(0.25f));

    m_presets.addListener(this);
    for (auto* list : {&m_categoryList, &m_presetList})
    {
        // Both lists take their row counts before showCurrentPreset selects in them.
        list->updateContent();
        list->repaint();
    }
    showCurrentPreset(m_presets.getCurrentPreset());
    m_background = Style::Artwork::getImage("preset_browser_background_png");
}

PresetWindow::~PresetWindow()
{
    m_presets.removeListener(this);
    // The list must let go of m_lnf before it is destroyed; JUCE asserts on a look-and-feel still
    // in use.
    m_presetList.setLookAndFeel(nullptr);
}

juce::String PresetWindow::getSelectedCategory()
{
    // With nothing selected the row is -1 and the name empty, which showCurrentPreset treats as a
    // category to move away from.
    return m_categoryModel.getNames()[m_categoryList.getSelectedRow()];
}

PresetWindow::PresetModel::PresetListComp* PresetWindow::getRowComponent(int row)
{
    // Null for a row scrolled out of view, which has no component.
    return dynamic_cast<PresetModel::PresetListComp*>(m_presetList.getComponentForRowNumber(row));
}

void PresetWindow::showCurrentPreset(const Preset& preset)
{
    const auto cats = CategoryModel::getCategories(m_presets);
    auto list = m_presets.getPresetsForCategory(preset.category);
    // The fallback when the preset's category is not among the names. The list has at least one
    // entry, as getCategories adds the favourites.
    auto shown = cats[0];
    const auto chosen = getSelectedCategory();
    // Keeps the chosen category where it can show the preset: favourites for a favourite, All for
    // any preset. Otherwise the browser moves to the preset's own category. The list must match
    // the category shown, since the row selected below is an index into it.
    if (chosen == k_favorites.toString() && m_favorites.isFavorite(preset))
    {
        shown = chosen;
        list = m_favorites.getFavorites();
    }
    else if (chosen != PresetManager::k_all.toString())
    {
        for (int i = 0; i < cats.size(); ++i)
            if (cats[i] == preset.category.toString())
            {
                // The manager's row count can be lower than the number of names, and then row 0 is
                // taken instead.
                m_categoryList.selectRow(i < m_categoryModel.getNumRows() ? i : 0);
                shown = cats[i];
            }
    }
    else
    {
        shown = chosen;
        list = m_presets.getPresetsForCategory(PresetManager::k_all);
    }

    m_categoryList.updateContent();
    // Repeated even after selectRow, which sends no news when the row was selected already and so
    // would leave the model's old list in place.
    m_presetModel.setCategory(identifierOf(shown));
    m_presetList.updateContent();

    // Cleared on every call, and set again below if the preset is still not listed.
    m_waitingForListing = false;
    if (const int index = indexOf(list, preset); index >= 0)
    {
        m_presetList.selectRow(index);
        return;
    }
    // A preset being saved is current before its file is written and listed: the browser keeps
    // its category and selects the row once the rescan lists it. Any other unlisted preset has
    // no file.
    if (preset.file != juce::File())
    {
        m_waitingForListing = true;
        m_presetList.deselectAllRows();
        return;
    }
    // Selecting a category can select a preset row through selectedRowsChanged, so the preset list
    // is cleared after it.
    m_categoryList.selectRow(0);
    m_presetList.deselectAllRows();
    m_categoryList.selectRow(0);
    m_categoryList.repaint();
}

void PresetWindow::presetListChanged()
{
    for (auto* list : {&m_categoryList, &m_presetList})
    {
        list->updateContent();
        list->repaint();
    }
    if (m_waitingForListing)
    {
        // The model hears the change right after this window: its names must be new already.
        m_categoryModel.presetListChanged();
        // If the rescan still lacks the preset, this sets the waiting flag again and the next one
        // retries.
        showCurrentPreset(m_presets.getCurrentPreset());
    }
}

void PresetWindow::mouseMove(const juce::MouseEvent& e)
{
    // The event may come from a row or from the window itself, so its position is converted first.
    const auto at = e.getEventRelativeTo(&m_categoryList).getPosition();
    // Gives -1 outside the rows, which clears the hover.
    m_categoryModel.setHoveredRow(m_categoryList.getRowContainingPosition(at.x, at.y));
    m_categoryList.repaint();
}

void PresetWindow::mouseExit(const juce::MouseEvent&)
{
    // Without this the last row pointed at would stay lit after the pointer has left.
    m_categoryModel.setHoveredRow(-1);
    m_categoryList.repaint();
}

void PresetWindow::mouseDown(const juce::MouseEvent& e)
{
    const auto at = e.getEventRelativeTo(&m_categoryList).getPosition();
    const int row = m_categoryList.getRowContainingPosition(at.x, at.y);
    if (row < 0)
        return;
    // A press on the spacer goes back to the remembered category, whose selection fills the preset
    // list again.
    if (m_categoryModel.getNames()[row] == PresetManager::k_space.toString())
    {
        m_categoryList.selectRow(m_categoryModel.getRememberedRow());
        m_categoryList.repaint();
    }
}

void PresetWindow::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    // The category column gives way when the window is narrower than 202. At 600 wide it is 176,
    // so the "Preset" title starts at 206.
    const int c = std::min(w - 26, k_categoryColumn);
    if (m_background.isValid())
        g.drawImage(m_background, getLocalBounds().toFloat(), juce::RectanglePlacement::fillDestination);
    g.setColour(Palette::OFF_WHITE);
    g.fillRoundedRectangle(juce::Rectangle<int>(11, 3, w - 26, h - 48).toFloat(), 8.0f * m_scale);
    g.setColour(Palette::LIGHT_GREY);
    g.fillRect(11, 42, w - 26, 1);

    g.setColour(Palette::ACCENT_GREEN);
    g.setFont(Style::getFont(Style::Face::NexaExtraBold, 14.0f));
    g.drawFittedText("Category", {30, 3, c - 19, 40}, juce::Justification::centredLeft, 1);
    g.drawFittedText("Preset", {30 + c, 3, w - 26 - c - 19, 40}, juce::Justification::centredLeft, 1);

    const auto corner = 8.0f * m_scale;
    juce::Path categoryColumn;
    // Rounds only the bottom left corner, where the column meets the panel's own. Both end at h -
    // 45: 3 + h - 48 and 43 + h - 88.
    categoryColumn.addRoundedRectangle(11.0f, 43.0f, static_cast<float>(k_categoryColumn), static_cast<float>(h - 88),
                                       corner, corner, false, false, true, false);
    g.setColour(Palette::LIGHT_GREY);
    g.fillPath(categoryColumn);
    g.setColour(k_presetColumn);
    g.fillRect(187, 43, w - 26 - k_categoryColumn, h - 88);
}

void PresetWindow::resized()
{
    const int c = std::min(getWidth() - 26, k_categoryColumn);
    // The lists run from 51 to h - 46, one pixel inside the panel.
    const int listHeight = std::max(0, getHeight() - 97);
    m_categoryList.setBounds(11, 51, c, listHeight);
    m_presetList.setBounds(11 + c, 51, getWidth() - 26 - c, listHeight);
    // Whole pixels only: a list 303 high gets rows of 23 and 4 pixels over. The minimum of 1 keeps
    // a list under 13 high from having rows of no height.
    const int rowHeight = std::max(1, listHeight / k_rowsPerList);
    m_categoryList.setRowHeight(rowHeight);
    m_presetList.setRowHeight(rowHeight);
}
} // namespace Velmo::UI::Preset
