// SPDX-License-Identifier: GPL-3.0-or-later
// What opening the whole editor costs until its first frame, as a host opens it (the processor
// makes it, the host shows it in a window), with no sample on the edited key: the message
// thread's construction, of it the edit section's, the showing, and the pictures the background
// decodes on the context's thread; then each page switch (Effects, Banks, the edit page opened and
// closed) until the frame that shows it. The first frame is the first renderOpenGL of the canvas's
// context, or the first paint where the display runs no OpenGL. Run it under the editor tests'
// virtual display:
//   cmake --build build --target velmo_main_editor_benchmark
//   bash src/UI/tests/run-under-xvfb.sh build/src/UI/velmo_main_editor_benchmark

#include "BankFixtures.h"
#include "EditorBenchmarkKit.h"
#include "TestAudio.h"
#include "ThreadCpuTime.h"

#include "Plugin/Processor/PluginProcessor.h"
#include "UI/Editor/EditorFactory.h"
#include "UI/Editor/PluginEditor.h"
#include "UI/Layout/EditSection.h"
#include "UI/Rendering/PngDecoder.h"
#include "UI/Style/Artwork.h"
#include "UI/Style/VelmoLnF.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace
{
using Velmo::Plugin::PluginAudioProcessor;
using Velmo::Plugin::PluginEditor;
using Velmo::UI::Layout::MainEditorComponent;
using Clock = std::chrono::steady_clock;

constexpr double k_rate = 48000.0;
constexpr int k_block = 512;
// The warm openings. openingFigures runs one more than this, ten in all, and keeps the first apart
// as the cold one.
constexpr int k_opens = 9;
// The edited key as an index and, below, as its MIDI note. The two must mean the same key: main
// empties the sample by note and selects the key by index.
constexpr int k_editedKey = 0;
constexpr int k_editedNote = 48;

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Writes the one kit the processor finds. The fixture's own audio is turned off, and the loop adds
// a sine for each of the 14 keys instead, from 220 Hz on key 0 to 480 Hz on key 13, under names
// that count from 1.
void writeContent(const std::filesystem::path& root)
{
    auto content = Velmo::Testing::kitOf(Velmo::Testing::factoryDocument(14));
    content.WithAudio = false;
    for (int key = 0; key < 14; ++key)
        content.ExtraEntries.push_back(
            {"sample_" + std::to_string(key + 1) + ".wav",
             Velmo::Testing::writeWav(Velmo::Testing::makeSine(1, 24000, k_rate, 220.0 + 20.0 * key), k_rate)});
    const auto kits = EditorBenchmarks::kitsFolder(root);
    std::filesystem::create_directories(kits);
    Velmo::Testing::writeKit(kits / "Kit.sbe", content, true, 0);
}

// Must be called on the message thread. Paints, timers and posted callbacks run inside this call,
// so whatever waits for one of them has to wait through here and not by sleeping.
void runLoop(int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(ms);
}

// Notes the first time it is painted; painted last, over the whole editor, where no context
// paints the canvas.
class PaintProbe : public juce::Component
{
public:
    PaintProbe()
    {
        // Lies over the whole editor, so it lets clicks through to what is below.
        setInterceptsMouseClicks(false, false);
        setPaintingIsUnclipped(true);
    }
    void paint(juce::Graphics&) override
    {
        // Later paints must not move the time: the figure ends at the first one.
        if (!painted)
            paintedAt = Clock::now();
        painted = true;
    }
    bool painted = false;
    Clock::time_point paintedAt;
};

// When the canvas shows its next frame: the context's next renderOpenGL, or the next paint.
class NextFrame
{
public:
    // Make it after the change to be timed, as it asks for a frame at once. The choice between
    // context and probe is made here and holds for the object's life; at() and shown() tell the
    // two apart by whether m_probe is set.
    explicit NextFrame(PluginEditor& editor) : m_canvas(editor.getMainEditor())
    {
        if (m_canvas.getBackground().isAttached())
        {
            // The callback holds its own shares of the flag and the time. After a wait that ran
            // out, it may still run when this object is gone, and then writes to memory that is
            // still alive. The false at the end keeps the message thread from blocking on the
            // context's thread.
            m_canvas.getOpenGLContext().executeOnGLThread(
                [done = m_done, at = m_at](juce::OpenGLContext&)
                {
                    *at = Clock::now();
                    // Stored after the time is written: a message thread that sees true can read
                    // the finished time, which is itself no atomic.
                    done->store(true);
                },
                false);
            // Asks for a frame even where the timed handler left nothing to redraw.
            m_canvas.repaint();
            return;
        }
        // Added as the last child and as large as the editor, so its paint comes after those of
        // its siblings.
        m_probe = std::make_unique<PaintProbe>();
        editor.addAndMakeVisible(*m_probe);
        m_probe->setBounds(editor.getLocalBounds());
        m_probe->repaint();
    }

    // Takes the probe off again, so that the next NextFrame meets the editor without it. With a
    // context there is no probe and nothing to do.
    ~NextFrame()
    {
        if (m_probe != nullptr && m_probe->getParentComponent() != nullptr)
            m_probe->getParentComponent()->removeChildComponent(m_probe.get());
    }

    // Runs the loop until the frame is there; false after 10 s without one.
    bool wait()
    {
        // Polls in turns of 1 ms. The turns don't round the result, since the time is noted by the
        // frame itself and not when the loop sees it. The last test is repeated for a frame that
        // came in the final turn.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!shown() && Clock::now() < deadline)
            runLoop(1);
        return shown();
    }

    // Holds a frame's time only once wait() has returned true.
    Clock::time_point at() const { return m_probe != nullptr ? m_probe->paintedAt : *m_at; }

private:
    bool shown() const { return m_probe != nullptr ? m_probe->painted : m_done->load(); }

    MainEditorComponent& m_canvas;
    std::shared_ptr<std::atomic<bool>> m_done = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Clock::time_point> m_at = std::make_shared<Clock::time_point>();
    std::unique_ptr<PaintProbe> m_probe;
};

// Milliseconds throughout. openOnce adds one value to each list, so the cold figures end with one
// value per list and the warm ones with k_opens.
struct Figures
{
    std::vector<double> construction;
    std::vector<double> constructionCpu;
    std::vector<double> editSection;
    std::vector<double> show;
    std::vector<double> firstFrame;
    std::vector<double> messageCpuToFirstFrame;
    std::vector<double> pictures;
    std::vector<double> effects;
    std::vector<double> banksOpen;
    std::vector<double> banksClose;
    std::vector<double> editOpen;
    std::vector<double> editClose;
};

// Takes a copy, so sorting leaves the caller's list in its order of openings. With nine values the
// median is the fifth, at index 4; with the single cold value mean, median and max are the same
// number.
std::string summary(std::vector<double> values)
{
    if (values.empty())
        return "-";
    std::sort(values.begin(), values.end());
    const auto mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
    const auto median = values[values.size() / 2];
    char text[96];
    std::snprintf(text, sizeof text, "mean %7.1f  median %7.1f  max %7.1f", mean, median, values.back());
    return text;
}

// A page switch on the message thread until the frame that shows it: handler, layout, paint.
double timeSwitch(PluginEditor& editor, const std::function<void()>& handler)
{
    // The clock starts before the handler, so what it does synchronously counts, as does the
    // layout and paint that follow.
    const auto start = Clock::now();
    handler();
    NextFrame frame(editor);
    frame.wait();
    return millisecondsBetween(start, frame.at());
}

// The edit section alone, as the canvas makes one in its constructor and at each opening.
double timeEditSection(PluginAudioProcessor& processor)
{
    juce::Component parent;
    Velmo::UI::Style::VelmoLnF lookAndFeel;
    // Set before the section is added, so the section finds this look through its parent.
    parent.setLookAndFeel(&lookAndFeel);
    const auto start = Clock::now();
    {
        // The inner scope ends before the clock is read: the figure covers making the section,
        // adding it, removing it and destroying it. It is added without being made visible, so no
        // paint is in it.
        Velmo::UI::Layout::EditSection section(processor, false);
        parent.addChildComponent(section);
        parent.removeChildComponent(&section);
    }
    const auto ms = millisecondsBetween(start, Clock::now());
    // The look is declared after the parent and so destroyed first; the parent must let go of it
    // before that.
    parent.setLookAndFeel(nullptr);
    return ms;
}

// Both pictures decoded as the background decodes them for a new context (on its thread, once for
// the editors open together).
double timePictures()
{
    // One figure for both pictures together, decoded one after the other with the results dropped.
    // A name that find doesn't know is skipped and adds no time.
    const auto start = Clock::now();
    for (const auto* name : {"background_png", "background_visualiser_png"})
        if (const auto* file = Velmo::UI::Style::Artwork::find(name))
            Velmo::UI::Rendering::decodePng(file->data(), static_cast<int>(file->size()), true);
    return millisecondsBetween(start, Clock::now());
}

// One whole life of an editor: made, shown, each page switched, destroyed. The steps build on each
// other, since each switch starts from the page that the one before left.
void openOnce(PluginAudioProcessor& processor, Figures& figures, bool& usesOpenGL)
{
    const auto start = Clock::now();
    // Counts the calling thread's CPU time only. Work on the context's thread or another
    // background thread shows in the wall figures but not in this one.
    const double cpuStart = Velmo::Testing::threadCpuSeconds();
    // The caller owns the editor it gets; made.reset() below destroys it. The cast to a reference
    // throws if it is another kind of editor.
    std::unique_ptr<juce::AudioProcessorEditor> made(processor.createEditorIfNeeded());
    const auto constructed = Clock::now();
    const double constructionCpu = Velmo::Testing::threadCpuSeconds() - cpuStart;
    auto& editor = dynamic_cast<PluginEditor&>(*made);
    // As a host shows it: in a window of its own.
    editor.setTopLeftPosition(0, 0);
    editor.addToDesktop(juce::ComponentPeer::windowIsTemporary);
    editor.setVisible(true);
    // Taken when the calls return, which may be before anything is drawn; the first frame is
    // waited for separately.
    const auto shown = Clock::now();
    NextFrame first(editor);
    if (!first.wait())
        std::printf("no first frame within 10 s\n");
    const double cpuToFirstFrame = Velmo::Testing::threadCpuSeconds() - cpuStart;

    figures.construction.push_back(millisecondsBetween(start, constructed));
    figures.constructionCpu.push_back(constructionCpu * 1000.0);
    figures.show.push_back(millisecondsBetween(constructed, shown));
    figures.firstFrame.push_back(millisecondsBetween(start, first.at()));
    figures.messageCpuToFirstFrame.push_back(cpuToFirstFrame * 1000.0);
    usesOpenGL = editor.getMainEditor().getBackground().isAttached();
    // Lets work left over from the opening finish, so that it isn't charged to the first page
    // switch.
    runLoop(200);

    auto& canvas = editor.getMainEditor();
    figures.effects.push_back(timeSwitch(editor, [&] { canvas.toggleEffects(); }));
    // Turns Effects off again through the same wait, but drops the figure: it is there so that
    // Banks opens from the main page.
    timeSwitch(editor, [&] { canvas.toggleEffects(); });
    figures.banksOpen.push_back(timeSwitch(editor,
                                           [&]
                                           {
                                               // The button is set without notifying its listeners,
                                               // and the switch is then made by the explicit call,
                                               // inside the timed handler.
                                               canvas.getBanksButton().setToggleState(true, juce::dontSendNotification);
                                               canvas.toggleBankBrowser();
                                           }));
    figures.banksClose.push_back(timeSwitch(editor,
                                            [&]
                                            {
                                                canvas.getBanksButton().setToggleState(false,
                                                                                       juce::dontSendNotification);
                                                canvas.toggleBankBrowser();
                                            }));
    figures.editOpen.push_back(timeSwitch(editor,
                                          [&]
                                          {
                                              canvas.getTopBar().setEditButtonState(true);
                                              canvas.showEditPage(true);
                                          }));
    // Gives the opened page time to finish what it posted, so the closing is timed alone.
    runLoop(100);
    figures.editClose.push_back(timeSwitch(editor,
                                           [&]
                                           {
                                               canvas.getTopBar().setEditButtonState(false);
                                               canvas.showEditPage(false);
                                           }));

    // The window goes first, then the editor, then the loop runs what their end has posted, before
    // the next figures are taken.
    editor.removeFromDesktop();
    made.reset();
    runLoop(100);
    // Measured after a whole editor has been built and destroyed. Even in the cold opening these
    // two therefore meet caches that the opening has already warmed.
    figures.editSection.push_back(timeEditSection(processor));
    figures.pictures.push_back(timePictures());
    runLoop(50);
}

void print(const char* what, const std::vector<double>& values)
{
    std::printf("  %-58s %s\n", what, summary(values).c_str());
}

void openingFigures(PluginAudioProcessor& processor)
{
    // Has to come before the first createEditorIfNeeded in openOnce, which counts on getting a
    // PluginEditor.
    Velmo::Plugin::installEditorFactory();
    Figures cold;
    Figures warm;
    bool usesOpenGL = false;
    // Opening 0 goes to cold, openings 1 to 9 to warm. usesOpenGL is overwritten each time, so the
    // heading follows the last opening.
    for (int open = 0; open < k_opens + 1; ++open)
        openOnce(processor, open == 0 ? cold : warm, usesOpenGL);

    std::printf("\n-- the whole editor, no sample on the edited key; frames %s (ms) --\n",
                usesOpenGL ? "by the OpenGL context" : "painted by the canvas (no OpenGL)");
    for (const auto* figures : {&cold, &warm})
    {
        // The cold heading has no place for a number; printf then ignores the extra argument.
        std::printf(figures == &cold ? "first opening in the process (cold caches):\n" : "the %d openings after it:\n",
                    k_opens);
        print("createEditorIfNeeded (message thread, wall)", figures->construction);
        print("  the same, message thread's CPU", figures->constructionCpu);
        print("  of it the edit section's construction (built alone)", figures->editSection);
        print("shown in a window (addToDesktop, setVisible)", figures->show);
        print("pictures decoded (context's thread, built alone)", figures->pictures);
        print("createEditorIfNeeded to the first frame (wall)", figures->firstFrame);
        print("  message thread's CPU until then", figures->messageCpuToFirstFrame);
        print("Effects shown, until its frame", figures->effects);
        print("Banks opened, until its frame", figures->banksOpen);
        print("Banks closed, until its frame", figures->banksClose);
        print("edit page opened, until its frame", figures->editOpen);
        print("edit page closed, until its frame", figures->editClose);
    }
}
} // namespace

int main()
{
    return EditorBenchmarks::runWithProcessor(writeContent, k_rate, k_block,
                                              [](PluginAudioProcessor& processor)
                                              {
                                                  // Empties the edited key and waits until the keys
                                                  // are ready before selecting it, so no loading runs
                                                  // into the first opening.
                                                  processor.assignSample(k_editedNote, -1, -1, {});
                                                  processor.waitUntilKeysReady();
                                                  processor.getState().setProperty("edit_ui_note_selected_val",
                                                                                   k_editedKey, nullptr);
                                                  runLoop(100);
                                                  openingFigures(processor);
                                              });
}
