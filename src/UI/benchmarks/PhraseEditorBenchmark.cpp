// SPDX-License-Identifier: GPL-3.0-or-later
// Message-thread time of the phrase editor's heaviest operations on a real processor: opening the
// fullscreen view, "Clear Pattern", one handle drag over 31 steps of a fullscreen row and a preset
// load with the fullscreen view open. Each is timed alone and then with the drawing it causes (the
// section painted once, as the next turn of the message loop would). Run it under the editor
// tests' virtual display: bash src/UI/tests/run-under-xvfb.sh build/src/UI/velmo_phrase_editor_benchmark

#include "Plugin/Processor/PluginProcessor.h"
#include "Plugin/Processor/PresetManager.h"
#include "UI/Layout/EditPhraseSection.h"
#include "UI/Style/EditorCanvas.h"
#include "UI/Style/VelmoLnF.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using Velmo::Plugin::PluginAudioProcessor;
using Velmo::UI::Layout::EditPhraseSection;
using Clock = std::chrono::steady_clock;

constexpr int k_runs = 9;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures
{
    // The first run meets cold caches (images, glyphs); it is shown apart.
    double firstAlone = 0.0;
    double firstDrawn = 0.0;
    std::vector<double> alone;
    std::vector<double> drawn;
};

void print(const char* name, Figures figures)
{
    for (auto* list : {&figures.alone, &figures.drawn})
        std::sort(list->begin(), list->end());
    const auto median = [](const std::vector<double>& list) { return list[list.size() / 2]; };
    std::printf("%-40s alone: median %6.2f max %6.2f first %6.2f | drawn: median %6.2f max %6.2f first %6.2f (ms)\n",
                name, median(figures.alone), figures.alone.back(), figures.firstAlone, median(figures.drawn),
                figures.drawn.back(), figures.firstDrawn);
}

class Bench
{
public:
    Bench()
    {
        m_canvas.setComponentID(Velmo::UI::Style::k_editorComponentId);
        m_canvas.setLookAndFeel(&m_lookAndFeel);
        m_canvas.setSize(EditPhraseSection::k_width, EditPhraseSection::k_fullscreenHeight);
        m_processor = std::make_unique<PluginAudioProcessor>();
        m_processor->setRateAndBufferSizeDetails(48000.0, 512);
        m_processor->prepareToPlay(48000.0, 512);
        m_section = std::make_unique<EditPhraseSection>(*m_processor, false);
        m_section->setBounds(0, 0, EditPhraseSection::k_width, EditPhraseSection::k_height);
        m_section->onFullscreenChanged = [this](bool fullscreen)
        {
            m_section->setSize(EditPhraseSection::k_width,
                               fullscreen ? EditPhraseSection::k_fullscreenHeight : EditPhraseSection::k_height);
        };
        m_canvas.addAndMakeVisible(*m_section);
        settle();
    }

    ~Bench()
    {
        m_section.reset();
        m_processor.reset();
        m_canvas.setLookAndFeel(nullptr);
    }

    // Times what prepare sets up, with the section's own work of the message loop done after it.
    Figures measure(const std::function<void()>& prepare, const std::function<void()>& operation)
    {
        Figures figures;
        for (int run = 0; run <= k_runs; ++run)
        {
            prepare();
            settle();
            auto start = Clock::now();
            operation();
            const double alone = millisecondsSince(start);
            const auto drawn = m_canvas.createComponentSnapshot(m_canvas.getLocalBounds(), true, 1.0f);
            const double withDrawing = millisecondsSince(start);
            if (run == 0)
            {
                figures.firstAlone = alone;
                figures.firstDrawn = withDrawing;
            }
            else
            {
                figures.alone.push_back(alone);
                figures.drawn.push_back(withDrawing);
            }
            settle();
        }
        return figures;
    }

    void setFullscreen(bool fullscreen)
    {
        m_section->getFullscreenButton().setToggleState(fullscreen, juce::sendNotificationSync);
    }

