// SPDX-License-Identifier: GPL-3.0-or-later
// What the open editor costs while it shows nothing or a groove, as a person leaves the
// standalone open: the whole editor in a window of its own over a processor whose audio thread
// asks for a block every 512 samples at 48 kHz, as a device does. For each state the process's CPU
// time (every thread: the message thread, the OpenGL render thread, the software renderer's
// threads, the audio thread) over ten seconds, as a share of one core, and the frames the canvas's
// context drew; the resident memory with the processor alone and after opening. Each mode runs in
// a process of its own (this program started again), so that no mode's memory or threads remain
// in the next:
//   picture   the default on a software renderer: the canvas paints the picture;
//   forced    VELMO_FORCE_ANIMATION=1, the visualiser off, then on;
// Run it under the editor tests' virtual display, pinned to cores of its own:
//   cmake --build build --target velmo_editor_idle_benchmark
//   taskset -c 2,3 bash src/UI/tests/run-under-xvfb.sh build/src/UI/velmo_editor_idle_benchmark
// VELMO_BENCH_SECONDS shortens each measured state (10 by default).

#include "BankFixtures.h"
#include "EditorBenchmarkKit.h"
#include "TestAudio.h"
#include "ThreadCpuTime.h"

#include "Plugin/Processor/PluginProcessor.h"
#include "UI/Editor/EditorFactory.h"
#include "UI/Editor/PluginEditor.h"
#include "UI/Layout/EditorPreferences.h"
#include "UI/Layout/MainEditorComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace
{
using Velmo::Plugin::PluginAudioProcessor;
using Velmo::Plugin::PluginEditor;
using Velmo::UI::Layout::MainEditorComponent;
using Clock = std::chrono::steady_clock;

constexpr double k_rate = 48000.0;
constexpr int k_block = 512;
// The groove's step: sixteenths at 120 BPM.
constexpr int k_stepSamples = 6000;
constexpr int k_whiteNotes[] = {48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71};

int measuredSeconds()
{
    const auto* set = std::getenv("VELMO_BENCH_SECONDS");
    const auto seconds = set != nullptr ? std::atoi(set) : 10;
    return seconds > 0 ? seconds : 10;
}

void writeContent(const std::filesystem::path& root)
{
    auto content = Velmo::Testing::kitOf(Velmo::Testing::factoryDocument(14));
    content.WithAudio = false;
    for (int key = 0; key < 14; ++key)
        content.ExtraEntries.push_back(
            {"sample_" + std::to_string(key + 1) + ".wav",
             Velmo::Testing::writeWav(EditorBenchmarks::hitsEvery125ms(key, 1.0, k_rate), k_rate)});
    const auto kits = EditorBenchmarks::kitsFolder(root);
    std::filesystem::create_directories(kits);
    Velmo::Testing::writeKit(kits / "Kit.sbe", content, true, 0);
}

} // namespace

namespace juce
{
// The framework's own wait for the next message, which its application loop runs.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// The message loop as the standalone runs it, waiting for each message: the framework's
// runDispatchLoopUntil instead looks for messages every millisecond, which alone costs a few
// per cent of a core.
void runLoop(int ms)
{
    struct Wake : juce::Timer
    {
        void timerCallback() override {}
    } wake;
    wake.startTimer(50);
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end)
        juce::dispatchNextMessageOnSystemQueue(false);
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t)
    { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// What of the resident memory is the OpenGL driver's libraries (Mesa's drivers and the LLVM its
// software renderers compile with), which the display's probe loads to ask for the renderer and
// which stay loaded: pages of files, shared with every other process that maps them.
double driverResidentMegabytes()
{
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool driver = false;
    double kilobytes = 0.0;
    while (std::getline(smaps, line))
    {
        if (line.empty())
            continue;
        // A mapping's first line starts with its address range; its fields' names end in a colon.
        if (const auto firstSpace = line.find(' '); line.find('-') < firstSpace)
        {
            const auto path = line.substr(line.rfind(' ') + 1);
            driver = path.find("LLVM") != std::string::npos || path.find("_dri.so") != std::string::npos ||
                     path.find("gallium") != std::string::npos || path.find("libGLX_mesa") != std::string::npos ||
                     path.find("libglapi") != std::string::npos;
        }
        else if (driver && line.rfind("Rss:", 0) == 0)
        {
            kilobytes += std::atof(line.c_str() + 4);
        }
    }
    return kilobytes / 1024.0;
}

// The processor's blocks on a thread of their own at the pace of a device; silent until a groove
// is asked for, which hits a white key every sixteenth at 120 BPM.
class PacedDevice
{
public:
    explicit PacedDevice(PluginAudioProcessor& processor) : m_processor(processor), m_thread([this] { run(); }) {}
    ~PacedDevice()
    {
        m_stop = true;
        m_thread.join();
    }
    PacedDevice(const PacedDevice&) = delete;
    PacedDevice& operator=(const PacedDevice&) = delete;

    void setGroove(bool on) { m_groove = on; }
    double loudest() const { return m_loudest.load(); }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "paced device");
        juce::AudioBuffer<float> buffer(2, k_block);
        juce::MidiBuffer midi;
        midi.ensureSize(1024);
        const auto period =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(k_block / k_rate));
        auto next = Clock::now();
        std::int64_t position = 0;
        int step = 0;
        int sounding = -1;
        while (!m_stop)
        {
            midi.clear();
            const bool groove = m_groove.load();
            for (std::int64_t at = (position + k_stepSamples - 1) / k_stepSamples * k_stepSamples;
                 at < position + k_block; at += k_stepSamples)
            {
                const auto offset = static_cast<int>(at - position);
                if (sounding >= 0)
                    midi.addEvent(juce::MidiMessage::noteOff(1, sounding), offset);
                sounding = -1;
                if (groove)
                {
                    sounding = k_whiteNotes[(step * 5) % 14];
                    midi.addEvent(juce::MidiMessage::noteOn(1, sounding, step % 4 == 0 ? 1.0f : 0.6f), offset);
                    ++step;
                }
            }
            m_processor.processBlock(buffer, midi);
            m_loudest = std::max(m_loudest.load(), static_cast<double>(buffer.getMagnitude(0, k_block)));
            position += k_block;
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    PluginAudioProcessor& m_processor;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_groove{false};
    std::atomic<double> m_loudest{0.0};
    std::thread m_thread;
};

