// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// Owns the host-visible parameters of one processor. Every change is told at once to the
// listeners of its id (on the changing thread), drives the links on the audio thread, and
// reaches the descriptor's onChange on the audio thread at the start of the next block.
class ParameterManager : public juce::AudioProcessorValueTreeState::Listener
{
public:
    enum class ParamType : int
    {
        Bool = 0,
        Int = 1,
        Float = 2,
        Choice = 3
    };

    // The plain description of one parameter, from which the platform parameter is built.
    struct ParamData
    {
        ParamType type = ParamType::Float;
        juce::String name;
        juce::String id;
        juce::String label;
        juce::StringArray choices;
        juce::NormalisableRange<float> range;
        float defaultValue = 0.0f;

        std::function<juce::String(float value, int maximumLength)> floatToText;
        std::function<float(const juce::String&)> textToFloat;
        std::function<juce::String(bool value, int maximumLength)> boolToText;
        std::function<bool(const juce::String&)> textToBool;
        std::function<juce::String(int value, int maximumLength)> intToText;
        std::function<int(const juce::String&)> textToInt;

        bool isMeta = false;
        bool isAutomatable = true;
        int versionHint = 1;
        int category = 0;

        // Called on the audio thread with the plain value, once per block in which it changed.
        std::function<void(float value)> onChange;

        // The manager's copy only: the value of the latest change seen on the audio thread.
        float lastValue = 0.0f;

        // A logarithmic frequency range whose snapping keeps values between the frequencies at
        // minimumPosition and maximumPosition of the scale.
        static juce::NormalisableRange<float> generateFrequencyRange(float start, float end, float minimumPosition,
                                                                     float maximumPosition);
    };

    // Ties parameter A to parameter B: copy, fixed offset, mirror, or A below B by a gap.
    struct ParamLink
    {
        enum Mode : int
        {
            Copy = 0,
            Offset = 1,
            Mirror = 2,
            KeepOrder = 3
        };

        static constexpr int normalisedUnits = 1;
        static constexpr int plainUnits = 0;

        ParamLink(juce::String a, juce::String b, juce::String lock, int linkMode, int linkUnits, float linkGap);

        juce::String paramA;
        juce::String paramB;
        juce::String lockParam; // empty: always enabled
        int mode;
        int units;
        alignas(std::atomic_ref<float>::required_alignment) float delta = 0.0f; // A - B, modes 1 and 2
        float gap;                                                              // least B - A, mode 3
        bool busy = false;

        // The state property that keeps the delta: the lock id followed by "_delta".
        juce::Identifier deltaPropertyName() const;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // newValue is the plain value; called on the thread that made the change.
        virtual void parameterChanged(const juce::String& parameterID, float newValue) = 0;
    };

    ParameterManager();
    ~ParameterManager() override;

    ParameterManager(const ParameterManager&) = delete;
    ParameterManager& operator=(const ParameterManager&) = delete;

    // Registration, once, on the message thread before audio starts. Links come first so that
    // their parameters are registered as meta parameters.
    void addParamLink(ParamLink link);
    void addParams(juce::Array<ParamData>&& descriptors, juce::AudioProcessor& processor, const juce::String& stateType,
                   juce::UndoManager* undoManager);

    // Value access, any thread.
    float getRawValue(const juce::String& id) const; // 0 for an unknown id
    float getNormalisedValue(const juce::String& id) const;
    juce::RangedAudioParameter* getParameter(const juce::String& id) const; // null for an unknown id
    void setValue(const juce::String& id, float plainValue, bool notifyHost);
    void setValueNormalised(const juce::String& id, float normalisedValue, bool notifyHost);
    void resetToDefault(const juce::String& id);
    void beginChangeGesture(const juce::String& id);
    void endChangeGesture(const juce::String& id);

    // Throws std::out_of_range for an unknown id.
    void addListener(const juce::String& id, Listener* listener);
    void removeListener(const juce::String& id, Listener* listener);

    // The parameter tree's listener: the entry point of every change, on any thread.
    void parameterChanged(const juce::String& id, float newValue) override;

    // First step of every audio block, on the audio thread.
    void processPendingUpdates();

    juce::AudioProcessorValueTreeState* getValueTreeState() const;
    void writeState(juce::MemoryBlock& destination) const;
    void setState(const void* data, int sizeInBytes);

private:
    struct ListenerEntry
    {
        juce::CriticalSection lock;
        juce::ListenerList<Listener> list;
    };

    // How an id waits in the off-thread queue: a change made while a state is restored must
    // not drive the links when the audio thread replays it.
    enum OffThreadMark : int
    {
        notQueued = 0,
        queuedByChange = 1,
        queuedByRestore = 2
    };

    // Everything the manager keeps for one registered id.
    struct Registered
    {
        explicit Registered(ParamData descriptor) : data(std::move(descriptor)) {}

        ParamData data;
        juce::RangedAudioParameter* parameter = nullptr;
        ListenerEntry listeners;

        // Pending marks: an id waits at most once in each queue, so no queue can overflow.
        std::atomic<int> offThreadMark{notQueued};
        bool queuedOnAudioThread = false;
        bool listenerCallDeferred = false;
    };

    void addParam(ParamData descriptor);
    Registered* find(const juce::String& id) const;
    Registered& registered(const juce::String& id) const;
    ListenerEntry& listenersOf(const juce::String& id) const;
    static float currentValue(const Registered& entry);
    bool isAudioThread() const;

    void callListeners(Registered& entry, float value);
    void callListenersFromAudioThread(Registered& entry, float value);
    void retryDeferredListenerCalls();
    void queueOffThread(Registered& entry);
    void queueOnAudioThread(Registered& entry);
    void handleOnAudioThread(Registered& entry, float value, bool driveLinks);
    void syncTreeCache(const Registered& entry) const;

    void applyParamLinks(const juce::String& changedId);
    void setLinkedValue(int units, const juce::String& id, float value);
    void storeLinkDelta(ParamLink& link, float newDelta);
    float linkValue(const juce::String& id, bool normalised) const;
    float previousLinkValue(const juce::String& id, bool normalised) const;
    static float deltaOf(const ParamLink& link);
    void reloadLinkDeltas();

    std::atomic<bool> linksSuspended{false};
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    std::unique_ptr<juce::AudioProcessorValueTreeState> apvts;

    std::map<juce::String, Registered> params;

    // Ids changed away from the audio thread: several writers, serialised by the write lock,
    // which the audio thread (the only reader) never takes.
    juce::AbstractFifo offThreadQueue{1};
    std::vector<Registered*> offThreadIds;
    juce::SpinLock offThreadWriteLock;

    // Audio thread only; sized for every id at registration.
    std::vector<Registered*> audioQueue;
    std::vector<Registered*> pendingIds;
    std::vector<Registered*> deferredListenerCalls;
    std::vector<Registered*> retryScratch;

    std::vector<ParamLink> links;
    std::unique_ptr<std::atomic<bool>[]> linkDeltaStored; // a delta was stored or restored

    std::atomic<juce::Thread::ThreadID> audioThreadId{nullptr};
};
