// SPDX-License-Identifier: GPL-3.0-or-later
// What the sample editor costs on 30 s stereo 48 kHz FLAC samples with a hit every 125 ms:
// reading, transient detection beside the bare transforms it is built on and its peak picking
// beside a scan of every neighbourhood, the waveform pass; then the message thread while keys
// change (each key read and analysed on the calling thread, as a display built on the message
// thread would, against the worker), also with Select via MIDI on and notes every 125 ms from a
// playing audio thread; and a paint of the display at scales 1 and 2, with and without its
// transients, beside the waveform's paths filled anew each paint (their thin strokes stroked anew
// or filled as outlines), which the display draws once into a layer. Run it under the editor
// tests' virtual display, pinned to one core for the one-core figures:
//   taskset -c 2 bash src/UI/tests/run-under-xvfb.sh build/src/UI/velmo_sample_editor_benchmark

#include "BankFixtures.h"
#include "EditorBenchmarkKit.h"
#include "NeighbourhoodScan.h"
#include "TestAudio.h"
#include "ThreadCpuTime.h"

#include "Dsp/Algos/TransientDetection.h"
#include "Plugin/Processor/PluginProcessor.h"
#include "UI/Components/Editor/SampleAnalysisWorker.h"
#include "UI/Components/Editor/SampleDisplayComponent.h"
#include "UI/Layout/EditSampleSection.h"
#include "UI/Style/EditorCanvas.h"
#include "UI/Style/Palette.h"
#include "UI/Style/VelmoLnF.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Velmo::Plugin::PluginAudioProcessor;
using Velmo::UI::Components::SampleAnalysisWorker;
using Velmo::UI::Components::SampleDisplayComponent;
using Velmo::UI::Components::WaveformColumns;
using Velmo::UI::Layout::EditSampleSection;
using Clock = std::chrono::steady_clock;

constexpr double k_rate = 48000.0;
constexpr int k_seconds = 30;
// Keys 0 to 3 have the long samples. The key changes and the MIDI notes below take their index
// modulo this, so they stay on long samples.
constexpr int k_longKeys = 4;
constexpr int k_runs = 3;
// The note of each key by its index: key 0 is note 48, and the first k_longKeys notes play the
// long samples.
constexpr int k_notes[] = {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71};

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One wall and one CPU value per run, in milliseconds. print and best need at least one run, as
// they read the first element without asking.
struct Timing
{
    std::vector<double> wall;
    std::vector<double> cpu;

    void print(const char* name) const
    {
        // Copies, because print is const and the lists stay in run order. They are sorted
        // separately, so the least wall time and the least CPU time may come from different runs.
        auto w = wall;
        auto c = cpu;
        std::sort(w.begin(), w.end());
        std::sort(c.begin(), c.end());
        std::printf("%-52s wall min %7.2f median %7.2f | thread cpu min %7.2f median %7.2f (ms)\n", name, w.front(),
                    w[w.size() / 2], c.front(), c[c.size() / 2]);
    }
    // The least CPU time rather than wall time, since other threads disturb it less; the ratio to
    // the bare transforms is made from it.
    double best() const { return *std::min_element(cpu.begin(), cpu.end()); }
};

// Calls the same function object each run, so a lambda with state carries it from run to run, and
// what the last run wrote is left for the caller. CPU time is that of the calling thread alone.
Timing timeRuns(int runs, const std::function<void()>& work)
{
    Timing timing;
    for (int run = 0; run < runs; ++run)
    {
        const auto start = Clock::now();
        const double cpuStart = Velmo::Testing::threadCpuSeconds();
        work();
        timing.cpu.push_back((Velmo::Testing::threadCpuSeconds() - cpuStart) * 1000.0);
        timing.wall.push_back(millisecondsSince(start));
    }
    return timing;
}

