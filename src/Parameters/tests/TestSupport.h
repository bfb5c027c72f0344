// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters/ParameterManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ParameterTests
{
// The state tree type the tests attach their parameters under.
inline const juce::String k_stateType = "velmo_state_palette_object";

// The least processor a parameter tree can be attached to.
class TestProcessor final : public juce::AudioProcessor
{
public:
    TestProcessor();

    const juce::String getName() const override { return "Test"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};

// One long-lived thread that plays the host's audio thread: jobs run on it one at a time and
// the caller waits for each.
class AudioThread
{
public:
    AudioThread();
    ~AudioThread();

    void run(std::function<void()> job);
    void block(ParameterManager& manager)
    {
        run([&] { manager.processPendingUpdates(); });
    }
    std::thread::id id() const { return thread.get_id(); }

private:
    void loop();

    std::mutex mutex;
    std::condition_variable wake;
    std::function<void()> job;
    bool done = false;
    bool quit = false;
    std::thread thread;
};

struct ListenerCall
{
    juce::String id;
    float value;
    std::thread::id thread;
};

// Records every call; storage is reserved so that recording allocates nothing.
class RecordingListener : public ParameterManager::Listener
{
public:
    RecordingListener() { calls.reserve(8192); }

    void parameterChanged(const juce::String& parameterID, float newValue) override
    {
        calls.push_back({parameterID, newValue, std::this_thread::get_id()});
        if (onCall)
            onCall();
    }

    std::vector<ListenerCall> calls;
    std::function<void()> onCall;
};

// Runs the message loop until the posted updates so far have been delivered.
void dispatchMessages();

// A saved state of the given type holding one parameter child per (id, value).
juce::MemoryBlock stateWith(const juce::String& type, std::initializer_list<std::pair<const char*, float>> values);

ParameterManager::ParamData makeFloat(const juce::String& id, float start = 0.0f, float end = 1.0f,
                                      float defaultValue = 0.0f, const juce::String& label = {});
ParameterManager::ParamData makeBool(const juce::String& id, bool on = false);
ParameterManager::ParamData makeChoice(const juce::String& id, const juce::StringArray& choices, int defaultIndex = 0);
} // namespace ParameterTests
