// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmo::UI::Components
{
// The editor's help window: a text "Name : sentence" shows as a card with the name as its title
// and the sentence as a wrapped paragraph. It gives tips only while switched on.
class TooltipComponent : public juce::TooltipWindow
{
public:
    class TooltipLnf : public juce::LookAndFeel_V4
    {
    public:
        TooltipLnf();

        juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                              juce::Rectangle<int> parentArea) override;
        void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;

    private:
        juce::Image m_background;
    };

    TooltipComponent();
    ~TooltipComponent() override;

    void setTooltipsEnabled(bool enabled);
    bool areTooltipsEnabled() const { return m_enabled; }

    juce::String getTipFor(juce::Component&) override;

    TooltipLnf& getTooltipLookAndFeel() { return m_lnf; }

    static constexpr int k_width = 390;

private:
    TooltipLnf m_lnf;
    bool m_enabled = false;
};
} // namespace Velmo::UI::Components