// The kit: four keys of 30 s FLAC, the others short.
void writeContent(const std::filesystem::path& root)
{
    auto document = Velmo::Testing::factoryDocument(14);
    // The file names are changed in the document before the kit is made from it. They must match
    // the entries added below: key 0 is long_1.flac in both places.
    for (int key = 0; key < k_longKeys; ++key)
        document["samples"][static_cast<std::size_t>(key)]["audio"] = "long_" + std::to_string(key + 1) + ".flac";
    auto content = Velmo::Testing::kitOf(document);
    content.WithAudio = false;
    juce::FlacAudioFormat flac;
    for (int key = 0; key < 14; ++key)
    {
        // Keys 0 to 3 get the FLAC with its hits, keys 4 to 13 a plain sine.
        if (key < k_longKeys)
            content.ExtraEntries.push_back(
                {"long_" + std::to_string(key + 1) + ".flac",
                 Velmo::Testing::writeWithFormat(flac, EditorBenchmarks::hitsEvery125ms(key, k_seconds, k_rate), k_rate,
                                                 24)});
        else
            content.ExtraEntries.push_back(
                {"sample_" + std::to_string(key + 1) + ".wav",
                 Velmo::Testing::writeWav(Velmo::Testing::makeSine(1, 24000, k_rate, 440.0), k_rate)});
    }
    const auto kits = EditorBenchmarks::kitsFolder(root);
    std::filesystem::create_directories(kits);
    Velmo::Testing::writeKit(kits / "Long.sbe", content, true, 0);
}

void analysisFigures(PluginAudioProcessor& processor)
{
    std::printf("\n-- one 30 s stereo 48 kHz FLAC, a hit every 125 ms --\n");
    // Key 0, one of the long ones. The steps below build on each other: the audio of the last read
    // feeds the mono mix, the transforms, the detector and the waveform pass.
    auto sample = processor.getSampler().getPlayableSample(k_notes[0])->getSample();
    juce::AudioBuffer<float> audio;
    Velmo::Core::Sample::AudioDataInfo info;
    const Velmo::Core::Sample::RenderContext context(2, 44100.0);
    timeRuns(k_runs, [&] { sample->readAudio(audio, info, context, false, false); }).print("read");

    // The mean of both channels, mixed outside the timings. It reads channel 1 without asking, so
    // the sample must be stereo.
    std::vector<float> mono(static_cast<std::size_t>(audio.getNumSamples()));
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * (audio.getSample(0, static_cast<int>(i)) + audio.getSample(1, static_cast<int>(i)));

    juce::dsp::FFT fft(Tolvane::Algos::OnsetDetector::k_fftOrder);
    // Twice the transform's size, because JUCE's frequency-only transform works in place and needs
    // that room.
    std::vector<float> frame(2 * Tolvane::Algos::OnsetDetector::k_fftSize);
    // 10 ms in samples: 480 at 48 kHz. 30 s are 1440000 samples and so 3000 frames, the number
    // printed below.
    const std::size_t hop = static_cast<std::size_t>(info.sampleRate) / 100;
    int numFrames = 0;
    const auto bare = timeRuns(k_runs,
                               [&]
                               {
                                   // Starts again each run, so the printed number is that of one
                                   // run and not of all three.
                                   numFrames = 0;
                                   for (std::size_t m = 0; m < mono.size(); m += hop, ++numFrames)
                                   {
                                       // The frames overlap and the last ones run past the end.
                                       // With 1440000 samples and a hop of 480, the last two have
                                       // 960 and 480 samples left.
                                       const auto count = std::min<std::size_t>(1024, mono.size() - m);
                                       std::copy_n(mono.begin() + static_cast<std::ptrdiff_t>(m), count, frame.begin());
                                       // Fills a short frame up with silence and also clears what
                                       // the transform before left in the second half of the
                                       // buffer.
                                       std::fill(frame.begin() + static_cast<std::ptrdiff_t>(count), frame.end(), 0.0f);
                                       fft.performFrequencyOnlyForwardTransform(frame.data(), true);
                                   }
                               });
    std::printf("(%d frames)\n", numFrames);
    bare.print("bare 1024-point magnitude transforms");

    // One detector for all runs; the detection function of its last run is what the peak picking
    // below works on.
    Tolvane::Algos::OnsetDetector detector;
    std::vector<float> transients;
    const auto detection = timeRuns(k_runs, [&] { transients = detector.detect(mono, info.sampleRate); });
    detection.print("transient detection");
    // Best CPU time against best CPU time: 1.00 would mean that detection costs no more than its
    // transforms.
    std::printf("%-52s %zu transients, %.2f x the bare transforms\n", "", transients.size(),
                detection.best() / bare.best());

    const std::vector<float> normalised(detector.getDetectionFunction().begin(), detector.getDetectionFunction().end());
    // 50 ms in samples, 2400 at 48 kHz. Both ways of picking get the same width and the same
    // curve, so their times and picks can be compared.
    const int width = static_cast<int>(info.sampleRate * 0.001 * 50.0);
    std::vector<float> picks;
    timeRuns(k_runs, [&] { picks = Tolvane::Algos::pickTransientPeaks(normalised, width); })
        .print("picking with the sliding maximum");
    std::vector<float> scanned;
    timeRuns(k_runs, [&] { scanned = Velmo::Testing::scanEveryNeighbourhood(normalised, width); })
        .print("picking by scanning every neighbourhood");
    // Compares the floats exactly. The two ways must agree on each pick, not just on how many
    // there are.
    std::printf("%-52s the same %zu picks: %s\n", "", picks.size(), picks == scanned ? "yes" : "NO");

    WaveformColumns columns;
    timeRuns(k_runs, [&] { columns = WaveformColumns::build(audio, SampleDisplayComponent::k_width); })
        .print("waveform pass at 591 columns");
}

