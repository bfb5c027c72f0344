// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The phrase editor on a real processor, in a canvas as the main editor holds it, on a window of
// the virtual display: mouse input goes through UiTesting::Mouse, edits reach the sequencer at the
// next rendered block.

#include "UiTestSupport.h"

#include "Plugin/Processor/PluginProcessor.h"
#include "SequencerState/SequencerStateHandler.h"
#include "UI/Layout/EditPhraseSection.h"
#include "UI/Style/EditorCanvas.h"
#include "UI/Style/Palette.h"
#include "UI/Style/VelmoLnF.h"

#include <gtest/gtest.h>

#include <memory>

namespace PhraseEditorTesting
{
using Velmo::Plugin::PluginAudioProcessor;
using Velmo::Plugin::SequencerStateHandler;
using Velmo::UI::Components::LfoDisplayComponent;
using Velmo::UI::Components::SequencerDisplayComponent;
using Velmo::UI::Layout::EditPhraseSection;
using Step = SequencerStateHandler::Step;

// The canvas at the phrase editor's fullscreen size.
class PhraseCanvas : public UiTesting::EditorCanvas
{
public:
    PhraseCanvas()
        : UiTesting::EditorCanvas(EditPhraseSection::k_width, EditPhraseSection::k_fullscreenHeight,
                                  Velmo::UI::Style::Palette::OFF_WHITE)
    {
    }
};

class PhraseEditorRig
{
public:
    explicit PhraseEditorRig(bool withKit = false) : m_rig(withKit)
    {
        m_section = std::make_unique<EditPhraseSection>(processor(), false);
        m_section->setBounds(0, 0, EditPhraseSection::k_width, EditPhraseSection::k_height);
        m_section->onFullscreenChanged = [this](bool fullscreen)
        {
            m_section->setSize(EditPhraseSection::k_width,
                               fullscreen ? EditPhraseSection::k_fullscreenHeight : EditPhraseSection::k_height);
        };
        m_canvas.addAndMakeVisible(*m_section);
        m_window = std::make_unique<UiTesting::TestWindow>(m_canvas, EditPhraseSection::k_width + 40,
                                                           EditPhraseSection::k_fullscreenHeight + 40);
        UiTesting::pump();
    }

    ~PhraseEditorRig()
    {
        m_window.reset();
        m_section.reset();
        UiTesting::pump();
    }

    PluginAudioProcessor& processor() { return m_rig.processor(); }
    ProcessorTesting::ProcessorRig& rig() { return m_rig; }
    SequencerStateHandler& handler() { return processor().getSequencerStateHandler(); }
    ParameterManager& parameters() { return processor().getParameterManager(); }
    EditPhraseSection& section() { return *m_section; }
    PhraseCanvas& canvas() { return m_canvas; }
    SequencerDisplayComponent& stepDisplay() { return m_section->getStepDisplay(); }
    LfoDisplayComponent& curveDisplay() { return m_section->getCurveDisplay(); }
    juce::RangedAudioParameter& parameter(const juce::String& id) { return *parameters().getParameter(id); }

    // The section gone before the test ends, as an editor closing.
    void closeSection()
    {
        m_section.reset();
        UiTesting::pump();
    }

    // One audio block: the queued edits reach the sequencer.
    void block() { m_rig.render(ProcessorTesting::k_block, ProcessorTesting::k_block); }

    // A point of a step's cell, at a proportion of its height from the bottom.
    static juce::Point<float> cellPoint(SequencerDisplayComponent& display, int step, float fromBottom = 0.5f)
    {
        const auto& cell = display.getStepCells().at(static_cast<std::size_t>(step));
        return {cell.getCentreX(), cell.getBottom() - fromBottom * cell.getHeight()};
    }

    // The engine's step is what the state handler holds, brought into range.
    void expectEngineHolds(int phrase, int lane, int step)
    {
        EXPECT_EQ(processor().getSequencer().getPattern(phrase).getLane(lane).getStep(step),
                  Velmo::Core::Sequencer::sanitiseStep(handler().getStep(phrase, lane, step)))
            << "phrase " << phrase << " lane " << lane << " step " << step;
    }

    // One notch of a mouse wheel over a point of c, as the display reports it.
    static void wheel(juce::Component& c, juce::Point<float> at, float deltaY)
    {
        UiTesting::Mouse::move(c, at);
        auto* peer = c.getPeer();
        ASSERT_NE(peer, nullptr);
        juce::MouseWheelDetails details{};
        details.deltaY = deltaY;
        peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse,
                               peer->getComponent().getLocalPoint(nullptr, c.localPointToGlobal(at)),
                               juce::Time::currentTimeMillis(), details);
    }

    void clickButton(juce::Component& button)
    {
        UiTesting::Mouse::click(button, button.getLocalBounds().getCentre().toFloat());
        UiTesting::pump();
    }

    // Switches the tab as a press on its label does.
    void showTab(bool sequencer) { clickButton(m_section->getTabLabel(sequencer)); }

    bool chooseMenuItem(int index) { return UiTesting::chooseMenuItem(m_canvas, index); }
    juce::Component* findOpenMenu() { return UiTesting::findOpenMenu(m_canvas); }

private:
    ProcessorTesting::ProcessorRig m_rig;
    PhraseCanvas m_canvas;
    std::unique_ptr<EditPhraseSection> m_section;
    std::unique_ptr<UiTesting::TestWindow> m_window;
};

// A test play head at a fixed tempo whose position the test moves.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setBpm(bpm);
        position.setPpqPosition(ppq);
        position.setIsPlaying(playing);
        return position;
    }

    double bpm = 120.0;
    double ppq = 0.0;
    bool playing = true;
};
} // namespace PhraseEditorTesting
