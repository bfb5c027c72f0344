// SPDX-License-Identifier: GPL-3.0-or-later
// Preset browsing as an evening of it goes: every factory preset of the data folder in turn, five
// times over, each load followed by 2 s of its groove (phrase A held from the first block), offline
// as velmo-render plays. Prints the resident memory after start and after each cycle, and the CPU
// each cycle took. With --editor the instrument's window stays open on the display throughout, as
// in the standalone (run it under the editor tests' virtual display). The factory kits and presets
// must be installed (scripts/install-content.sh; VELMO_DATA_ROOT respected). Built with the other
// benchmarks, run by hand, never by the tests:
//   velmo_browsing_benchmark [--editor] [--cycles <n>] [--no-teardown] [--host-allocator]
// The C library's allocator is set as the standalone sets it (Core::keepLargeBlocksMapped);
// --host-allocator leaves it as it starts, as a plug-in finds it in a host that sets nothing.
// --no-teardown ends the process right after the last cycle, so that a heap profiler
// (heaptrack) shows what the instance holds then as never freed.

#include "OfflineRender.h"
#include "Plugin/Processor/PluginProcessor.h"
#include "Plugin/Processor/PresetManager.h"
#include "Core/Sample/PlayableSample.h"
#include "Core/Sample/Sample.h"
#include "Core/Sample/SampleAudioCache.h"
#include "Core/Sample/SpreadChannels.h"
#include "Core/Sample/TimeStretcher.h"
#include "Core/Sampler/SampleBankManager.h"
#include "Core/FreedMemory.h"
#include "Core/Sampler/Sampler.h"
#include "Dsp/Algos/NoiseLoopLibrary.h"
#include "UI/Editor/EditorFactory.h"

#include <juce_events/juce_events.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using Velmo::Plugin::PluginAudioProcessor;

constexpr double k_rate = 48000.0;
constexpr int k_block = 512;
constexpr double k_grooveSeconds = 2.0;
constexpr int k_phraseNote = 61;

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// What the allocator holds for live objects; the rest of the resident memory is code, the
// allocator's free lists and what threads' arenas keep.
double heapInUseMiB()
{
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
#else
    return 0.0;
#endif
}

// The transport of a host that plays from the start at 120 BPM.
class PlayingHost : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setBpm(120.0);
        position.setTimeSignature(TimeSignature{4, 4});
        const double seconds = static_cast<double>(m_samples) / k_rate;
        position.setTimeInSamples(m_samples);
        position.setTimeInSeconds(seconds);
        position.setPpqPosition(seconds * 2.0);
        position.setPpqPositionOfLastBarStart(std::floor(seconds * 2.0 / 4.0) * 4.0);
        position.setIsPlaying(true);
        return position;
    }
    void advance(int samples) { m_samples += samples; }

private:
    std::int64_t m_samples = 0;
};

// What the keys' voices and the samples hold: the keys' audio (a sample on two keys, or held by
// the cache too, counted once), copies, engines, the voices' buffers, the audio the samples hold
// and what the cache keeps beside it.
void printHeld(PluginAudioProcessor& processor)
{
    std::size_t copyBytes = 0;
    std::size_t bufferBytes = 0;
    int engines = 0;
    std::vector<const juce::AudioBuffer<float>*> keysAudio;
    for (const int note : Velmo::Core::Sampler::Sampler::k_keySlotNotes)
        if (const auto voice = processor.getSampler().getPlayableSample(note))
        {
            copyBytes += voice->getRenderer().getStretchedCopyBytes();
            bufferBytes += voice->getRenderer().getBufferBytes();
            engines += voice->getRenderer().hasEngine() ? 1 : 0;
            if (const auto* processed = voice->getSample()->getPreProcessedDataIfReady())
                keysAudio.push_back(processed->getData());
        }
    auto& banks = processor.getSampleBankManager();
    const auto mib = [](std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); };
    std::string sources;
    for (int source = 0; source < NoiseLoopClient::k_numLoops; ++source)
        for (const double rate : {k_rate, 44100.0})
            if (NoiseLoopLibrary::getInstance().getNumCopies(source, rate) > 0)
            {
                // Appended piece by piece: GCC 12 misreads a concatenation as overlapping copies.
                char name[32];
                std::snprintf(name, sizeof(name), " %d%s", source, rate == k_rate ? "" : " (44.1 kHz)");
                sources.append(name);
            }
    std::printf("                   keys' audio %5.1f MiB  copies %5.1f MiB  voice buffers %5.1f MiB  keys with "
                "engines %2d (engines alive %d)  samples holding audio %zu  cache %5.1f MiB  noise loops %5.1f MiB "
                "(sources%s)\n",
                mib(Velmo::Core::Sample::heldAudioBytes(keysAudio)), mib(copyBytes), mib(bufferBytes), engines,
                Velmo::Core::Sample::TimeStretcher::getNumAlive(), banks.countSamplesHoldingAudio(),
                mib(banks.getAudioCache().getBytes()), mib(NoiseLoop::getBytesAlive()), sources.c_str());
}

std::vector<juce::File> factoryPresets(const juce::File& folder)
{
    std::vector<juce::File> presets;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, true, "*.vlmlp"))
        if (entry.getFile().getFileName() != "-INIT-.vlmlp")
            presets.push_back(entry.getFile());
    std::sort(presets.begin(), presets.end(),
              [](const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
    return presets;
}

void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

void playGroove(PluginAudioProcessor& processor)
{
    PlayingHost host;
    processor.setPlayHead(&host);
    juce::AudioBuffer<float> block(2, k_block);
    const auto blocks = static_cast<int>(k_grooveSeconds * k_rate / k_block);
    for (int i = 0; i < blocks; ++i)
    {
        juce::MidiBuffer midi;
        if (i == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, k_phraseNote, 1.0f), 0);
        if (i == blocks - 1)
            midi.addEvent(juce::MidiMessage::noteOff(1, k_phraseNote), 0);
        processor.processBlock(block, midi);
        host.advance(k_block);
    }
    processor.setPlayHead(nullptr);
}
} // namespace

