// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Components/Editor/SampleDisplayComponent.h"

#include "Plugin/Processor/PluginProcessor.h"
#include "Plugin/Processor/UserBankHandler.h"
#include "UI/Components/Editor/RefusalReporter.h"
#include "UI/Components/Editor/SampleFileChooser.h"
#include "UI/Components/Editor/SampleInfoOpener.h"
#include "UI/Components/SampleFileCheck.h"
#include "UI/Style/Artwork.h"
#include "UI/Style/EditorCanvas.h"
#include "UI/Style/Fonts.h"
#include "UI/Style/Palette.h"

#include <algorithm>
#include <cmath>

namespace Velmo::UI::Components
{
namespace Palette = Style::Palette;

namespace
{
// Shows the sample of one key as a waveform over a tempo grid, lets the mouse move its start and
// end, and takes new files for the key. Audio arrives from the worker: the timer polls the open
// request, takeAnalysis() keeps its result, and rebuildPaths() and refreshMarkers() turn that into
// shapes for paint(). Marker positions come from the parameters alone: a drag writes parameters,
// and their change notice leads back to refreshMarkers(). Dropped and picked files meet in
// offerToKey(). Choosers and menus can outlive the display, so their callbacks hold weak
// references.
constexpr int k_notesOfKeys[Plugin::PluginAudioProcessor::k_numKeys] = {48, 50, 52, 53, 55, 57, 59,
                                                                        60, 62, 64, 65, 67, 69, 71};
constexpr int k_oneShot = 3;
// The two snap choices that move a marker; with any other value snap() returns the position
// unchanged.
constexpr int k_snapToGrid = 0;
constexpr int k_snapToTransients = 1;
const juce::Rectangle<int> k_loadButtonArea{572, 125, 16, 13};

juce::Font overlayFont()
{
    return Style::getFont(Style::Face::NexaExtraBold, 14.0f);
}

// The grid's division from the choice's text: "1/8" is 8, "1" is 1.
int divisionOf(const juce::String& text)
{
    const auto counted = text.containsChar('/') ? text.fromFirstOccurrenceOf("/", false, false) : text;
    // Text without a number reads as 0. The lower bound of 1 matters because rebuildGrid() divides
    // by the result.
    return std::max(1, counted.getIntValue());
}

const juce::String k_notLoaded{"Sample not loaded"};

// What the drop and the load button share: the screen for the first free position once the file
// is known to be one sample file, and on Save the key takes the new sample. Anything else is
// refused with its reason.
void offerToKey(Plugin::PluginAudioProcessor& processor, int note, const juce::StringArray& files,
                juce::LookAndFeel& alertLook)
{
    if (const auto why = SampleFiles::whyNotOneSampleFile(files))
    {
        refuse(processor, alertLook, k_notLoaded, *why);
        return;
    }
    // Index 0 is valid here, since the check above lets through nothing but a single file.
    const juce::File file(files[0]);
    const int sampleId = SampleDisplayComponent::firstFreeUserSampleId(processor);
    if (sampleId < 0)
    {
        refuse(processor, alertLook, k_notLoaded,
               "the user bank is full (" + juce::String(SampleDisplayComponent::k_numUserSampleIds) +
                   " samples): delete one to make room");
        return;
    }
    // Without an opener there is nowhere to show the screen for the new sample, so the offer ends
    // without a refusal.
    if (SampleInfoOpener::find(processor) == nullptr)
        return;
    // Runs later, on Save, so it carries the note and position by value and is given the processor
    // instead of holding a reference to it.
    const auto assignToKey = [note, sampleId](Plugin::PluginAudioProcessor& owner)
    { owner.assignSample(note, owner.getUserBankHandler().getUserBankId(), sampleId, {}); };
    if (const auto why = offerUserSample(processor, sampleId, file, assignToKey))
        refuse(processor, alertLook, k_notLoaded, *why);
}
} // namespace

SampleDisplayComponent::SampleDisplayComponent(Plugin::PluginAudioProcessor& processor, SampleParamSet* params,
                                               int keyNumber)
    : m_processor(processor),
      m_parameters(processor.getParameterManager()),
      m_startId(params->getParam(SampleParamSet::SampleStart).id),
      m_endId(params->getParam(SampleParamSet::SampleEnd).id),
      m_playbackId(params->getParam(SampleParamSet::Playback).id),
      m_snapId(params->getParam(SampleParamSet::Snap).id),
      m_gridId(params->getParam(SampleParamSet::Grid).id),
      m_attackId(params->getParam(SampleParamSet::Attack).id),
      m_releaseId(params->getParam(SampleParamSet::Release).id),
      m_handOff([this](unsigned) { refreshMarkers(); })
{
    // Keys count from 1 and are clamped to the table: key 8 is slot 7, note 60, and key 0 is
    // treated as key 1.
    const int slot = juce::jlimit(0, Plugin::PluginAudioProcessor::k_numKeys - 1, keyNumber - 1);
    m_note = k_notesOfKeys[slot];
    m_keyIndex = m_processor.getKeyIndexForNote(m_note);
    const auto assignment = m_processor.getBankStateHandler().getSampleForKey(m_keyIndex);
    m_bankId = assignment.bankId;
    m_sampleId = assignment.sampleId;
    // A key without a playable sample makes no request, and the display stays empty. The width may
    // still be 0 here, which yields no waveform; resized() passes the real one on, or
    // takeAnalysis() asks for a redraw.
    if (const auto voice = m_processor.getSampler().getPlayableSample(m_note))
        if (auto sample = voice->getSample())
            m_request = m_worker->analyse(std::move(sample), getWidth());

    m_loadButton.setImage(Style::Artwork::getImage("load_sample_png"), juce::RectanglePlacement::stretchToFit);
    m_loadButton.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    // Added hidden; mouseEnter() shows it.
    addChildComponent(m_loadButton);
    // The button's mouse events come to this component's own handlers, which tell them apart by
    // eventComponent. The destructor has to undo this.
    m_loadButton.addMouseListener(this, false);

    for (const auto* id : {&m_startId, &m_endId, &m_gridId, &m_snapId, &m_releaseId, &m_attackId, &m_playbackId})
        m_parameters.addListener(*id, this);

    // resized() ends in refreshMarkers() as well, but it is skipped while there is no size, so the
    // call below makes sure the parameter values are read at least once.
    if (!getLocalBounds().isEmpty())
        resized();
    refreshMarkers();
    startTimer(k_timerMs);
}

SampleDisplayComponent::~SampleDisplayComponent()
{
    stopTimer();
    // A drag the rebuild cut short still ends for the host.
    endMarkerGestures();
    // The worker shares ownership of the request, so dropping the pointer alone would leave it
    // working on a sample nobody shows.
    if (m_request != nullptr)
        m_request->cancel();
    for (const auto* id : {&m_startId, &m_endId, &m_gridId, &m_snapId, &m_releaseId, &m_attackId, &m_playbackId})
        m_parameters.removeListener(*id, this);
    m_loadButton.removeMouseListener(this);
}

// ---- following the parameters, the worker and the sampler

void SampleDisplayComponent::parameterChanged(const juce::String&, float)
{
    // Markers, paths and repaint() belong to the message thread. A change reported on another
    // thread is posted, and the hand-off's callback runs refreshMarkers() instead; the posted
    // value itself is ignored.
    if (MessageThreadHandOff::onMessageThread())
        refreshMarkers();
    else
        m_handOff.post(1);
}

void SampleDisplayComponent::refreshMarkers()
{
    // Everything is read afresh from the parameters instead of from the change notice, so it does
    // not matter which parameter changed, or whether several changes end in one call.
    m_oneShot = static_cast<int>(m_parameters.getRawValue(m_playbackId)) == k_oneShot;
    m_release = m_parameters.getRawValue(m_releaseId);
    m_attack = m_parameters.getRawValue(m_attackId);
    m_start = m_parameters.getRawValue(m_startId);
    m_end = m_parameters.getRawValue(m_endId);
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    m_startMarker = {w * m_start, 0.0f, k_markerWidth, h};
    // The end marker lies to the left of its position, so its right edge is the exact end: at
    // width 600 an end of 0.5 puts that edge at 300. Painting and dragging use getRight() for this
    // reason.
    m_endMarker = {w * m_end - k_markerWidth, 0.0f, k_markerWidth, h};
    rebuildGrid();
    m_showTransients = static_cast<int>(m_parameters.getRawValue(m_snapId)) == k_snapToTransients;
    repaint();
}

void SampleDisplayComponent::rebuildGrid()
{
    // Cleared before the early return, so a display without audio has neither cells to paint nor
    // edges to snap to.
    m_cells.clear();
    m_edges.clear();
    m_innerCells.clear();
    m_endCells.clear();
    const int n = getNumFrames();
    const auto w = static_cast<double>(getWidth());
    const auto h = static_cast<float>(getHeight());
    if (n <= 0 || w <= 0.0)
        return;
    const auto* grid = m_parameters.getParameter(m_gridId);
    const int division = divisionOf(grid != nullptr ? grid->getCurrentValueAsText() : "1/4");
    const double bpm = m_analysis.bpm.value_or(120.0);
    // A missing, zero, negative or non-finite tempo counts as 120, which makes a bar of four beats
    // last 2 seconds.
    const double tempo = bpm > 0.0 && std::isfinite(bpm) ? bpm : 120.0;
    const double bar = 60.0 / tempo * 4.0;
    const double duration = n / m_analysis.sampleRate;
    // More cells than pixels draw nothing a person could tell apart.
    m_numCells = static_cast<int>(std::min(std::ceil(duration / bar * division), w + 1.0));
    // One pixel of each cell is given up for the gap. For 4 seconds at 120 bpm, division 4 and
    // width 600 there are 8 cells of 0.5 seconds, each 75 pixels wide: 74 drawn and 1 left free.
    const auto cellWidth = static_cast<float>(std::max(0.0, bar / division * (w / duration) - 1.0));

    float left = 0.0f;
    auto remaining = static_cast<float>(w);
    for (int cell = 0; cell < m_numCells; ++cell)
    {
        // left plus remaining stays equal to the full width through the loop, so the last cell is
        // cut short where the sample ends before the grid does.
        const float width = std::min(remaining, cellWidth);
        m_cells.emplace_back(left, 0.0f, width, h);
        m_edges.push_back(left);
        remaining -= width;
        const float gap = std::min(remaining, 1.0f);
        left += width + gap;
        remaining -= gap;
    }
    // The right border of the display closes the list. There is one edge more than there are
    // cells, and snap() works on neighbouring pairs.
    m_edges.push_back(remaining + left);

    // The first cell is rounded on its left, the last on its right; the others are plain.
    for (std::size_t i = 0; i < m_cells.size(); ++i)
    {
        const auto& c = m_cells[i];
        const bool first = i == 0;
        const bool last = i + 1 == m_cells.size() && i > 0;
        if (first || last)
            m_endCells.addRoundedRectangle(c.getX(), c.getY(), c.getWidth(), c.getHeight(), 3.0f, 3.0f, first, last,
                                           first, last);
        else
            m_innerCells.addWithoutMerging(c);
    }
}

void SampleDisplayComponent::timerCallback()
{
    // The worker touches no component, so a finished result waits until this timer picks it up.
    if (m_request != nullptr && m_request->isFinished())
        takeAnalysis();

    const float progress = m_processor.getSampler().getSlotProgress(m_keyIndex);
    // A negative progress is counted from the end: -0.25 becomes 0.75. Both 0 and -1 come out as
    // 0, for which paint() draws no position line.
    const float position = progress < 0.0f ? progress + 1.0f : progress;
    if (std::abs(position - m_playbackPosition) > std::numeric_limits<float>::epsilon())
    {
        m_playbackPosition = position;
        repaint();
    }
}

void SampleDisplayComponent::takeAnalysis()
{
    // Moved out first, so m_request stays empty unless the redraw below fills it; otherwise the
    // next timer tick would take the same result again.
    auto request = std::move(m_request);
    m_analysis = request->getResult();
    // The width moved after the worker drew: draw again from the kept audio.
    if (m_analysis.audio != nullptr && m_analysis.waveform.width != getWidth() && getWidth() > 0)
        m_request = m_worker->redraw(m_analysis, getWidth());
    // If a redraw was just requested, the widths differ and this leaves the paths empty until it
    // is done. The grid and markers already use the new audio.
    rebuildPaths();
    refreshMarkers();
}

void SampleDisplayComponent::rebuildPaths()
{
    // The layers are drawn again for the new paths, and for the new width.
    m_waveformLayer = {};
    m_transientLayer = {};
    for (auto& path : m_paths)
        path.clear();
    for (auto& outline : m_outlines)
        outline.clear();
    const auto& columns = m_analysis.waveform;
    const int w = columns.width;
    // Columns drawn for another width would not line up with the markers, so nothing is built from
    // them.
    if (w <= 0 || w != getWidth())
        return;
    const bool stereo = columns.numChannels > 1;
    // Stereo splits the height into two lanes: at height 101 each is 50 high, with centres at 25
    // and 75 and a half height of 25. A mono channel gets the full height.
    const int lane = stereo ? getHeight() / 2 : getHeight();
    const auto half = static_cast<float>(lane / 2);
    for (int channel = 0; channel < columns.numChannels; ++channel)
    {
        const auto& pairs = columns.channels[static_cast<std::size_t>(channel)];
        const auto centre = static_cast<float>(stereo ? channel * lane + lane / 2 : lane / 2);
        auto& path = m_paths[static_cast<std::size_t>(channel)];
        // The outline has two points per column, and a juce::Path stores three floats for each,
        // hence 6 * w and a little for closing it.
        path.preallocateSpace(6 * w + 4);
        // Out along the maxima from left to right, then back along the minima, which gives one
        // closed shape. Values are subtracted because y grows downwards.
        path.startNewSubPath(0.0f, centre - half * pairs[0].second);
        for (int i = 1; i < w; ++i)
            path.lineTo(static_cast<float>(i), centre - half * pairs[static_cast<std::size_t>(i)].second);
        for (int i = w; --i >= 0;)
            path.lineTo(static_cast<float>(i), centre - half * pairs[static_cast<std::size_t>(i)].first);
        path.closeSubPath();
        // The thin stroke as a shape of its own: filling it costs a fraction of stroking anew.
        juce::PathStrokeType(0.5f).createStrokedPath(m_outlines[static_cast<std::size_t>(channel)], path);
    }
}

void SampleDisplayComponent::resized()
{
    m_loadButton.setBounds(k_loadButtonArea);
    // While the first analysis is under way, the new width is handed to it. Should it come too
    // late, takeAnalysis() sees the mismatch and orders a redraw.
    if (m_request != nullptr && m_analysis.audio == nullptr)
        m_request->setWidth(getWidth());
    else if (m_analysis.audio != nullptr && m_analysis.waveform.width != getWidth())
    {
        // A redraw for an older width is given up in favour of the new one. At width 0 no request
        // is made at all.
        if (m_request != nullptr)
            m_request->cancel();
        m_request = getWidth() > 0 ? m_worker->redraw(m_analysis, getWidth()) : nullptr;
    }
    rebuildPaths();
    refreshMarkers();
}

// ---- painting

void SampleDisplayComponent::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float w = bounds.getWidth();
    const float h = bounds.getHeight();

