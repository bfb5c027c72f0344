// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Layout/EditFXSection.h"
#include "UI/Layout/EditPhraseSection.h"
#include "UI/Layout/EditSampleSection.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmo::Plugin
{
class PluginAudioProcessor;
} // namespace Velmo::Plugin

namespace Velmo::UI::Layout
{
// The edit page: the sample editor, the phrase editor and the effect page stacked in one frame;
// in its fullscreen view the phrase editor takes the whole page. Clicks on the frame itself pass
// to what lies below.
class EditSection : public juce::Component
{
public:
    static constexpr int k_rowHeight = 232;

    // compactCurves goes to the phrase editor (false on the edit page).
    EditSection(Plugin::PluginAudioProcessor& processor, bool compactCurves);
    ~EditSection() override;

    void setFullscreen(bool fullscreen);
    bool isFullscreen() const { return m_fullscreen; }

    EditSampleSection& getSampleSection() { return m_sampleSection; }
    EditFXSection& getFXSection() { return m_fxSection; }
    EditPhraseSection& getPhraseSection() { return m_phraseSection; }
    juce::Rectangle<int> getInnerArea() const { return m_innerArea; }

    void paint(juce::Graphics&) override;
    void resized() override;

private:
    Plugin::PluginAudioProcessor& m_processor;
    juce::Image m_background;
    juce::Rectangle<int> m_innerArea;
    EditSampleSection m_sampleSection;
    EditFXSection m_fxSection;
    EditPhraseSection m_phraseSection;
    bool m_fullscreen = false;
};
} // namespace Velmo::UI::Layout