// Each thread's CPU seconds by its name, from /proc (the threads the framework, the software
// renderer and the processor start name themselves).
std::map<std::string, double> threadCpuSeconds()
{
    std::map<std::string, double> threads;
    const auto ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream commFile(entry.path() / "comm");
        std::string name;
        std::getline(commFile, name);
        std::ifstream statFile(entry.path() / "stat");
        std::string stat;
        std::getline(statFile, stat);
        // The fields after the name in parentheses; utime and stime are the 14th and 15th.
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        double utime = 0.0;
        double stime = 0.0;
        for (int index = 3; fields >> field; ++index)
        {
            if (index == 14)
                utime = std::atof(field.c_str());
            if (index == 15)
            {
                stime = std::atof(field.c_str());
                break;
            }
        }
        threads[name] += (utime + stime) / ticks;
    }
    return threads;
}

struct StateFigures
{
    double cpuPercent;
    double messageThreadPercent;
    int frames;
    // The busiest threads by name, as shares of one core.
    std::vector<std::pair<std::string, double>> busiest;
};

// The process's CPU over the measured seconds while the message loop runs, as a share of one core.
StateFigures measureState(MainEditorComponent* canvas)
{
    const auto seconds = measuredSeconds();
    const auto frames = canvas != nullptr ? canvas->getBackground().framesDrawn() : 0;
    const auto threadsStart = threadCpuSeconds();
    const auto messageStart = Velmo::Testing::threadCpuSeconds();
    const auto cpuStart = processCpuSeconds();
    const auto wallStart = Clock::now();
    runLoop(seconds * 1000);
    const auto wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    StateFigures figures{100.0 * (processCpuSeconds() - cpuStart) / wall,
                         100.0 * (Velmo::Testing::threadCpuSeconds() - messageStart) / wall,
                         canvas != nullptr ? canvas->getBackground().framesDrawn() - frames : 0,
                         {}};
    for (const auto& [name, totalSeconds] : threadCpuSeconds())
    {
        const auto start = threadsStart.find(name);
        const auto used = totalSeconds - (start != threadsStart.end() ? start->second : 0.0);
        if (used > 0.0)
            figures.busiest.emplace_back(name, 100.0 * used / wall);
    }
    std::sort(figures.busiest.begin(), figures.busiest.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    if (figures.busiest.size() > 4)
        figures.busiest.resize(4);
    return figures;
}

void printState(const char* mode, const char* state, const StateFigures& figures, const char* goal)
{
    std::printf("  %-10s %-44s %7.1f %% %9.1f %% %8d  %s\n", mode, state, figures.cpuPercent,
                figures.messageThreadPercent, figures.frames, goal);
    std::printf("  %-10s   busiest threads:", "");
    for (const auto& [name, percent] : figures.busiest)
        std::printf(" %s %.1f %%;", name.c_str(), percent);
    std::printf("\n");
    std::fflush(stdout);
}

// The editor as a host shows it, in a window of its own at the screen's top left.
class OpenEditor
{
public:
    explicit OpenEditor(PluginAudioProcessor& processor)
    {
        Velmo::Plugin::installEditorFactory();
        m_editor.reset(processor.createEditorIfNeeded());
        m_editor->setTopLeftPosition(0, 0);
        m_editor->addToDesktop(juce::ComponentPeer::windowIsTemporary);
        m_editor->setVisible(true);
    }
    ~OpenEditor()
    {
        m_editor->removeFromDesktop();
        m_editor.reset();
        runLoop(200);
    }
    OpenEditor(const OpenEditor&) = delete;
    OpenEditor& operator=(const OpenEditor&) = delete;

    MainEditorComponent& canvas() { return dynamic_cast<PluginEditor&>(*m_editor).getMainEditor(); }

private:
    std::unique_ptr<juce::AudioProcessorEditor> m_editor;
};

void runPicture(PluginAudioProcessor& processor, PacedDevice& device, double processorAlone)
{
    OpenEditor open(processor);
    auto& canvas = open.canvas();
    runLoop(5000);
    const auto opened = residentMegabytes();
    std::printf("  picture    resident: processor alone %.1f MB, editor open %.1f MB, %.1f MB more (goal: at most "
                "40 MB more), %.1f MB of it the OpenGL driver's libraries; background %s\n",
                processorAlone, opened, opened - processorAlone, driverResidentMegabytes(),
                canvas.getBackground().isAttached() ? "attached (OpenGL frames)" : "not attached (the picture)");
    printState("picture", "main page, silent", measureState(&canvas), "goal: at most 10 %");
    canvas.getTopBar().setEditButtonState(true);
    canvas.showEditPage(true);
    runLoop(3000);
    printState("picture", "edit page, silent", measureState(&canvas), "goal: at most 10 %");
    canvas.getTopBar().setEditButtonState(false);
    canvas.showEditPage(false);
    runLoop(1000);
    device.setGroove(true);
    runLoop(500);
    printState("picture", "main page, a groove playing", measureState(&canvas), "");
    device.setGroove(false);
}

void runForced(PluginAudioProcessor& processor, PacedDevice& device, double processorAlone)
{
    for (const bool visualiser : {false, true})
    {
        Velmo::UI::Layout::writeVisualiserOn(processor.getPreferences(), visualiser);
        const auto before = residentMegabytes();
        OpenEditor open(processor);
        auto& canvas = open.canvas();
        // The first frames, the pictures made in the frames after them, the pucks at rest.
        runLoop(5000);
        const auto opened = residentMegabytes();
        const auto* mode = "forced";
        std::printf("  %-10s resident (visualiser %s): processor alone %.1f MB, before opening %.1f MB, editor open "
                    "%.1f MB, %.1f MB of it the OpenGL driver's libraries; background %s\n",
                    mode, visualiser ? "on" : "off", processorAlone, before, opened, driverResidentMegabytes(),
                    canvas.getBackground().isAttached() ? "attached (OpenGL frames)" : "not attached (the picture)");
        if (!visualiser)
        {
            printState(mode, "visualiser off, silent", measureState(&canvas), "goal: at most 10 %");
            continue;
        }
        printState(mode, "visualiser on, silent, the pucks at rest", measureState(&canvas), "goal: at most 10 %");
        device.setGroove(true);
        runLoop(500);
        printState(mode, "visualiser on, a groove playing", measureState(&canvas), "(no goal)");
        device.setGroove(false);
        // The level falls, the ticks hear the silence and the last pucks land within a second.
        runLoop(4000);
        printState(mode, "visualiser on, silent again, the pucks at rest", measureState(&canvas), "goal: at most 10 %");
    }
}

void measureMode(PluginAudioProcessor& processor, const std::string& mode)
{
    runLoop(500);
    PacedDevice device(processor);
    runLoop(2000);
    const auto processorAlone = residentMegabytes();
    if (mode == "picture")
    {
        printState("processor", "alone, silent blocks, no editor", measureState(nullptr), "");
        runPicture(processor, device, processorAlone);
    }
    else
    {
        runForced(processor, device, processorAlone);
    }
    if (device.loudest() <= 0.0)
        std::printf("  (the groove made no sound)\n");
}

int runMode(const std::string& mode)
{
    return EditorBenchmarks::runWithProcessor(writeContent, k_rate, k_block,
                                              [&](PluginAudioProcessor& processor) { measureMode(processor, mode); });
}

std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// This program again, with the mode and the environment changed as it asks.
int runChild(const char* self, const char* mode, bool forced)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "VELMO_FORCE_ANIMATION=", 22) != 0)
            environment.emplace_back(*entry);
    if (forced)
        environment.emplace_back("VELMO_FORCE_ANIMATION=1");
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string modeArgument = mode;
    std::string flag = "--mode";
    std::string program = self;
    char* argv[] = {program.data(), flag.data(), modeArgument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, self, nullptr, nullptr, argv, envp.data()) != 0)
        return 1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--mode")
        return runMode(argv[2]);

    cpu_set_t cores;
    CPU_ZERO(&cores);
    sched_getaffinity(0, sizeof cores, &cores);
    const auto* threads = std::getenv("LP_NUM_THREADS");
    std::printf("The open editor at rest and with a groove, %d s per state, on %d of %ld cores, "
                "LP_NUM_THREADS=%s, load average %s\n",
                measuredSeconds(), CPU_COUNT(&cores), sysconf(_SC_NPROCESSORS_ONLN),
                threads != nullptr ? threads : "(unset)", loadAverage().c_str());
    std::printf("  %-10s %-44s %9s %11s %8s\n", "mode", "state", "process", "msg thread", "frames");
    std::fflush(stdout);
    auto result = runChild("/proc/self/exe", "picture", false);
    result |= runChild("/proc/self/exe", "forced", true);
    std::printf("load average after: %s\n", loadAverage().c_str());
    return result;
}