    g.setColour(Palette::LIGHT_GREY);
    if (m_cells.empty())
        // No sample, no grid: the display still shows where it is.
        g.fillRoundedRectangle(bounds, 3.0f);
    g.fillRectList(m_innerCells);
    g.fillPath(m_endCells);

    // While files hover, the overlay replaces the waveform, markers and ramps; only the grid stays
    // beneath it.
    if (m_dragHover)
    {
        g.setColour(Palette::ACCENT_GREEN.withAlpha(0.1f));
        g.fillRoundedRectangle(bounds, 4.0f);
        juce::Path outline;
        outline.addRoundedRectangle(bounds.reduced(1.0f), 4.0f);
        juce::Path dashed;
        const float dashes[] = {6.0f, 6.0f};
        juce::PathStrokeType(2.0f).createDashedStroke(dashed, outline, dashes, 2);
        g.setColour(Palette::ACCENT_GREEN);
        g.fillPath(dashed);
        g.setFont(overlayFont());
        g.drawText(m_userBankFull ? "User Bank Full" : "Drop Sample Here", getLocalBounds(),
                   juce::Justification::centred, true);
        return;
    }

    // The trimmed-off parts faint, the kept part in full.
    drawWaveform(g, 0.5f);
    {
        // The exclusions must end with this block, or the markers and the shading painted later
        // would be clipped too.
        const juce::Graphics::ScopedSaveState kept(g);
        g.excludeClipRegion(juce::Rectangle<float>(0.0f, 0.0f, m_startMarker.getX(), h).toNearestInt());
        g.excludeClipRegion(
            juce::Rectangle<float>(m_endMarker.getRight(), 0.0f, w - m_endMarker.getRight(), h).toNearestInt());
        drawWaveform(g, 1.0f);
    }