    void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil(30); }

    PluginAudioProcessor& processor() { return *m_processor; }
    EditPhraseSection& section() { return *m_section; }

private:
    juce::Component m_canvas;
    Velmo::UI::Style::VelmoLnF m_lookAndFeel;
    std::unique_ptr<PluginAudioProcessor> m_processor;
    std::unique_ptr<EditPhraseSection> m_section;
};

juce::MouseEvent pointerAt(juce::Component& c, juce::Point<float> at, juce::Point<float> down, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at,
                            juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                            &c, &c, now, down, now, 1, dragged);
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto root =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("phrase-bench", "");
    // An empty kits folder: the processor then writes its initial preset, which is loaded below.
    root.getChildFile("Ostrel Audio/Velmo Drum Ruvavirore/Content/Kits").createDirectory();
    ::setenv("VELMO_DATA_ROOT", root.getFullPathName().toRawUTF8(), 1);
    {
        Bench bench;
        auto& section = bench.section();
        auto& handler = bench.processor().getSequencerStateHandler();

        print("opening fullscreen",
              bench.measure([&] { bench.setFullscreen(false); }, [&] { bench.setFullscreen(true); }));

        const auto fillPhrase = [&]
        {
            for (int lane = 0; lane < 14; ++lane)
                for (int step = 0; step < 32; step += 3)
                    handler.setStepBool(0, lane, 0, step, true);
        };
        print("\"Clear Pattern\", fullscreen",
              bench.measure(fillPhrase, [&] { EditPhraseSection::clearPattern(bench.processor(), 0); }));
        bench.setFullscreen(false);
        print("\"Clear Pattern\", normal view",
              bench.measure(fillPhrase, [&] { EditPhraseSection::clearPattern(bench.processor(), 0); }));

        // A head whose every property differs from the default: each held copy is nine writes.
        bench.setFullscreen(true);
        section.setEditMode(0);
        Velmo::Core::Sequencer::Step head;
        head.enabled = true;
        head.probability = 0.5f;
        head.velocity = 0.6f;
        head.pitch = 300.0f;
        head.attack = 20.0f;
        head.release = 40.0f;
        head.timing = 10.0f;
        head.performMode = 3;
        const auto resetHead = [&]
        {
            handler.resetPhrase(0);
            handler.setStep(0, 0, 0, head);
        };
        // Drags the first step's handle to the last step in the given number of moves.
        const auto dragHandle = [&](int moves)
        {
            auto& row = *section.getRow(0).display;
            const auto& cells = row.getStepCells();
            const juce::Point<float> from{cells.front().getRight() - 1.5f, cells.front().getCentreY()};
            const juce::Point<float> to{cells.back().getCentreX(), cells.back().getCentreY()};
            row.mouseDown(pointerAt(row, from, from, false));
            for (int move = 1; move <= moves; ++move)
                row.mouseDrag(pointerAt(
                    row, from + (to - from) * (static_cast<float>(move) / static_cast<float>(moves)), from, true));
            row.mouseUp(pointerAt(row, to, from, true));
        };
        print("handle drag over 31 steps, fullscreen", bench.measure(resetHead, [&] { dragHandle(1); }));
        if (!handler.getStep(0, 0, 31).held)
            std::printf("  (the drag did not reach step 32)\n");
        print("handle drag over 31 steps in 62 moves", bench.measure(resetHead, [&] { dragHandle(62); }));

        // The preset folders are scanned on the file watcher thread.
        auto& presets = bench.processor().getPresetManager();
        auto all = presets.getPresetsForCategory("All");
        for (int wait = 0; wait < 100 && all.isEmpty(); ++wait)
        {
            bench.settle();
            all = presets.getPresetsForCategory("All");
        }
        if (all.isEmpty())
        {
            std::printf("preset load: no preset found\n");
        }
        else
        {
            print("preset load, fullscreen",
                  bench.measure([&] { fillPhrase(); }, [&] { presets.loadPreset(all.getFirst()); }));
        }
        bench.setFullscreen(false);
    }
    root.deleteRecursively();
    return 0;
}
