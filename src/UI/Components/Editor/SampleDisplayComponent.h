// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/ParameterManager.h"
#include "Parameters/SampleParamSet.h"
#include "Parameters/MessageThreadHandOff.h"
#include "UI/Components/Editor/SampleAnalysisWorker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace Velmo::Plugin
{
class PluginAudioProcessor;
} // namespace Velmo::Plugin

namespace Velmo::UI::Components
{
// The waveform of the sample on one key, over its tempo grid, with the key's start and end
// markers, its one-shot ramps, its playhead and, while the key snaps to them, its transients.
// Dragging a marker sets the key's start or end, snapped to the grid or the transients; Shift
// moves the other marker with it. A file dropped on the display, or picked with its load button,
// goes through the sample-info screen into the user bank and then onto this key.
//
// A display serves one key for its whole life: the sample edit section builds a new one when the
// key or its sample changes. The sample is read and analysed on the shared worker, so building a
// display never waits for the audio; until the worker is done the display shows no waveform.
//
// Threads: message thread. Parameter changes from other threads (automation on the audio
// thread) are handed over without allocating and re-read there.
class SampleDisplayComponent : public juce::Component,
                               public ParameterManager::Listener,
                               public juce::SettableTooltipClient,
                               public juce::FileDragAndDropTarget,
                               public juce::Timer
{
public:
    static constexpr int k_width = 591;
    static constexpr int k_height = 142;
    static constexpr float k_markerWidth = 7.0f;
    static constexpr float k_grabReach = 10.0f;
    static constexpr int k_timerMs = 30;
    static constexpr int k_numUserSampleIds = 112;

    // keyNumber counts the keys from 1 to 14.
    SampleDisplayComponent(Plugin::PluginAudioProcessor& processor, SampleParamSet* params, int keyNumber);
    ~SampleDisplayComponent() override;

    // What the display shows now.
    int getKeyIndex() const { return m_keyIndex; }
    int getNote() const { return m_note; }
    int getBankId() const { return m_bankId; }
    int getSampleId() const { return m_sampleId; }
    bool isAnalysing() const { return m_request != nullptr; }
    const SampleAnalysis& getAnalysis() const { return m_analysis; }
    int getNumFrames() const { return m_analysis.getNumFrames(); }
    const std::vector<float>& getTransients() const { return m_analysis.transients; }
    const WaveformColumns& getWaveformColumns() const { return m_analysis.waveform; }
    const juce::Path& getWaveformPath(int channel) const { return m_paths[static_cast<std::size_t>(channel)]; }
    int getNumGridCells() const { return m_numCells; }
    const std::vector<juce::Rectangle<float>>& getGridCells() const { return m_cells; }
    // The cells' left edges and the last one's right edge, in pixels.
    const std::vector<float>& getGridEdges() const { return m_edges; }
    juce::Rectangle<float> getStartMarkerArea() const { return m_startMarker; }
    juce::Rectangle<float> getEndMarkerArea() const { return m_endMarker; }
    bool isOneShot() const { return m_oneShot; }
    bool isShowingTransients() const { return m_showTransients; }
    bool isDragHover() const { return m_dragHover; }
    bool isUserBankFull() const { return m_userBankFull; }
    bool isDragging() const { return m_dragging; }
    float getPlaybackPosition() const { return m_playbackPosition; }
    juce::Component& getLoadButton() { return m_loadButton; }

    // 0 the start marker, 1 the end marker, -1 neither; the nearer one where both reach.
    int hitTestMarker(juce::Point<float> point) const;

    // The first free user-bank position (1 to 112), 1 while there is no user bank, -1 when full.
    static int firstFreeUserSampleId(Plugin::PluginAudioProcessor& processor);
    // A file picked for the key with the note: the alert sound when none was picked, refused
    // with its reason when it fails the drop's checks, else offered to the user bank for that key.
    static void takeChosenFile(Plugin::PluginAudioProcessor& processor, int note, const juce::File& file,
                               juce::LookAndFeel& alertLook);

    void paint(juce::Graphics&) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent&) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;

    void parameterChanged(const juce::String& id, float value) override;
    juce::String getTooltip() override { return m_tooltip; }

    bool isInterestedInFileDrag(const juce::StringArray&) override { return true; }
    void fileDragEnter(const juce::StringArray&, int, int) override;
    void fileDragMove(const juce::StringArray&, int, int) override {}
    void fileDragExit(const juce::StringArray&) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    // Every 30 ms: the worker's result once it is there, and the key's play position. Public so
    // that a test steps it.
    void timerCallback() override;

private:
    enum Marker : int
    {
        StartMarker = 0,
        EndMarker = 1
    };

    void refreshMarkers();
    void rebuildGrid();
    void rebuildPaths();
    void takeAnalysis();
    float snap(float px, float value) const;
    void beginMarkerGesture(int marker);
    void endMarkerGestures();
    const juce::String& idOf(int marker) const { return marker == StartMarker ? m_startId : m_endId; }
    void launchChooser();
    void showUserSampleMenu(juce::Point<int> screenPosition);
    void paintRamps(juce::Graphics& g, bool shade) const;
    void drawWaveform(juce::Graphics& g, float opacity);

    Plugin::PluginAudioProcessor& m_processor;
    ParameterManager& m_parameters;
    juce::String m_startId, m_endId, m_playbackId, m_snapId, m_gridId, m_attackId, m_releaseId;

    int m_note = -1;
    int m_keyIndex = 0;
    int m_bankId = -1;
    int m_sampleId = -1;

    juce::SharedResourcePointer<SampleAnalysisWorker> m_worker;
    SampleAnalysisWorker::RequestPtr m_request;
    SampleAnalysis m_analysis;
    std::array<juce::Path, 2> m_paths;
    std::array<juce::Path, 2> m_outlines;
    // What every paint draws the same, kept at the screen's resolution: a long sample's paths, or
    // hundreds of transient lines, cost several milliseconds to fill, and the playhead repaints
    // every 30 ms.
    struct CachedLayer
    {
        juce::Image image;
        float imageScale = 1.0f;

        void draw(juce::Graphics& g, juce::Rectangle<int> size, float opacity,
                  const std::function<void(juce::Graphics&)>& render);
    };
    CachedLayer m_waveformLayer;
    CachedLayer m_transientLayer;

    int m_numCells = 16;
    std::vector<juce::Rectangle<float>> m_cells;
    juce::RectangleList<float> m_innerCells;
    juce::Path m_endCells;
    std::vector<float> m_edges;

    juce::Rectangle<float> m_startMarker, m_endMarker;
    float m_start = 0.0f, m_end = 1.0f, m_attack = 0.0f, m_release = 0.0f;
    bool m_oneShot = false;
    bool m_showTransients = false;

    bool m_dragging = false;
    bool m_draggingStart = false;
    bool m_linked = false;
    float m_grabOffset = 0.0f;
    float m_linkDistance = 0.0f;
    std::array<bool, 2> m_gestureOpen{};

    float m_playbackPosition = 0.0f;

    bool m_dragHover = false;
    bool m_userBankFull = false;

    juce::ImageComponent m_loadButton;
    juce::String m_tooltip;

    // Last, so that it goes first: no handed-over refresh runs on a half-destroyed display.
    MessageThreadHandOff m_handOff;
};
} // namespace Velmo::UI::Components