// A canvas on the desktop, the section on it: key changes, rebuilds and paints all run on the
// message thread, as in the editor.
class Bench
{
public:
    explicit Bench(PluginAudioProcessor& processor) : m_processor(processor)
    {
        m_canvas.setComponentID(Velmo::UI::Style::k_editorComponentId);
        // Set before the section is made and added, so the section is first laid out and drawn
        // with this look.
        m_canvas.setLookAndFeel(&m_lookAndFeel);
        m_canvas.setOpaque(true);
        // Leaves a margin of 8 on each side of the section, which sits at 8, 8.
        m_canvas.setSize(EditSampleSection::k_width + 16, EditSampleSection::k_height + 16);
        m_section = std::make_unique<EditSampleSection>(processor);
        m_section->setBounds(8, 8, EditSampleSection::k_width, EditSampleSection::k_height);
        m_canvas.addAndMakeVisible(*m_section);
        m_canvas.addToDesktop(juce::ComponentPeer::windowIsTemporary);
        m_canvas.setVisible(true);
        settle();
    }

    // The section goes while the canvas and the look still live. The canvas lets go of the look
    // last, because the look is declared after it and is destroyed before it.
    ~Bench()
    {
        m_section.reset();
        m_canvas.removeFromDesktop();
        m_canvas.setLookAndFeel(nullptr);
    }

    EditSampleSection& section() { return *m_section; }

    // Runs the message loop for ms; the longest turn beyond what was asked of it is the longest
    // the thread was held by one piece of work.
    double runLoop(int ms)
    {
        // Each turn is asked to last 1 ms, which is taken off: a turn of 9 ms counts as 8 ms of
        // holding the thread. Starting from 0 keeps a turn that ended early from giving a negative
        // result.
        double longest = 0.0;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end)
        {
            const auto start = Clock::now();
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
            longest = std::max(longest, millisecondsSince(start) - 1.0);
        }
        return longest;
    }

    void settle()
    {
        // Both halves are needed: the worker finishes its job, then the loop runs so that the
        // result can reach the display. That may start more work, hence the repeat, limited to 200
        // rounds. The last 40 ms are for the repaint.
        for (int i = 0; i < 200 && (m_section->getDisplay().isAnalysing() || m_section->isRefreshPending()); ++i)
        {
            m_worker->waitUntilIdle(2000);
            runLoop(40);
        }
        runLoop(40);
    }

    // Setting the value it already has changes nothing and calls no listener, so a rebuild needs a
    // different key.
    void selectKey(int key) { m_processor.getState().setProperty("edit_ui_note_selected_val", key, nullptr); }

    SampleAnalysisWorker& worker() { return *m_worker; }

private:
    PluginAudioProcessor& m_processor;
    juce::Component m_canvas;
    Velmo::UI::Style::VelmoLnF m_lookAndFeel;
    std::unique_ptr<EditSampleSection> m_section;
    // A share in the process's one worker, so waiting on it here waits for the job the display
    // queued. It also keeps the worker alive as long as the bench.
    juce::SharedResourcePointer<SampleAnalysisWorker> m_worker;
};

