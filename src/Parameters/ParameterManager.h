// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The platform's parameter classes stay out of this header: the parameter sets and effects that
// include it need none of the plug-in framework.
namespace juce
{
class AudioProcessor;
class AudioProcessorValueTreeState;
class RangedAudioParameter;
} // namespace juce

// Owns the host-visible parameters of one processor. Every change is told at once to the
// listeners of its id (on the changing thread), drives the links on the audio thread, and
// reaches the descriptor's onChange on the audio thread at the start of the next block.
//
// Threads: registration (addParamLink, addParams) on the message thread before audio starts;
// afterwards the set of parameters and links never changes. processPendingUpdates, the links and
// every onChange run on the audio thread only (the thread of the latest processPendingUpdates).
// Changes arrive on any thread: message thread, host threads, the audio thread itself. The state
// calls (writeState, setState) run off the audio thread, serialised by the processor.
//
// Every id, link partner and lock is resolved to its entry once, at registration: the audio path
// follows those pointers and never looks up an id. The string API is for the editor and tests.
//
// Locks: each id's listener lock is held while its listeners are called or changed; the audio
// thread only tries it and defers the call to a later block when it is taken. The off-thread
// write lock serialises the writers of the off-thread queue around one slot write; the audio
// thread, its only reader, never takes it. The manager holds none of its locks while links are
// applied or onChange runs. The platform holds a parameter's own listener lock while it reports a
// change of it, links and listeners included, and a link step on the audio thread takes the
// partner's: so a listener must never block for long.
class ParameterManager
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
    ~ParameterManager();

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
    // A change the user made in one step (a paste, a reset): one whole gesture for the host.
    void setValueAsGesture(const juce::String& id, float plainValue);

    // Throws std::out_of_range for an unknown id.
    void addListener(const juce::String& id, Listener* listener);
    void removeListener(const juce::String& id, Listener* listener);

    // A change of the parameter with this id, on any thread. The tree itself reports changes
    // through each id's resolved entry; this string form looks the id up first.
    void parameterChanged(const juce::String& id, float newValue);

    // First step of every audio block, on the audio thread.
    void processPendingUpdates() noexcept;

    juce::AudioProcessorValueTreeState* getValueTreeState() const;
    void writeState(juce::MemoryBlock& destination) const;
    // False, leaving the state as it was, for data that is no sound state of this manager; why,
    // when asked, then says what is wrong with the data ("is empty", "is a tree of type ...").
    bool setState(const void* data, int sizeInBytes, std::string* why = nullptr);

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

    struct Registered;
    struct ResolvedLink;

    // Hears one id's changes from the tree and hands them on with the id's entry, so that no
    // change has to look its id up.
    class ChangeRoute;

    // Everything the manager keeps for one registered id.
    struct Registered
    {
        Registered(ParameterManager& owner, ParamData descriptor);
        ~Registered();

        ParamData data;
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<float>* treeValue = nullptr; // the tree's own copy of the value
        ListenerEntry listeners;
        std::unique_ptr<ChangeRoute> route;
        std::vector<ResolvedLink*> links; // the links this id takes part in, in registration order

        // Pending marks: an id waits at most once in each queue, so no queue can overflow.
        std::atomic<int> offThreadMark{notQueued};
        bool queuedOnAudioThread = false;
        bool listenerCallDeferred = false;
    };

    // A link with its ids resolved; null for an id that was never registered.
    struct ResolvedLink
    {
        ParamLink* link = nullptr;
        std::size_t index = 0;
        Registered* a = nullptr;
        Registered* b = nullptr;
        Registered* lock = nullptr;
        bool hasLock = false;
    };

    void addParam(ParamData descriptor);
    void resolveLinks();
    Registered* find(const juce::String& id) const;
    Registered& registered(const juce::String& id) const;
    ListenerEntry& listenersOf(const juce::String& id) const;
    static float currentValue(const Registered& entry);
    bool isAudioThread() const;

    void routeChange(Registered& entry, float newValue);
    void callListeners(Registered& entry, float value);
    void callListenersFromAudioThread(Registered& entry, float value);
    void retryDeferredListenerCalls();
    void queueOffThread(Registered& entry);
    void queueOnAudioThread(Registered& entry);
    void handleOnAudioThread(Registered& entry, float value, bool driveLinks);
    static void syncTreeCache(const Registered& entry);

    void applyParamLinks(Registered& changed);
    static void setLinkedValue(int units, const Registered* entry, float value);
    void storeLinkDelta(const ResolvedLink& resolved, float newDelta);
    static float linkValue(const Registered* entry, bool normalised);
    static float previousLinkValue(const Registered& entry, bool normalised);
    static float deltaOf(const ParamLink& link);
    void reloadLinkDeltas();

    std::atomic<bool> m_linksSuspended{false};
    // The platform parameters made at registration, until the tree takes them over.
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> m_newParameters;
    std::unique_ptr<juce::AudioProcessorValueTreeState> m_apvts;

    // For the string API only; entries never move once registered.
    std::map<juce::String, Registered> m_params;

    // Ids changed away from the audio thread: several writers, serialised by the write lock,
    // which the audio thread (the only reader) never takes.
    juce::AbstractFifo m_offThreadQueue{1};
    std::vector<Registered*> m_offThreadIds;
    juce::SpinLock m_offThreadWriteLock;

    // Audio thread only; sized for every id at registration.
    std::vector<Registered*> m_audioQueue;
    std::vector<Registered*> m_pendingIds;
    std::vector<Registered*> m_deferredListenerCalls;
    std::vector<Registered*> m_retryScratch;

    std::vector<ParamLink> m_links;
    std::vector<ResolvedLink> m_resolvedLinks;              // one per link, sized once
    std::unique_ptr<std::atomic<bool>[]> m_linkDeltaStored; // a delta was stored or restored

    std::atomic<juce::Thread::ThreadID> m_audioThreadId{nullptr};
};

// The audio thread stores link deltas and reads the thread id through these; neither may fall
// back to a hidden lock.
static_assert(std::atomic_ref<float>::is_always_lock_free);
static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<juce::Thread::ThreadID>::is_always_lock_free);
