// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The effect page, the edit page and the effects panel on the editor's canvas over a real
// processor: phrases started and ended by their keys in rendered blocks, heard by the editor when
// the processor's poll delivers them, as in a running editor.

#include "UiTestSupport.h"

#include "Plugin/Processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace EffectPageTesting
{
using Velmo::Plugin::PluginAudioProcessor;

constexpr int k_phraseA = 61;
constexpr int k_phraseB = 63;

// A phrase switch's id ("reverb_modulation_1").
inline juce::String switchId(PluginAudioProcessor& processor, int phrase, SequencerParamSet::Params which)
{
    return processor.getParamSet(phrase).getParam(which).id;
}

class Bench
{
public:
    // Twice the processor's poll of the phrase starts and ends.
    static constexpr int k_deliveryMs = 100;

    explicit Bench(bool withKit = false, int width = 1264, int height = 840)
        : m_rig(withKit),
          m_canvas(width - 40, height - 40),
          m_window(std::make_unique<UiTesting::TestWindow>(m_canvas, width, height, juce::Point<int>(0, 0)))
    {
        // The display's own pointer off the window: a report of it would end a drag half-way.
        UiTesting::TestWindow::moveMouseAway(&m_window->host());
    }

    ~Bench()
    {
        m_window.reset();
        UiTesting::pump();
    }

    PluginAudioProcessor& processor() { return m_rig.processor(); }
    ProcessorTesting::ProcessorRig& rig() { return m_rig; }
    ParameterManager& parameters() { return processor().getParameterManager(); }
    juce::RangedAudioParameter& parameter(const juce::String& id) { return *parameters().getParameter(id); }
    float raw(const juce::String& id) { return parameters().getRawValue(id); }
    UiTesting::EditorCanvas& canvas() { return m_canvas; }

    // One block with these notes on (velocity > 0) or off.
    void block(const std::vector<juce::MidiMessage>& events = {})
    {
        std::vector<std::pair<int, juce::MidiMessage>> timed;
        for (const auto& message : events)
            timed.emplace_back(0, message);
        m_rig.render(ProcessorTesting::k_block, ProcessorTesting::k_block, timed);
    }

    void startPhrase(int note)
    {
        block({juce::MidiMessage::noteOn(1, note, 1.0f)});
        ASSERT_EQ(processor().getSequencer().getActivePatternIndex(), note == k_phraseA ? 0 : 1);
    }

    void endPhrase(int note)
    {
        block({juce::MidiMessage::noteOff(1, note)});
        ASSERT_EQ(processor().getSequencer().getActivePatternIndex(), -1);
    }

    // Waits for the processor's poll to hand the phrase starts and ends to the editor, and for
    // what the editor hands over in turn.
    void deliver() { juce::MessageManager::getInstance()->runDispatchLoopUntil(k_deliveryMs); }

    void screenshot(juce::Component& c, const juce::String& name)
    {
        UiTesting::saveImage(m_canvas.createComponentSnapshot(c.getBoundsInParent(), true, 1.0f), name);
    }

private:
    ProcessorTesting::ProcessorRig m_rig;
    UiTesting::EditorCanvas m_canvas;
    std::unique_ptr<UiTesting::TestWindow> m_window;
};

// While it lives, a thread of its own renders blocks as an audio thread does, starting and ending
// phrases A and B in turn with every modulation switch of both on.
class PhrasesPlayingElsewhere
{
public:
    explicit PhrasesPlayingElsewhere(Bench& bench)
    {
        for (int phrase = 0; phrase < 2; ++phrase)
            for (int which = static_cast<int>(SequencerParamSet::Params::NoiseModulation);
                 which <= static_cast<int>(SequencerParamSet::Params::LoCutModulation); ++which)
                bench.parameters().setValue(
                    switchId(bench.processor(), phrase, static_cast<SequencerParamSet::Params>(which)), 1.0f, true);
        m_thread = std::thread(
            [this, &bench]
            {
                for (int i = 0; m_playing.load(); ++i)
                {
                    const int note = i % 4 < 2 ? k_phraseA : k_phraseB;
                    bench.block(
                        {i % 2 == 0 ? juce::MidiMessage::noteOn(1, note, 1.0f) : juce::MidiMessage::noteOff(1, note)});
                }
            });
    }

    ~PhrasesPlayingElsewhere()
    {
        m_playing.store(false);
        m_thread.join();
    }

private:
    std::atomic<bool> m_playing{true};
    std::thread m_thread;
};

// Counts the presses that reach it: what lies below a panel on the canvas.
class ClickCatcher : public juce::Component
{
public:
    void mouseDown(const juce::MouseEvent&) override { ++presses; }
    int presses = 0;
};
} // namespace EffectPageTesting
