// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Sequencer/Curve.h"
#include "Parameters/ParameterManager.h"
#include "SequencerState/SequencerStateHandler.h"
#include "Parameters/MessageThreadHandOff.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace Velmo::Plugin
{
class PluginAudioProcessor;
} // namespace Velmo::Plugin

namespace Velmo::UI::Components
{
// The modulation curve of one target of one phrase: nodes {x, y, tension} drawn over the lane's 32
// columns, dragged, added and removed with the mouse. The state handler stores the nodes; the
// display keeps a copy for drawing and hit-testing, patched by the handler's notifications, and
// draws it exactly as the sequencer plays it.
//
// Threads: message thread, except the notifications, which may come on any thread; those heard
// elsewhere are handed over (see MessageThreadHandOff).
class LfoDisplayComponent : public juce::Component,
                            public Plugin::SequencerStateHandler::Listener,
                            private juce::Timer,
                            public ParameterManager::Listener
{
public:
    struct NodeEntry
    {
        juce::Rectangle<float> nodeArea;
        juce::Rectangle<float> handleArea; // empty for the last node
        float x = 0.0f;
        float y = 0.0f;
        float tension = 0.5f;
        int id = 0;
    };

    static constexpr int k_numColumns = 32;
    static constexpr float k_margin = 7.0f;
    static constexpr int k_playheadIntervalMs = 30;

    // The flag is kept for the editor's callers; the display draws the same either way.
    LfoDisplayComponent(Plugin::PluginAudioProcessor& processor, bool compact);
    ~LfoDisplayComponent() override;

    void setTarget(const juce::Identifier& target);
    const juce::Identifier& getTarget() const { return m_target; }
    void setPhrase(int phrase);
    int getPhrase() const { return m_phrase; }

    // Replaces the free nodes by 4 to 10 random ones at distinct sixteenths.
    void randomise();
    void setRandomSeed(juce::int64 seed) { m_random.setSeed(seed); }

    // The nodes in the sequencer's order, laid out; the curve as the sequencer plays it.
    const std::vector<NodeEntry>& getNodes() const { return m_nodes; }
    double getCurveValueAt(double x) const;
    juce::Rectangle<float> getPlotArea() const { return m_area; }
    const std::vector<juce::Rectangle<float>>& getColumns() const { return m_columns; }
    int getActiveStepCount() const { return m_activeSteps; }
    bool isPlaying() const { return m_playing; }
    double getPlayheadPosition() const { return m_playhead; }
    int getNumRefreshes() const { return m_numRefreshes; }
    bool isRefreshPending() const { return m_handOff.isPending(); }

    // The playhead follows the lane; public so that a test steps it without waiting.
    void timerCallback() override;

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;

    void lfoNodeChanged(juce::String target, int phrase, int nodeId, float x, float y, float tension) override;
    void lfoNodeAdded(juce::String target, int phrase, int nodeId, float x, float y, float tension) override;
    void lfoNodeRemoved(juce::String target, int phrase, int nodeId) override;
    void stateReloaded() override;
    // Any thread.
    void parameterChanged(const juce::String& id, float value) override;

private:
    enum HandOffFlags : unsigned
    {
        k_nodesChanged = 1,
        k_timingChanged = 2
    };

    struct StoredNode
    {
        int id;
        float x;
        float y;
        float tension;
    };

    void handOff(unsigned posted);
    void readStepCount();
    void reloadNodes();
    void nodesChanged();
    void updateNodeBounds();
    void listenToStepParameters(bool listen);
    bool isOurs(const juce::String& target, int phrase) const;
    juce::Point<float> centreOf(float x, float y) const;
    void showCurveMenu(juce::Point<int> screenPosition);

    Plugin::PluginAudioProcessor& m_processor;
    Plugin::SequencerStateHandler& m_handler;
    ParameterManager& m_parameters;
    int m_phrase = 0;
    juce::Identifier m_target;
    juce::String m_targetStepsId;
    juce::String m_targetLinkId;
    juce::String m_phraseStepsId;
    int m_activeSteps = k_numColumns;

    std::vector<juce::Rectangle<float>> m_columns;
    juce::Rectangle<float> m_area;
    // The nodes as the tree holds them, in its order; the sequencer sorts them stably by x.
    std::vector<StoredNode> m_stored;
    Core::Sequencer::CurveNodes m_curve{};
    std::vector<NodeEntry> m_nodes;

    double m_playhead = 0.0;
    bool m_playing = false;

    bool m_grabbed = false;
    int m_grabbedId = -1;
    bool m_grabbedHandle = false;
    juce::Point<float> m_grabOffset;

    juce::Random m_random;
    int m_numRefreshes = 0;
    MessageThreadHandOff m_handOff;
};
} // namespace Velmo::UI::Components
