// SPDX-License-Identifier: GPL-3.0-or-later
// What opening the edit page costs the message thread, with the edited key holding a 30 s stereo
// FLAC sample, a 2 s one, or none (the main editor builds a new page each time it opens); and the
// audio thread's blocks while phrases start, end and switch and their modulation switches change,
// with the edit page and the effects panel open beside the editor closed: allocations in the
// blocks and their cost. Run it under the editor tests' virtual display:
//   cmake --build build --target velmo_edit_page_benchmark
//   bash src/UI/tests/run-under-xvfb.sh build/src/UI/velmo_edit_page_benchmark

#include "AllocationCounter.h"
#include "BankFixtures.h"
#include "EditorBenchmarkKit.h"
#include "TestAudio.h"
#include "ThreadCpuTime.h"

#include "Plugin/Processor/PluginProcessor.h"
#include "UI/Components/Editor/SampleAnalysisWorker.h"
#include "UI/Layout/EditSection.h"
#include "UI/Layout/FXPerformSection.h"
#include "UI/Style/EditorCanvas.h"
#include "UI/Style/VelmoLnF.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Velmo::Plugin::PluginAudioProcessor;
using Velmo::UI::Layout::EditSection;
using Velmo::UI::Layout::FXPerformSection;
using Clock = std::chrono::steady_clock;

constexpr double k_rate = 48000.0;
constexpr int k_block = 512;
constexpr int k_runs = 9;
constexpr int k_longKey = 0;  // 30 s
constexpr int k_shortKey = 1; // 2 s
constexpr int k_emptyKey = 2; // no sample
constexpr int k_notes[] = {48, 50, 52};

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void writeContent(const std::filesystem::path& root)
{
    auto document = Velmo::Testing::factoryDocument(14);
    document["samples"][0]["audio"] = "long.flac";
    document["samples"][1]["audio"] = "short.flac";
    auto content = Velmo::Testing::kitOf(document);
    content.WithAudio = false;
    juce::FlacAudioFormat flac;
    content.ExtraEntries.push_back(
        {"long.flac",
         Velmo::Testing::writeWithFormat(flac, EditorBenchmarks::hitsEvery125ms(0, 30.0, k_rate), k_rate, 24)});
    content.ExtraEntries.push_back(
        {"short.flac",
         Velmo::Testing::writeWithFormat(flac, EditorBenchmarks::hitsEvery125ms(1, 2.0, k_rate), k_rate, 24)});
    for (int key = 2; key < 14; ++key)
        content.ExtraEntries.push_back(
            {"sample_" + std::to_string(key + 1) + ".wav",
             Velmo::Testing::writeWav(Velmo::Testing::makeSine(1, 24000, k_rate, 440.0), k_rate)});
    const auto kits = EditorBenchmarks::kitsFolder(root);
    std::filesystem::create_directories(kits);
    Velmo::Testing::writeKit(kits / "Long.sbe", content, true, 0);
}

// The main editor's canvas on the desktop: the edit page at its place, the effects panel at its.
class Canvas
{
public:
    Canvas()
    {
        m_canvas.setComponentID(Velmo::UI::Style::k_editorComponentId);
        m_canvas.setLookAndFeel(&m_lookAndFeel);
        m_canvas.setOpaque(true);
        m_canvas.setSize(1224, 800);
        m_canvas.addToDesktop(juce::ComponentPeer::windowIsTemporary);
        m_canvas.setVisible(true);
    }

    ~Canvas()
    {
        m_canvas.removeFromDesktop();
        m_canvas.setLookAndFeel(nullptr);
    }

    // As the main editor opens the edit page: a new one replaces the old.
    void openEditPage(PluginAudioProcessor& processor)
    {
        m_editPage = std::make_unique<EditSection>(processor, false);
        m_editPage->setBounds(0, 68, 1224, 693);
        m_canvas.addAndMakeVisible(*m_editPage);
    }

    void openEffectsPanel(PluginAudioProcessor& processor)
    {
        m_effectsPanel = std::make_unique<FXPerformSection>(processor);
        m_effectsPanel->setBounds(330, 599, FXPerformSection::k_width, FXPerformSection::k_height);
        m_canvas.addAndMakeVisible(*m_effectsPanel);
    }

    void close()
    {
        m_editPage.reset();
        m_effectsPanel.reset();
    }

    EditSection* editPage() { return m_editPage.get(); }

private:
    juce::Component m_canvas;
    Velmo::UI::Style::VelmoLnF m_lookAndFeel;
    std::unique_ptr<EditSection> m_editPage;
    std::unique_ptr<FXPerformSection> m_effectsPanel;
};

