// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A sampler over a bank written at test time: a plain document beside its WAV files, so each
// test says exactly what every sample holds.

#include "BankFixtures.h"
#include "TestAudio.h"
#include "Core/Sampler/Sampler.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Velmo::Testing
{
namespace Sample = Velmo::Core::Sample;
using Sampler = Velmo::Core::Sampler::Sampler;
using SampleBankManager = Velmo::Core::Sampler::SampleBankManager;

constexpr double k_rate = 48000.0;
constexpr int k_block = 256;
// The renderer's look-ahead: a note is silent for its first 5 ms.
constexpr int k_lookAhead = 240;
// Constant power at the centre.
constexpr float k_centre = 0.70710677f;

struct SampleSpec
{
    int Id;
    juce::AudioBuffer<float> Audio; // no channels: the entry's file is missing
    std::optional<double> Bpm;
};

inline juce::AudioBuffer<float> constant(float level, int numSamples = 48000, int numChannels = 1)
{
    juce::AudioBuffer<float> buffer(numChannels, numSamples);
    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), level, numSamples);
    return buffer;
}

// Writes a document of the user-bank kind (any number of samples) and its audio into the
// folder; returns the document's path.
inline std::filesystem::path writeBank(const std::filesystem::path& folder, const std::vector<SampleSpec>& samples,
                                       const std::string& name = "bank.json")
{
    auto list = nlohmann::json::array();
    for (const auto& sample : samples)
    {
        const std::string file = "sample_" + std::to_string(sample.Id) + ".wav";
        nlohmann::json entry = {{"id", sample.Id}, {"name", "Sample " + std::to_string(sample.Id)}, {"audio", file}};
        if (sample.Bpm)
            entry["bpm"] = *sample.Bpm;
        list.push_back(entry);
        if (sample.Audio.getNumChannels() > 0)
            writeFile(folder / file, writeWav(sample.Audio, k_rate, 24));
    }
    const nlohmann::json document = {
        {"uuid", k_userUuid}, {"format", k_userFormat}, {"name", "Test"}, {"samples", list}};
    const auto path = folder / name;
    writeFile(path, document.dump(2));
    return path;
}

struct TimedMessage
{
    int Position;
    juce::MidiMessage Message;
};

inline TimedMessage noteOn(int position, int note, int channel = 1, int velocity = 127)
{
    return {position, juce::MidiMessage::noteOn(channel, note, static_cast<juce::uint8>(velocity))};
}

inline TimedMessage noteOff(int position, int note, int channel = 1)
{
    return {position, juce::MidiMessage::noteOff(channel, note, static_cast<juce::uint8>(64))};
}

class SamplerRig
{
public:
    explicit SamplerRig(const std::vector<SampleSpec>& samples, double sampleRate = k_rate) : m_rate(sampleRate)
    {
        m_bank = m_manager.allocateBankIndex();
        const auto path = writeBank(m_folder.path(), samples);
        const std::string failure = coreMessageOf([&] { m_manager.loadSampleBank(m_bank, path); });
        EXPECT_EQ(failure, "");
        m_sampler = std::make_unique<Sampler>(m_manager);
        m_manager.addListener(m_sampler.get());
        m_sampler->prepare(2, m_rate);
        m_sampler->setModifierKey(49, 0);
        m_sampler->setModifierKey(51, 1);
        m_sampler->setModifierKey(56, 2);
        m_sampler->setModifierKey(58, 3);
        m_sampler->setModifierKey(54, 4);
    }

    ~SamplerRig()
    {
        m_manager.removeListener(m_sampler.get());
        m_sampler.reset();
    }

    Sampler& sampler() { return *m_sampler; }
    SampleBankManager& manager() { return m_manager; }
    int bank() const { return m_bank; }
    const std::filesystem::path& folder() const { return m_folder.path(); }

    // Assigns and waits until the voice is in place.
    Sampler::VoicePtr assign(int note, int sampleId)
    {
        EXPECT_TRUE(m_sampler->assignSample(note, m_bank, sampleId));
        m_sampler->waitForPendingPreparations();
        return m_sampler->getPlayableSample(note);
    }

    Sample::RenderContext context() const
    {
        Sample::RenderContext context(2, m_rate, 0.0, 4, 4, 120.0, Core::Key(Core::C, Core::MajorScale));
        context.NonRealtime = m_offline;
        return context;
    }

    // Renders as a host does offline, where nothing may depend on thread timing.
    void setOffline(bool offline) { m_offline = offline; }

    // Renders the script block by block; positions count from the start of this call.
    juce::AudioBuffer<float> play(const std::vector<TimedMessage>& script, int numSamples, int block = k_block,
                                  const std::function<void(int)>& beforeBlock = {})
    {
        juce::AudioBuffer<float> out(2, numSamples);
        out.clear();
        juce::AudioBuffer<float> chunk(2, block);
        for (int start = 0; start < numSamples; start += block)
        {
            const int count = std::min(block, numSamples - start);
            if (beforeBlock)
                beforeBlock(start);
            juce::MidiBuffer midi;
            for (const auto& timed : script)
                if (timed.Position >= start && timed.Position < start + count)
                    midi.addEvent(timed.Message, timed.Position - start);
            chunk.clear();
            m_sampler->process(chunk, midi, 0, count, context());
            for (int channel = 0; channel < 2; ++channel)
                out.copyFrom(channel, start, chunk, channel, 0, count);
        }
        return out;
    }

private:
    double m_rate;
    bool m_offline = false;
    TemporaryFolder m_folder;
    SampleBankManager m_manager;
    int m_bank = 0;
    std::unique_ptr<Sampler> m_sampler;
};

inline float peak(const juce::AudioBuffer<float>& buffer, int channel, int start, int end)
{
    float level = 0.0f;
    for (int i = start; i < end; ++i)
        level = std::max(level, std::abs(buffer.getSample(channel, i)));
    return level;
}

// Polls a condition that another thread makes true, for 10 s; false when it never does.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::microseconds poll = std::chrono::milliseconds(5))
{
    for (auto waited = std::chrono::microseconds(0); waited < std::chrono::seconds(10); waited += poll)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(poll);
    }
    return condition();
}
} // namespace Velmo::Testing