void keyChangeFigures(PluginAudioProcessor& processor)
{
    std::printf("\n-- key changes over keys of 30 s samples (message thread) --\n");
    Bench bench(processor);
    // What building a display cost when it read, analysed and drew the key's sample itself.
    timeRuns(k_runs,
             [&, run = 0]() mutable
             {
                 // The counter lives in the lambda and goes on between runs: three runs take keys
                 // 0, 1 and 2, so no run repeats a sample.
                 auto sample = processor.getSampler().getPlayableSample(k_notes[run++ % k_longKeys])->getSample();
                 SampleAnalysisWorker::analyseNow(std::move(sample), SampleDisplayComponent::k_width);
             })
        .print("a key read, analysed and drawn on the calling thread");

    // After: the rebuild on the message thread, the work on the worker; changes every 125 ms.
    Timing rebuild;
    double longest = 0.0;
    int delivered = 0;
    // 24 changes over four keys, six times each, with a different key each time.
    for (int change = 0; change < 24; ++change)
    {
        const auto start = Clock::now();
        const double cpuStart = Velmo::Testing::threadCpuSeconds();
        bench.selectKey(change % k_longKeys);
        // Only what the property change does before it returns is in the rebuild's figure. What it
        // posts for later shows in the longest turn of the loop below.
        rebuild.cpu.push_back((Velmo::Testing::threadCpuSeconds() - cpuStart) * 1000.0);
        rebuild.wall.push_back(millisecondsSince(start));
        longest = std::max(longest, bench.runLoop(125));
        // Asked when the 125 ms are over and before the next change: a display still analysing by
        // then counts as not delivered.
        delivered += bench.section().getDisplay().isAnalysing() ? 0 : 1;
    }
    rebuild.print("a key change: the section's rebuild");
    std::printf("%-52s longest message-thread turn %.2f ms; %d of 24 displays had their waveform within 125 ms\n", "",
                longest, delivered);
    // Finishes the last key's analysis, so it doesn't show up in the MIDI figures.
    bench.settle();

    // Select via MIDI: notes every 125 ms from a playing audio thread choose the key.
    processor.getState().setProperty("selected_notes_from_midi", true, nullptr);
    // The thread uses this flag and the processor by reference, so it is stopped and joined before
    // this function goes on.
    std::atomic<bool> playing{true};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> block(2, 512);
            juce::MidiBuffer midi;
            // Room reserved once, so that adding the two events need not allocate while playing.
            midi.ensureSize(1024);
            auto next = Clock::now();
            int sample = 0;
            int note = 0;
            while (playing.load())
            {
                midi.clear();
                // 6000 samples are 125 ms. Blocks start at multiples of 512, so exactly one start
                // falls in the first 512 of each 6000: 0, then 6144 (144 past 6000), then 12288
                // (288 past 12000).
                if (sample % 6000 < 512)
                {
                    midi.addEvent(juce::MidiMessage::noteOn(1, k_notes[note % k_longKeys], 1.0f), 0);
                    // Releases the note before: note 0 releases index 3, note 1 releases index 0.
                    // The added k_longKeys keeps the index from going negative on the first note.
                    midi.addEvent(juce::MidiMessage::noteOff(1, k_notes[(note + k_longKeys - 1) % k_longKeys]), 0);
                    ++note;
                }
                processor.processBlock(block, midi);
                sample += 512;
                // The length of a block, 512 / 48000 s, rounded to a microsecond. The target moves
                // by this step whatever a block took, so a late block is caught up and delays
                // don't add up.
                next += std::chrono::microseconds(10667);
                std::this_thread::sleep_until(next);
            }
        });
    // The section has rebuilt many times by now; only the difference belongs to this part. 6 s at
    // 125 ms are about 48 notes.
    const int rebuildsBefore = bench.section().getNumRebuilds();
    const double longestWithMidi = bench.runLoop(6000);
    // The flag first, then the join: the thread leaves after its current block, and only then are
    // the state and the section touched again.
    playing.store(false);
    audio.join();
    std::printf("%-52s longest message-thread turn %.2f ms over 6 s, %d rebuilds\n",
                "Select via MIDI, a note every 125 ms", longestWithMidi,
                bench.section().getNumRebuilds() - rebuildsBefore);
    processor.getState().setProperty("selected_notes_from_midi", false, nullptr);
    bench.settle();
}