    // The text also appears for a sample whose audio could not be read. It is held back during
    // analysis so that it does not flash up on each key change.
    if (getNumFrames() <= 0 && !isAnalysing())
    {
        g.setColour(Palette::ACCENT_GREEN);
        g.setFont(overlayFont());
        g.drawText("No Sample Loaded", getLocalBounds(), juce::Justification::centred, true);
    }

    // The ramps come in two passes: their lines here, beneath the position line and markers, and
    // their shading at the very end over everything else.
    if (m_oneShot)
        paintRamps(g, false);

    if (std::abs(m_playbackPosition) > std::numeric_limits<float>::epsilon())
    {
        g.setColour(Palette::ACCENT_GREEN);
        // The position runs within the kept part: with start 0.25, end 0.75 and position 0.5 the
        // line stands at half the width. The 0.5 subtracted centres its one pixel.
        g.drawRect(juce::Rectangle<float>(w * (m_start + (m_end - m_start) * m_playbackPosition) - 0.5f, 0.0f, 1.0f, h),
                   1.0f);
    }

    g.setColour(Palette::ACCENT_GREEN);
    const float x0 = m_startMarker.getX();
    g.fillRect(x0, 0.0f, 1.0f, h);
    juce::Path triangles;
    triangles.addTriangle(x0, 0.0f, x0 + k_markerWidth, 6.0f, x0, 12.0f);
    const float x1 = m_endMarker.getX();
    g.fillRect(m_endMarker.getRight() - 1.0f, 0.0f, 1.0f, h);
    triangles.addTriangle(x1 + k_markerWidth, 0.0f, x1, 6.0f, x1 + k_markerWidth, 12.0f);
    g.fillPath(triangles);

