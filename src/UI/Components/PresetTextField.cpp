// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/PresetTextField.h"

#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

#include <algorithm>

namespace Velmo::UI::Components
{
namespace Palette = Style::Palette;

// A text editor that leaves its background unpainted and draws its outline through a look-and-feel
// it owns. The constructor installs that look with the font and colours, and the destructor
// removes it. paintOverChildren runs after the text is painted, adds the hint while the field is
// empty and unfocused, and then asks the look-and-feel for the outline.
void PresetTextField::PresetTextFieldLnf::fillTextEditorBackground(juce::Graphics&, int, int, juce::TextEditor&) {}

void PresetTextField::PresetTextFieldLnf::drawTextEditorOutline(juce::Graphics& g, int width, int height,
                                                                juce::TextEditor& editor)
{
    if (!editor.isEnabled())
        return;
    g.setColour(Palette::ACCENT_GREEN);
    // Inset by 1 px on each side so the stroke is not clipped at the edge: a 200 by 30 field gets
    // a 198 by 28 outline.
    g.drawRoundedRectangle(juce::Rectangle<int>(1, 1, std::max(0, width - 2), std::max(0, height - 2)).toFloat(), 3.0f,
                           1.0f);
}

PresetTextField::PresetTextField()
{
    setLookAndFeel(&m_lnf);
    setMultiLine(false);
    setReadOnly(false);
    setIndents(12, 0);
    setJustification(juce::Justification::centredLeft);
    setFont(Style::getFont(Style::Face::InterMedium, 13.0f));
    setColour(juce::TextEditor::textColourId, Palette::ACCENT_GREEN);
    setColour(juce::TextEditor::highlightedTextColourId, Palette::MID_GREY);
    setColour(juce::TextEditor::highlightColourId, Palette::MID_GREY.withAlpha(0.25f));
    setColour(juce::CaretComponent::caretColourId, Palette::MID_GREY);
}

PresetTextField::~PresetTextField()
{
    // m_lnf is destroyed before the TextEditor base, which must not keep using it.
    setLookAndFeel(nullptr);
}

void PresetTextField::paintOverChildren(juce::Graphics& g)
{
    const juce::Rectangle<int> hintArea(getLeftIndent(), getTopIndent(), getWidth() - getLeftIndent(),
                                        getHeight() - getTopIndent());
    // The area is empty when the field is no larger than its indents, and then there is nowhere to
    // write.
    if (!hasKeyboardFocus(false) && isEmpty() && !hintArea.isEmpty())
    {
        g.setColour(Palette::MID_GREY.withAlpha(0.5f));
        g.setFont(getFont());
        g.drawText(k_placeholder, hintArea, juce::Justification::centredLeft, true);
    }
    // This override replaces the base method that normally draws the outline, so it has to be
    // requested here.
    getLookAndFeel().drawTextEditorOutline(g, getWidth(), getHeight(), *this);
}
} // namespace Velmo::UI::Components
