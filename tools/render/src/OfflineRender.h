// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Velmo::Render
{
struct RenderOptions
{
    std::filesystem::path MidiFile;
    double SampleRate = 48000.0;
    int BlockSize = 512;
    // A kit file or a bank document whose samples go onto the keys.
    std::optional<std::filesystem::path> Bank;
    // A saved plug-in state, restored before the bank.
    std::optional<std::filesystem::path> State;
    // Parameters by id, plain values, set after the state.
    std::vector<std::pair<std::string, float>> Parameters;
    double TailSeconds = 2.0;
};

struct BlockTiming
{
    // Time of each block on the monotonic clock, and the rendering thread's CPU time for all, in seconds.
    std::vector<double> BlockSeconds;
    double ThreadSeconds = 0.0;
};

struct RenderResult
{
    juce::AudioBuffer<float> Audio;
    BlockTiming Timing;
    double ConstructionSeconds = 0.0;
    std::string Error;
};

struct BlockStatistics
{
    double Median = 0.0;
    double Percentile99 = 0.0;
    double Worst = 0.0;
};

// Of every block but the first, which pays for first-time work.
BlockStatistics blockStatistics(const std::vector<double>& blockSeconds);

// The MIDI file through a processor of its own, in blocks of the chosen size, with the file's
// tempo map and time signature as the transport. Waits until every key is ready first.
RenderResult renderMidiFile(const RenderOptions& options);

bool writeWav(const juce::AudioBuffer<float>& audio, double sampleRate, const std::filesystem::path& path);

// The calling thread's CPU time, in seconds.
double threadCpuSeconds();
double processCpuSeconds();
// The largest resident size the process has had, in MiB.
double peakMemoryMiB();
} // namespace Velmo::Render