    const float keptLeft = std::round(m_startMarker.getX());
    const float keptRight = std::round(m_endMarker.getRight());
    // Nothing prevents the start from being dragged past the end, and then there is no kept part
    // to tint.
    if (keptRight > keptLeft)
    {
        g.setColour(Palette::ACCENT_GREEN.withAlpha(0.1f));
        g.fillRect(keptLeft, 0.0f, keptRight - keptLeft, h);
    }

    // Transients are fractions of the sample's length, so the width scales them. The layer keeps
    // its picture until rebuildPaths() resets it, so a new list shows up only after that call.
    if (m_showTransients && !m_analysis.transients.empty())
        m_transientLayer.draw(g, getLocalBounds(), 1.0f,
                              [this, w, h](juce::Graphics& layer)
                              {
                                  layer.setColour(Palette::ACCENT_GREEN);
                                  for (float t : m_analysis.transients)
                                      layer.drawRect(juce::Rectangle<float>(w * t - 0.5f, 0.0f, 1.0f, h), 1.0f);
                              });

    if (m_oneShot)
        paintRamps(g, true);
}

void SampleDisplayComponent::CachedLayer::draw(juce::Graphics& g, juce::Rectangle<int> size, float opacity,
                                               const std::function<void(juce::Graphics&)>& render)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The size is not compared: whoever changes it must reset the layer, as rebuildPaths() does on
    // each resize. A new pixel scale, such as after a move to another screen, is noticed here.
    if (!image.isValid() || !juce::approximatelyEqual(scale, imageScale))
    {
        imageScale = scale;
        // The image has physical pixels: 600 wide at scale 2 gives 1200. At least one pixel each
        // way keeps the image valid for an empty size.
        image =
            juce::Image(juce::Image::ARGB, std::max(1, juce::roundToInt(static_cast<float>(size.getWidth()) * scale)),
                        std::max(1, juce::roundToInt(static_cast<float>(size.getHeight()) * scale)), true);
        juce::Graphics layer(image);
        // render() goes on drawing in component coordinates; the transform takes them to the
        // image's pixels, and the inverse scale below brings the image back to size.
        layer.addTransform(juce::AffineTransform::scale(scale));
        render(layer);
    }
    g.setOpacity(opacity);
    g.drawImageTransformed(image, juce::AffineTransform::scale(1.0f / scale));
}