void paintFigures(PluginAudioProcessor& processor)
{
    std::printf("\n-- a paint of the display, a 30 s stereo sample with its 240 transients shown --\n");
    // In this benchmark 1 shows the transients and 2 hides them. Set before the section is built,
    // so it starts with them shown.
    processor.getParameterManager().setValue("snap_0", 1.0f, true);
    Bench bench(processor);
    // Goes to key 1 first, so that selecting key 0 is a change whatever was selected before.
    bench.selectKey(1);
    bench.settle();
    bench.selectKey(0);
    bench.settle();
    // Taken after both key changes have settled, since a key change rebuilds the section.
    auto& display = bench.section().getDisplay();
    for (const float scale : {1.0f, 2.0f})
    {
        // In pixels of the scaled display, so scale 2 has four times the pixels of scale 1.
        juce::Image image(juce::Image::ARGB, juce::roundToInt(static_cast<float>(display.getWidth()) * scale),
                          juce::roundToInt(static_cast<float>(display.getHeight()) * scale), true);
        const auto paintWith = [&](const std::function<void(juce::Graphics&)>& draw)
        {
            return timeRuns(200,
                            [&]
                            {
                                // A new context each run, so the scale is applied once and doesn't
                                // build up. The image isn't cleared between runs: each paint goes
                                // over the one before.
                                juce::Graphics g(image);
                                g.addTransform(juce::AffineTransform::scale(scale));
                                draw(g);
                            });
        };
        const auto whole = paintWith([&](juce::Graphics& g) { display.paintEntireComponent(g, false); });
        // Hides the transients for one figure. The short loop lets the change reach the display
        // before it is painted, and the value is then set back for the waveform figures and the
        // next scale.
        processor.getParameterManager().setValue("snap_0", 2.0f, true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        const auto withoutTransients = paintWith([&](juce::Graphics& g) { display.paintEntireComponent(g, false); });
        processor.getParameterManager().setValue("snap_0", 1.0f, true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        // The waveform alone, drawn both ways: the stroke made anew each paint, or the outline filled.
        const auto stroked = paintWith(
            [&](juce::Graphics& g)
            {
                // The same two passes over both channels as in the outlined variant, so the two
                // differ only in how the stroke is drawn.
                for (int pass = 0; pass < 2; ++pass)
                    for (int channel = 0; channel < 2; ++channel)
                    {
                        g.fillPath(display.getWaveformPath(channel));
                        g.strokePath(display.getWaveformPath(channel), juce::PathStrokeType(0.5f));
                    }
            });
        // Made once, outside the timing, from the same paths and with the same width of 0.5. The
        // outlined variant is thus charged for filling alone.
        std::vector<juce::Path> outlines(2);
        for (int channel = 0; channel < 2; ++channel)
            juce::PathStrokeType(0.5f).createStrokedPath(outlines[static_cast<std::size_t>(channel)],
                                                         display.getWaveformPath(channel));
        const auto outlined = paintWith(
            [&](juce::Graphics& g)
            {
                for (int pass = 0; pass < 2; ++pass)
                    for (int channel = 0; channel < 2; ++channel)
                    {
                        g.fillPath(display.getWaveformPath(channel));
                        g.fillPath(outlines[static_cast<std::size_t>(channel)]);
                    }
            });
        std::printf("scale %.0f\n", static_cast<double>(scale));
        whole.print("  the whole display");
        withoutTransients.print("  the whole display, transients not shown");
        stroked.print("  waveform, strokes made anew");
        outlined.print("  waveform, strokes filled as outlines");
    }
}
} // namespace

int main()
{
    // The three parts share one processor, so what one leaves in its state is what the next starts
    // from; the key changes therefore turn Select via MIDI off again before the paints.
    return EditorBenchmarks::runWithProcessor(writeContent, k_rate, 512,
                                              [](PluginAudioProcessor& processor)
                                              {
                                                  analysisFigures(processor);
                                                  keyChangeFigures(processor);
                                                  paintFigures(processor);
                                              });
}
