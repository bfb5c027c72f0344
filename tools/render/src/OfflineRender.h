// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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
    // Off, the processor's latency is taken off the front, as a host's bounce does: a note at MIDI
    // time t sounds at t in the file. On, the audio is as it leaves the processor.
    bool KeepLatency = false;
};

struct BlockTiming
{
    // Time of each block on the monotonic clock, and the rendering thread's CPU time for all, in seconds.
    std::vector<double> BlockSeconds;
    double ThreadSeconds = 0.0;
};

struct RenderResult
{
    // Filled only by the collecting renderMidiFile.
    juce::AudioBuffer<float> Audio;
    std::int64_t NumFrames = 0;
    int LatencySamples = 0;
    BlockTiming Timing;
    double ConstructionSeconds = 0.0;
    std::string Error;
    // Lines for the user that did not stop the render.
    std::vector<std::string> Notices;
};

// Takes the render in order, a piece at a time; each buffer is valid during the call only.
using AudioSink = std::function<bool(const juce::AudioBuffer<float>& piece)>;

struct BlockStatistics
{
    double Median = 0.0;
    double Percentile99 = 0.0;
    double Worst = 0.0;
};

// Of every block but the first, which pays for first-time work.
BlockStatistics blockStatistics(const std::vector<double>& blockSeconds);

// Why an option's value cannot be rendered, in words that follow the option, or empty.
std::string checkRate(double rate);
std::string checkBlockSize(double frames);
std::string checkTail(double seconds);
// The first option the render refuses, as one line that names it, or empty.
std::string checkOptions(const RenderOptions& options);
// Why the render cannot replace the path, as one line that names it, or empty: it names
// something other than a regular file, or lies in no folder.
std::string checkOutputPath(const std::filesystem::path& path);

// The MIDI file through a processor of its own, in blocks of the chosen size, with the file's
// tempo map and time signature as the transport. Waits until every key is ready first. Nothing
// of the render is held: each block goes to the sink as it comes. Every input is checked before
// the sink sees the first block: a refusal (the result's Error, one line naming the input and
// why) comes before anything is written.
RenderResult renderMidiFile(const RenderOptions& options, const AudioSink& sink);
// The same, with the whole render in the result's Audio.
RenderResult renderMidiFile(const RenderOptions& options);

// What an integer file did to the samples it was given.
struct WavStatistics
{
    // Of an integer file only.
    float Peak = 0.0f;
    std::int64_t ClippedSamples = 0;
};

// A WAV file written a piece at a time: 32-bit float, or integers of 16 bits (dithered) or 24 bits
// (rounded), the same bytes on every run. Samples beyond full scale are limited in an integer file
// and counted. The pieces go to a file of their own beside the target, which replaces the target
// when closed: only a regular file is ever replaced (a link's target, for a link), never a device,
// a FIFO or a folder, and a render that fails leaves the target as it was.
class WavFileSink
{
public:
    static constexpr int k_floatBits = 32;
    // What the file takes before it goes to the system: a write call per quarter MiB rather than
    // one every few blocks.
    static constexpr int k_fileBufferBytes = 256 * 1024;

    WavFileSink(const std::filesystem::path& path, double sampleRate, int numChannels, int bitsPerSample);
    ~WavFileSink();

    WavFileSink(const WavFileSink&) = delete;
    WavFileSink& operator=(const WavFileSink&) = delete;

    bool isOpen() const { return m_writer != nullptr; }
    // Why it did not open, one line naming the file.
    const std::string& getRefusal() const { return m_refusal; }
    bool write(const juce::AudioBuffer<float>& piece);
    // Writes the header's final sizes and puts the file in place; false when any write failed.
    bool close();
    // Drops what was written; the target stays as it was.
    void discard();

    const WavStatistics& getStatistics() const { return m_statistics; }
    int getBitsPerSample() const { return m_bits; }
    bool isInteger() const { return m_bits != k_floatBits; }

private:
    std::unique_ptr<juce::AudioFormatWriter> m_writer;
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    std::string m_refusal;
    int m_bits;
    int m_numChannels;
    bool m_failed = false;
    WavStatistics m_statistics;
    std::vector<std::vector<int>> m_integers;
    std::uint32_t m_ditherState = 0x9e3779b9u;
};

// The whole buffer as one WAV file.
bool writeWav(const juce::AudioBuffer<float>& audio, double sampleRate, const std::filesystem::path& path,
              int bitsPerSample = WavFileSink::k_floatBits);

// The line that says an integer file clipped, or empty when it did not.
std::string clipLine(const WavStatistics& statistics, int bitsPerSample);

// The calling thread's CPU time, in seconds.
double threadCpuSeconds();
double processCpuSeconds();
// The largest resident size the process has had, in MiB.
double peakMemoryMiB();
} // namespace Velmo::Render