void SampleDisplayComponent::drawWaveform(juce::Graphics& g, float opacity)
{
    if (m_paths[0].isEmpty())
        return;
    // The layer is rendered in full colour and the opacity applied when it is placed, so the faint
    // and the full pass in paint() share one image.
    m_waveformLayer.draw(g, getLocalBounds(), opacity,
                         [this](juce::Graphics& layer)
                         {
                             layer.setColour(Palette::ACCENT_GREEN);
                             for (std::size_t channel = 0; channel < m_paths.size(); ++channel)
                             {
                                 layer.fillPath(m_paths[channel]);
                                 layer.fillPath(m_outlines[channel]);
                             }
                         });
}

// The attack ramp rises from the start, the release ramp falls to the end; each closes a triangle
// with the top edge, shaded last.
void SampleDisplayComponent::paintRamps(juce::Graphics& g, bool shade) const
{
    const int n = getNumFrames();
    // The kept length in frames, negative when the start lies past the end. The limits below then
    // turn negative as well, and neither ramp is drawn.
    const auto trim = static_cast<int>(std::round((m_end - m_start) * static_cast<float>(n)));
    if (n <= 0 || trim == 0)
        return;
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    const double rate = m_analysis.sampleRate;
    // The times are in milliseconds: 100 ms at 44100 Hz is 4410 frames, which in a sample of 44100
    // frames spans a tenth of the width. No ramp is longer than the kept part.
    const int release = std::min(trim, static_cast<int>(static_cast<double>(m_release) * rate / 1000.0));
    const int attack = std::min(trim, static_cast<int>(static_cast<double>(m_attack) * rate / 1000.0));
    const auto fn = static_cast<float>(n);

    // Each ramp runs from its marker's foot to the top, where the triangle closes at the marker.
    const auto ramp = [&](float markerX, float otherX)
    {
        const juce::Point<float> foot(markerX, h);
        const juce::Point<float> top(otherX, 0.0f);
        if (!shade)
        {
            g.setColour(Palette::ACCENT_GREEN.withAlpha(0.75f));
            g.drawLine({foot, top}, 1.0f);
            return;
        }
        juce::Path triangle;
        triangle.addTriangle(foot, top, {markerX, 0.0f});
        const juce::Graphics::ScopedSaveState kept(g);
        g.reduceClipRegion(triangle);
        g.setColour(juce::Colours::black.withAlpha(0.25f));
        g.fillRect(getLocalBounds());
    };
    if (release > 0)
        ramp(w * m_end, w * (m_end - static_cast<float>(release) / fn));
    if (attack > 0)
        ramp(w * m_start, w * (m_start + static_cast<float>(attack) / fn));
}