int main(int argc, char* argv[])
{
    bool withEditor = false;
    bool noTeardown = false;
    bool hostAllocator = false;
    int cycles = 5;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--editor")
            withEditor = true;
        else if (argument == "--no-teardown")
            noTeardown = true;
        else if (argument == "--host-allocator")
            hostAllocator = true;
        else if (argument == "--cycles" && i + 1 < argc)
            cycles = std::max(1, std::atoi(argv[++i]));
        else
        {
            std::fprintf(stderr, "usage: velmo_browsing_benchmark [--editor] [--cycles <n>] [--no-teardown] "
                                 "[--host-allocator]\n");
            return EXIT_FAILURE;
        }
    }

    if (!hostAllocator)
        Velmo::Core::keepLargeBlocksMapped();
    // Each line as it comes, so that one can look at the process between cycles.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const juce::ScopedJuceInitialiser_GUI framework;
    if (withEditor)
        Velmo::Plugin::installEditorFactory();
    const double startCpu = Velmo::Render::processCpuSeconds();
    auto processor = std::make_unique<PluginAudioProcessor>();
    processor->setNonRealtime(true);
    processor->setRateAndBufferSizeDetails(k_rate, k_block);
    processor->prepareToPlay(k_rate, k_block);
    processor->waitUntilKeysReady();
    if (processor->getDefaultBankIds().empty())
    {
        std::fprintf(stderr, "no factory kits in %s: scripts/install-content.sh installs them\n",
                     processor->getFolders().kitsFolder().string().c_str());
        return EXIT_FAILURE;
    }
    auto& presetManager = processor->getPresetManager();
    const auto presets = factoryPresets(presetManager.getPresetsFolder());
    if (presets.empty())
    {
        std::fprintf(stderr, "no factory presets in %s: scripts/install-content.sh installs them\n",
                     presetManager.getPresetsFolder().getFullPathName().toRawUTF8());
        return EXIT_FAILURE;
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    if (withEditor)
    {
        editor.reset(processor->createEditorIfNeeded());
        editor->setTopLeftPosition(0, 0);
        editor->addToDesktop(0);
        editor->setVisible(true);
        pump(1000);
    }
    std::printf("%zu factory presets, %d cycles, %.1f s of groove after each load, %s, %s\n", presets.size(), cycles,
                k_grooveSeconds, withEditor ? "the editor open" : "no editor",
                hostAllocator ? "the allocator as a host leaves it" : "the allocator as the standalone sets it");
    std::printf("after start        resident %7.1f MiB  heap in use %7.1f MiB  CPU %6.2f s\n", residentMiB(),
                heapInUseMiB(), Velmo::Render::processCpuSeconds() - startCpu);

    std::vector<double> resident;
    std::vector<double> rested;
    for (int cycle = 1; cycle <= cycles; ++cycle)
    {
        const double cycleStart = Velmo::Render::processCpuSeconds();
        for (const auto& file : presets)
        {
            if (!presetManager.loadPreset(presetManager.makePresetForFile(file)))
                std::fprintf(stderr, "could not load %s\n", file.getFullPathName().toRawUTF8());
            processor->waitUntilKeysReady();
            playGroove(*processor);
            pump(withEditor ? 50 : 1);
        }
        resident.push_back(residentMiB());
        // A copy in flight holds its engine's memory beside the copy: this line then reads higher
        // than the one at rest by that much.
        const bool copiesInFlight = !processor->getSampler().areCopiesIdle();
        std::printf("after cycle %d      resident %7.1f MiB  heap in use %7.1f MiB  CPU %6.2f s%s\n", cycle,
                    resident.back(), heapInUseMiB(), Velmo::Render::processCpuSeconds() - cycleStart,
                    copiesInFlight ? "  (copies still being made)" : "");
        printHeld(*processor);
        // At rest, as a host plays silence between songs: half a second at least, and until the
        // copies the last preset's keys asked for are made (by now, on a machine with a core to spare).
        const double restStart = Velmo::Render::processCpuSeconds();
        juce::AudioBuffer<float> silence(2, k_block);
        for (int waited = 0; waited < 60000 && (waited < 500 || !processor->getSampler().areCopiesIdle()); waited += 10)
        {
            silence.clear();
            juce::MidiBuffer none;
            processor->processBlock(silence, none);
            pump(10);
        }
        std::printf("        at rest    resident %7.1f MiB  heap in use %7.1f MiB  CPU %6.2f s\n", residentMiB(),
                    heapInUseMiB(), Velmo::Render::processCpuSeconds() - restStart);
        rested.push_back(residentMiB());
    }
    std::printf("last cycle against the first: %+.1f %%, at rest %+.1f %%\n",
                (resident.back() / resident.front() - 1.0) * 100.0, (rested.back() / rested.front() - 1.0) * 100.0);
    std::printf("peak memory %.1f MiB\n", Velmo::Render::peakMemoryMiB());
    if (noTeardown)
    {
        // Everything still allocated shows in a heap profiler as held at the end.
        std::fflush(stdout);
        std::_Exit(EXIT_SUCCESS);
    }

    if (editor != nullptr)
    {
        editor->removeFromDesktop();
        editor.reset();
        pump(100);
    }
    processor.reset();
    pump(10);
    return EXIT_SUCCESS;
}
