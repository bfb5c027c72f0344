// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

namespace UiTesting
{
// The areas a component and its children ask to have repainted, as its window would hear them,
// noted at once whatever the display does meanwhile (its own exposures are not asked for). While
// it is installed nothing of the component is painted. The component owns it; installing it
// asks for one repaint of the whole component.
class RepaintRequests : public juce::CachedComponentImage
{
public:
    static RepaintRequests& on(juce::Component& c)
    {
        auto* requests = new RepaintRequests(c);
        c.setCachedComponentImage(requests);
        return *requests;
    }

    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.push_back(m_component.getLocalBounds());
        return false;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        areas.push_back(area);
        return false;
    }
    void releaseResources() override {}

    std::vector<juce::Rectangle<int>> take() { return std::exchange(areas, {}); }

    std::vector<juce::Rectangle<int>> areas;

private:
    explicit RepaintRequests(juce::Component& c) : m_component(c) {}

    juce::Component& m_component;
};
} // namespace UiTesting