// ---- markers

int SampleDisplayComponent::hitTestMarker(juce::Point<float> point) const
{
    // The markers are narrow, so each can be grabbed from k_grabReach pixels to either side as
    // well.
    const auto reach = [](juce::Rectangle<float> marker)
    { return marker.withX(marker.getX() - k_grabReach).withWidth(marker.getWidth() + 2.0f * k_grabReach); };
    const bool onStart = reach(m_startMarker).contains(point);
    const bool onEnd = reach(m_endMarker).contains(point);
    // With both in reach the nearer centre wins, and a tie goes to the start marker.
    if (onStart && onEnd)
    {
        const float toStart = std::abs(point.x - m_startMarker.getCentreX());
        const float toEnd = std::abs(point.x - m_endMarker.getCentreX());
        return toEnd < toStart ? EndMarker : StartMarker;
    }
    if (onStart)
        return StartMarker;
    return onEnd ? EndMarker : -1;
}

float SampleDisplayComponent::snap(float px, float value) const
{
    const auto w = static_cast<float>(getWidth());
    // px and value are the same position, in pixels and as a fraction of the width. Grid edges are
    // kept in pixels and transients as fractions, so each case compares in its own unit; the
    // result is always a fraction.
    switch (static_cast<int>(m_parameters.getRawValue(m_snapId)))
    {
        case k_snapToGrid:
        {
            if (m_edges.empty())
                return value;
            // With edges at 75 and 150 in a width of 600, px 100 is 25 from the left one and 50
            // from the right, so the result is 75 / 600 = 0.125. An exact middle goes right.
            for (std::size_t i = 0; i + 1 < m_edges.size(); ++i)
                if (m_edges[i] <= px && px <= m_edges[i + 1])
                    return (px - m_edges[i] < m_edges[i + 1] - px ? m_edges[i] : m_edges[i + 1]) / w;
            return m_edges.back() / w;
        }
        case k_snapToTransients:
        {
            const auto& t = m_analysis.transients;
            if (t.size() < 2)
                return value;
            // Before the first transient the value goes to the start of the sample, and after the
            // last to its end, not to the transient beside it.
            if (value < t.front())
                return 0.0f;
            // Relies on transients in ascending order. Between 0.2 and 0.5, a value of 0.3 goes to
            // 0.2.
            for (std::size_t i = 0; i + 1 < t.size(); ++i)
                if (t[i] <= value && value <= t[i + 1])
                    return value - t[i] < t[i + 1] - value ? t[i] : t[i + 1];
            return 1.0f;
        }
        default:
            return value;
    }
}

void SampleDisplayComponent::beginMarkerGesture(int marker)
{
    // The flag keeps begin and end in pairs for the host: in a linked drag, pressing Shift again
    // asks for a gesture that may already be open.
    auto& open = m_gestureOpen[static_cast<std::size_t>(marker)];
    if (!open)
        m_parameters.beginChangeGesture(idOf(marker));
    open = true;
}

void SampleDisplayComponent::endMarkerGestures()
{
    // Ends just the gestures that are open, so it can be called at any time: from mouseUp() and
    // again from the destructor.
    for (int marker : {StartMarker, EndMarker})
        if (auto& open = m_gestureOpen[static_cast<std::size_t>(marker)])
        {
            m_parameters.endChangeGesture(idOf(marker));
            open = false;
        }
}

// ---- mouse