void runLoop(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// Runs the loop until the page's sample display has its waveform and nothing is handed over any
// more; the milliseconds from start until then.
double settle(EditSection& page, Clock::time_point start)
{
    juce::SharedResourcePointer<Velmo::UI::Components::SampleAnalysisWorker> worker;
    const auto busy = [&page]
    { return page.getSampleSection().getDisplay().isAnalysing() || page.getSampleSection().isRefreshPending(); };
    for (int i = 0; i < 4000 && busy(); ++i)
        runLoop(1);
    const double ready = millisecondsSince(start);
    runLoop(40);
    return ready;
}

void constructionFigures(PluginAudioProcessor& processor)
{
    std::printf("\n-- opening the edit page: a new EditSection built, laid out and shown (message thread) --\n");
    Canvas canvas;
    const struct
    {
        int key;
        const char* name;
    } cases[] = {{k_longKey, "30 s stereo FLAC on the edited key"},
                 {k_shortKey, "2 s stereo FLAC on the edited key"},
                 {k_emptyKey, "no sample on the edited key"}};
    for (const auto& sampleCase : cases)
    {
        processor.getState().setProperty("edit_ui_note_selected_val", sampleCase.key, nullptr);
        std::vector<double> wall;
        std::vector<double> cpu;
        std::vector<double> ready;
        for (int run = 0; run < k_runs + 1; ++run)
        {
            const auto start = Clock::now();
            const double cpuStart = Velmo::Testing::threadCpuSeconds();
            canvas.openEditPage(processor);
            const double cpuMs = (Velmo::Testing::threadCpuSeconds() - cpuStart) * 1000.0;
            const double wallMs = millisecondsSince(start);
            const double readyMs = settle(*canvas.editPage(), start);
            // The first run meets cold caches (images, glyphs, the worker's thread).
            if (run == 0)
                continue;
            wall.push_back(wallMs);
            cpu.push_back(cpuMs);
            ready.push_back(readyMs);
        }
        for (auto* list : {&wall, &cpu, &ready})
            std::sort(list->begin(), list->end());
        std::printf("%-38s construction wall median %6.2f max %6.2f | thread cpu median %6.2f (ms); "
                    "waveform shown after median %7.2f ms\n",
                    sampleCase.name, wall[wall.size() / 2], wall.back(), cpu[cpu.size() / 2], ready[ready.size() / 2]);
    }
    canvas.close();
}

struct BlockFigures
{
    std::size_t allocations = 0;
    std::vector<double> microseconds;
};

// Blocks of 512 at 48 kHz on an audio thread of its own, four times faster than real time: every
// 16 blocks phrase A starts, B takes over, both end; meanwhile the message thread flips one
// modulation switch every 20 ms and runs its loop, as a person and the editor would.
BlockFigures renderWhilePhrasesPlay(PluginAudioProcessor& processor, int numBlocks)
{
    static const char* const switches[] = {"reverb_modulation_0", "noise_modulation_1", "hicut_modulation_0",
                                           "locut_modulation_1", "dynamics_modulation_0"};
    BlockFigures figures;
    figures.microseconds.reserve(static_cast<std::size_t>(numBlocks));
    std::atomic<bool> done{false};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, k_block);
            juce::MidiBuffer midi;
            midi.ensureSize(4096);
            auto next = Clock::now();
            for (int block = 0; block < numBlocks; ++block)
            {
                midi.clear();
                if (block % 16 == 0)
                    midi.addEvent(juce::MidiMessage::noteOn(1, 61, 1.0f), 10);
                else if (block % 16 == 4)
                    midi.addEvent(juce::MidiMessage::noteOn(1, 63, 1.0f), 10);
                else if (block % 16 == 8)
                {
                    midi.addEvent(juce::MidiMessage::noteOff(1, 61), 0);
                    midi.addEvent(juce::MidiMessage::noteOff(1, 63), 10);
                }
                const auto start = Clock::now();
                AllocationCounter::start();
                processor.processBlock(buffer, midi);
                figures.allocations += AllocationCounter::stop();
                figures.microseconds.push_back(millisecondsSince(start) * 1000.0);
                next += std::chrono::microseconds(2667);
                std::this_thread::sleep_until(next);
            }
            done.store(true);
        });
    auto& parameters = processor.getParameterManager();
    for (std::size_t flip = 0; !done.load(); ++flip)
    {
        const juce::String id(switches[flip % std::size(switches)]);
        parameters.setValue(id, parameters.getRawValue(id) > 0.5f ? 0.0f : 1.0f, true);
        runLoop(20);
    }
    audio.join();
    return figures;
}

void printBlocks(const char* name, BlockFigures figures)
{
    auto& list = figures.microseconds;
    std::sort(list.begin(), list.end());
    double sum = 0.0;
    for (const double us : list)
        sum += us;
    std::printf("%-38s %zu blocks: mean %7.2f median %7.2f p99 %7.2f max %7.2f (us per block); %zu allocations\n", name,
                list.size(), sum / static_cast<double>(list.size()), list[list.size() / 2],
                list[list.size() * 99 / 100], list.back(), figures.allocations);
}

void blockFigures(PluginAudioProcessor& processor)
{
    std::printf("\n-- processBlock while phrases start, end and switch and their switches flip (audio path) --\n");
    constexpr int k_blocks = 1000;
    // Warm: every path the loop takes has run once.
    renderWhilePhrasesPlay(processor, 64);
    printBlocks("editor closed", renderWhilePhrasesPlay(processor, k_blocks));
    Canvas canvas;
    canvas.openEditPage(processor);
    canvas.openEffectsPanel(processor);
    settle(*canvas.editPage(), Clock::now());
    renderWhilePhrasesPlay(processor, 64);
    printBlocks("edit page and effects panel open", renderWhilePhrasesPlay(processor, k_blocks));
    canvas.close();
    printBlocks("editor closed again", renderWhilePhrasesPlay(processor, k_blocks));
}
} // namespace

int main()
{
    return EditorBenchmarks::runWithProcessor(writeContent, k_rate, k_block,
                                              [](PluginAudioProcessor& processor)
                                              {
                                                  processor.assignSample(k_notes[k_emptyKey], -1, -1, {});
                                                  processor.waitUntilKeysReady();
                                                  runLoop(100);
                                                  constructionFigures(processor);
                                                  blockFigures(processor);
                                              });
}
