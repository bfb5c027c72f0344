// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Layout/EditSection.h"

#include "Plugin/Processor/PluginProcessor.h"
#include "UI/Style/Artwork.h"

namespace Velmo::UI::Layout
{
namespace
{
// Frames the sample, phrase and effect editors and switches between two layouts. Normally the
// three are stacked; when the phrase editor reports fullscreen through its callback, the other two
// are hidden, the background image is swapped and the phrase editor fills the inner area.
juce::Image backgroundFor(bool fullscreen)
{
    return Style::Artwork::getImage(fullscreen ? "edit_background_fullscreen_png" : "edit_background_png");
}
} // namespace

EditSection::EditSection(Plugin::PluginAudioProcessor& processor, bool compactCurves)
    : m_processor(processor),
      m_background(backgroundFor(false)),
      m_sampleSection(processor),
      m_fxSection(processor),
      m_phraseSection(processor, compactCurves)
{
    m_sampleSection.setTooltip(
        "Sample Edit : In this section, you can and edit each of the 14 individual samples within the loaded bank.");
    addAndMakeVisible(m_sampleSection);
    addAndMakeVisible(m_phraseSection);
    m_phraseSection.onFullscreenChanged = [this](bool fullscreen) { setFullscreen(fullscreen); };
    addAndMakeVisible(m_fxSection);
    setInterceptsMouseClicks(false, true);
}

EditSection::~EditSection()
{
    // The callback captures this section, so it is cleared before the members are destroyed.
    m_phraseSection.onFullscreenChanged = nullptr;
}

void EditSection::setFullscreen(bool fullscreen)
{
    m_fullscreen = fullscreen;
    m_sampleSection.setVisible(!fullscreen);
    m_fxSection.setVisible(!fullscreen);
    m_background = backgroundFor(fullscreen);
    // The page's own size does not change, so the layout must be redone by hand.
    resized();
    repaint();
}

void EditSection::paint(juce::Graphics& g)
{
    g.drawImage(m_background, getLocalBounds().toFloat());
}

void EditSection::resized()
{
    // At 1224 by 744 the inner area is 1208 by 696, which gives three rows of 232.
    m_innerArea = {8, 1, std::max(0, getWidth() - 16), std::max(0, getHeight() - 48)};
    if (m_fullscreen)
    {
        m_phraseSection.setBounds(m_innerArea);
        return;
    }
    auto area = m_innerArea;
    m_sampleSection.setBounds(area.removeFromTop(k_rowHeight));
    m_phraseSection.setBounds(area.removeFromTop(k_rowHeight));
    m_fxSection.setBounds(area);
}
} // namespace Velmo::UI::Layout