void SampleDisplayComponent::mouseMove(const juce::MouseEvent& e)
{
    // Moves over the load button arrive here too, with positions relative to the button.
    if (e.eventComponent != this)
        return;
    const int marker = hitTestMarker(e.position);
    // Sample ids count from 1 in groups of 14: id 14 reads as Bank 1 Sample 14, id 15 as Bank 2
    // Sample 1.
    if (marker == StartMarker)
        m_tooltip = "Sample Starting Point : Set the start point of the sample.";
    else if (marker == EndMarker)
        m_tooltip = "Sample End Point : Set the end point of the sample.";
    else if (m_sampleId >= 1)
        m_tooltip = "Waveform Display : Bank " + juce::String((m_sampleId - 1) / 14 + 1) + " Sample " +
                    juce::String((m_sampleId - 1) % 14 + 1) + "\n";
    else
        m_tooltip = "Waveform Display : No Sample Loaded\n";
    setMouseCursor(marker >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void SampleDisplayComponent::mouseEnter(const juce::MouseEvent& e)
{
    if (e.eventComponent == &m_loadButton)
        m_loadButton.setAlpha(0.5f);
    else
        m_loadButton.setVisible(true);
}

void SampleDisplayComponent::mouseExit(const juce::MouseEvent& e)
{
    if (e.eventComponent == &m_loadButton)
        m_loadButton.setAlpha(1.0f);
    // Moving onto the load button also counts as leaving the display. Testing the position keeps
    // the button visible then, and hides it once the pointer is really outside.
    if (!getLocalBounds().contains(e.getEventRelativeTo(this).getPosition()))
        m_loadButton.setVisible(false);
}

void SampleDisplayComponent::mouseDown(const juce::MouseEvent& e)
{
    if (e.eventComponent == &m_loadButton)
    {
        launchChooser();
        return;
    }
    // Without audio there is nothing to trim and no menu to offer, but the load button above still
    // works.
    if (e.eventComponent != this || getNumFrames() <= 0)
        return;
    if (e.mods.isPopupMenu())
    {
        // Samples from other banks have no menu, as both of its entries act on the user bank.
        if (m_processor.getUserBankHandler().isUserBank(m_bankId))
            showUserSampleMenu(e.getScreenPosition());
        return;
    }
    const int marker = hitTestMarker(e.position);
    m_dragging = marker >= 0;
    m_linked = e.mods.isShiftDown();
    // The distance is taken before anything moves, so a linked drag keeps the length the sample
    // had at the press.
    if (m_linked)
        m_linkDistance = m_parameters.getNormalisedValue(m_endId) - m_parameters.getNormalisedValue(m_startId);
    if (!m_dragging)
        return;
    m_draggingStart = marker == StartMarker;
    // The offset from the pointer to the marker's exact position: with the end at 300 and a press
    // at 296 it is 4, so the marker does not jump to the pointer.
    m_grabOffset = (m_draggingStart ? m_startMarker.getX() : m_endMarker.getRight()) - e.position.x;
    beginMarkerGesture(marker);
    if (m_linked)
        beginMarkerGesture(m_draggingStart ? EndMarker : StartMarker);
}

void SampleDisplayComponent::mouseDrag(const juce::MouseEvent& e)
{
    if (!m_dragging || e.eventComponent != this)
        return;
    const bool shift = e.mods.isShiftDown();
    // Shift pressed in the middle of a drag links the markers at their present distance. Letting
    // go of it unlinks them, but the second gesture stays open until mouseUp().
    if (shift && !m_linked)
    {
        m_linkDistance = m_parameters.getNormalisedValue(m_endId) - m_parameters.getNormalisedValue(m_startId);
        beginMarkerGesture(m_draggingStart ? EndMarker : StartMarker);
    }
    m_linked = shift;

    const auto w = static_cast<float>(getWidth());
    // The limits also keep the value handed to snap() between 0 and 1.
    const float px = juce::jlimit(0.0f, w, m_grabOffset + e.position.x);
    const float value = snap(px, w > 0.0f ? px / w : 0.0f);
    if (m_linked)
    {
        // The other marker stops at the border: a distance of 0.3 and a start at 0.8 give an end
        // of 1, not 1.1. m_linkDistance itself is unchanged, so dragging back restores the length.
        if (m_draggingStart)
            m_parameters.setValueNormalised(m_endId, juce::jlimit(0.0f, 1.0f, m_linkDistance + value), true);
        else
            m_parameters.setValueNormalised(m_startId, juce::jlimit(0.0f, 1.0f, value - m_linkDistance), true);
    }
    // The marker rectangles are not touched here; they follow through parameterChanged().
    m_parameters.setValueNormalised(m_draggingStart ? m_startId : m_endId, value, true);
}

void SampleDisplayComponent::mouseUp(const juce::MouseEvent& e)
{
    if (!m_dragging || e.eventComponent != this)
        return;
    m_dragging = false;
    m_grabOffset = 0.0f;
    endMarkerGestures();
}

void SampleDisplayComponent::showUserSampleMenu(juce::Point<int> screenPosition)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    menu.addItem(1, "Edit Sample Info");
    menu.addItem(2, "Delete Sample");
    auto options = juce::PopupMenu::Options().withTargetScreenArea({screenPosition.x, screenPosition.y, 1, 1});
    // With the canvas as its parent the menu opens inside the editor instead of in a window of its
    // own.
    if (auto* canvas = Style::findEditorCanvas(*this))
        options = options.withParentComponent(canvas);
    // The choice holds on to the sample it was opened on, whether or not the display still stands.
    const juce::WeakReference<Plugin::PluginAudioProcessor> owner(&m_processor);
    // Returns at once. The callback owns copies of all it needs, and the display is used only for
    // a repaint if it still exists.
    menu.showMenuAsync(options,
                       [owner, sampleId = m_sampleId, display = SafePointer<SampleDisplayComponent>(this)](int chosen)
                       {
                           auto* processor = owner.get();
                           // Neither entry acts without a processor and an open screen opener, so
                           // a menu answered after the editor has closed deletes nothing.
                           if (processor == nullptr || SampleInfoOpener::find(*processor) == nullptr)
                               return;
                           // A menu dismissed without a choice gives 0 and matches neither case.
                           if (chosen == 1)
                               editUserSampleInfo(*processor, sampleId);
                           else if (chosen == 2)
                               processor->getUserBankHandler().removeSample(sampleId);
                           if (display != nullptr)
                               display->repaint();
                       });
}

// ---- files

int SampleDisplayComponent::firstFreeUserSampleId(Plugin::PluginAudioProcessor& processor)
{
    // No user bank yet means that every position is free, so the first is offered.
    const auto bank = processor.getUserBankHandler().getUserBank();
    if (bank == nullptr)
        return 1;
    const auto& samples = bank->getSamples();
    // The lowest gap is filled first: with 1, 2 and 4 taken the answer is 3. When all are taken,
    // -1 tells the callers that the bank is full.
    for (int id = 1; id <= k_numUserSampleIds; ++id)
        if (samples.find(id) == samples.end())
            return id;
    return -1;
}

void SampleDisplayComponent::launchChooser()
{
    m_loadButton.setVisible(false);
    // The chooser outlives the display it was opened from (a key change rebuilds the display):
    // the file goes to the key it was picked for.
    const juce::WeakReference<Plugin::PluginAudioProcessor> owner(&m_processor);
    SampleFileChooser::launch(
        m_processor,
        [owner, note = m_note, display = SafePointer<SampleDisplayComponent>(this)](const juce::File& picked)
        {
            // The processor may have been deleted while the chooser was open.
            if (owner == nullptr)
                return;
            // The alert needs some look-and-feel even when the display is gone, so the default one
            // steps in.
            auto& alertLook =
                display != nullptr ? display->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
            takeChosenFile(*owner, note, picked, alertLook);
        });
}

void SampleDisplayComponent::takeChosenFile(Plugin::PluginAudioProcessor& processor, int note, const juce::File& file,
                                            juce::LookAndFeel& alertLook)
{
    // Closed without a file: the person's own choice, with nothing to explain.
    if (file == juce::File())
    {
        alertLook.playAlertSound();
        return;
    }
    // Wrapped as a list of one, so that a picked file passes the same checks as a dropped one.
    offerToKey(processor, note, juce::StringArray(file.getFullPathName()), alertLook);
}

void SampleDisplayComponent::fileDragEnter(const juce::StringArray&, int, int)
{
    m_dragHover = true;
    // Looked up once on entry instead of in each paint(). It only chooses the overlay's text;
    // offerToKey() checks again on the drop.
    m_userBankFull = firstFreeUserSampleId(m_processor) < 0;
    repaint();
}

void SampleDisplayComponent::fileDragExit(const juce::StringArray&)
{
    m_dragHover = false;
    repaint();
}

void SampleDisplayComponent::filesDropped(const juce::StringArray& files, int, int)
{
    // The hover state is cleared before the offer, because afterwards this component may no longer
    // exist.
    m_dragHover = false;
    repaint();
    // A screen that answers at once may have the key's display rebuilt before this returns.
    const SafePointer<SampleDisplayComponent> self(this);
    offerToKey(m_processor, m_note, files, getLookAndFeel());
    // From here on no member may be touched unless the display has survived the offer.
    if (self == nullptr)
        return;
    // Brings the plug-in's window to the front after a drag from another program, without taking
    // the keyboard focus from the host. (Toggling always-on-top would re-create the window on this
    // platform, under the drop that is still being delivered to it.)
    if (auto* top = getTopLevelComponent(); top != nullptr && top != this && top->isOnDesktop())
        top->toFront(false);
}
} // namespace Velmo::UI::Components
