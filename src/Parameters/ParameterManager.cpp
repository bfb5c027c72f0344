// SPDX-License-Identifier: GPL-3.0-or-later
#include "Parameters/ParameterManager.h"

#include "Core/Assert.h"
#include "Parameters/ParamTexts.h"
#include "Parameters/SavedTreeCheck.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <stdexcept>

namespace
{
// The tree's own float parameter also tells its listeners of silent setValue calls; this one,
// like the bool, int and choice parameters, reports host-notifying changes only. Default and
// step count are those of the tree's float parameter.
class FloatParameter final : public juce::AudioParameterFloat
{
public:
    // The default is normalised without snapping: 2.5 in a range of 0 to 10 with step 1 stays 0.25
    // instead of becoming 0.3.
    FloatParameter(const juce::ParameterID& parameterId, const juce::String& parameterName,
                   juce::NormalisableRange<float> valueRange, float defaultPlainValue,
                   const juce::AudioParameterFloatAttributes& attributes)
        : juce::AudioParameterFloat(parameterId, parameterName, valueRange, defaultPlainValue, attributes),
          m_unsnappedDefault(valueRange.convertTo0to1(defaultPlainValue))
    {
    }

    float getDefaultValue() const override { return m_unsnappedDefault; }
    // Goes past AudioParameterFloat to the ranged base class, which derives the count from the
    // range's interval.
    int getNumSteps() const override { return juce::RangedAudioParameter::getNumSteps(); }

private:
    const float m_unsnappedDefault;
};

// A template, because each parameter kind has its own attributes type. That type is returned, so
// the caller can chain the text functions, whose signatures differ by kind.
template <typename Attributes>
Attributes withHostAttributes(Attributes attributes, const ParameterManager::ParamData& descriptor)
{
    // The unit is part of the value text, so the platform object keeps an empty label.
    return attributes.withLabel({})
        .withCategory(static_cast<juce::AudioProcessorParameter::Category>(descriptor.category))
        .withMeta(descriptor.isMeta)
        .withAutomatable(descriptor.isAutomatable);
}

std::unique_ptr<juce::RangedAudioParameter> makePlatformParameter(const ParameterManager::ParamData& d)
{
    using Type = ParameterManager::ParamType;
    const juce::ParameterID parameterId{d.id, d.versionHint};

    switch (d.type)
    {
        // A default other than 0 means on.
        case Type::Bool:
            return std::make_unique<juce::AudioParameterBool>(
                parameterId, d.name, d.defaultValue != 0.0f,
                withHostAttributes(juce::AudioParameterBoolAttributes(), d)
                    .withStringFromValueFunction(d.boolToText)
                    .withValueFromStringFunction(d.textToBool));
        // The limits and the default are truncated towards zero, so a fractional range end is
        // lost.
        case Type::Int:
            return std::make_unique<juce::AudioParameterInt>(parameterId, d.name, static_cast<int>(d.range.start),
                                                             static_cast<int>(d.range.end),
                                                             static_cast<int>(d.defaultValue),
                                                             withHostAttributes(juce::AudioParameterIntAttributes(), d)
                                                                 .withStringFromValueFunction(d.intToText)
                                                                 .withValueFromStringFunction(d.textToInt));
        // The default is an index into the choices, and the texts go through the integer
        // functions, not the float ones.
        case Type::Choice:
            return std::make_unique<juce::AudioParameterChoice>(
                parameterId, d.name, d.choices, static_cast<int>(d.defaultValue),
                withHostAttributes(juce::AudioParameterChoiceAttributes(), d)
                    .withStringFromValueFunction(d.intToText)
                    .withValueFromStringFunction(d.textToInt));
        // Floats leave the switch for the return below it, so each path of the function yields a
        // parameter.
        case Type::Float:
            break;
    }

    return std::make_unique<FloatParameter>(parameterId, d.name, d.range, d.defaultValue,
                                            withHostAttributes(juce::AudioParameterFloatAttributes(), d)
                                                .withStringFromValueFunction(d.floatToText)
                                                .withValueFromStringFunction(d.textToFloat));
}

void fillDefaultTexts(ParameterManager::ParamData& d)
{
    using Type = ParameterManager::ParamType;

    // Text functions the descriptor brought along are kept. Bool and Int get no default here and
    // pass on whatever they have, even an empty function.
    if (d.type == Type::Float)
    {
        if (!d.floatToText)
            d.floatToText = ParamTexts::oneDecimal(d.label);
        if (!d.textToFloat)
            d.textToFloat = ParamTexts::leadingNumber();
    }
    else if (d.type == Type::Choice)
    {
        if (!d.intToText)
            d.intToText = ParamTexts::choiceText(d.choices);
        if (!d.textToInt)
            d.textToInt = ParamTexts::choiceIndex(d.choices);
    }
}

// These are the names under which the JUCE tree stores a parameter in its state; writeState and
// setState find and edit the parameter children by them.
const juce::Identifier k_paramType{"PARAM"};
const juce::Identifier k_idProperty{"id"};
const juce::Identifier k_valueProperty{"value"};
} // namespace

// Ties a tree callback to its entry, so a change needs no lookup by id, which matters on the audio
// thread.
class ParameterManager::ChangeRoute final : public juce::AudioProcessorValueTreeState::Listener
{
public:
    ChangeRoute(ParameterManager& owner, Registered& entry) : m_owner(owner), m_entry(entry) {}
    void parameterChanged(const juce::String&, float newValue) override { m_owner.routeChange(m_entry, newValue); }

private:
    ParameterManager& m_owner;
    Registered& m_entry;
};

// The route keeps a reference to this object, so an entry must stay at its address for its whole
// life; addParam therefore constructs it in place in the map.
ParameterManager::Registered::Registered(ParameterManager& owner, ParamData descriptor)
    : data(std::move(descriptor)), route(std::make_unique<ChangeRoute>(owner, *this))
{
}

// Defined here because destroying the route needs the complete ChangeRoute, which only this source
// file has.
ParameterManager::Registered::~Registered() = default;

ParameterManager::ParameterManager() = default;

ParameterManager::~ParameterManager()
{
    // The tree holds bare pointers to the routes, so they are taken out before the entries go.
    // Without addParams there is no tree and nothing to remove.
    if (m_apvts != nullptr)
        for (auto& [id, entry] : m_params)
            m_apvts->removeParameterListener(id, entry.route.get());
}

void ParameterManager::addParamLink(ParamLink link)
{
    // The links are fixed before the parameters exist; the audio thread reads them unguarded.
    CORE_ASSERT(m_apvts == nullptr);
    // Resolved links point into this vector and the stored-delta flags are sized from it, so
    // growing it later would leave both wrong.
    m_links.push_back(std::move(link));
}

void ParameterManager::addParams(juce::Array<ParamData>&& descriptors, juce::AudioProcessor& processor,
                                 const juce::String& stateType, juce::UndoManager* undoManager)
{
    // The tree is built once; a second call is a programming error.
    CORE_ASSERT(m_apvts == nullptr);

    // Every queue has room for every id, since an id waits in each at most once.
    const auto count = static_cast<size_t>(descriptors.size());
    // Reserved here so that push_back on the audio thread never allocates.
    m_audioQueue.reserve(count);
    m_pendingIds.reserve(count);
    m_deferredListenerCalls.reserve(count);
    m_retryScratch.reserve(count);
    m_offThreadIds.assign(count + 1, nullptr);
    // The JUCE FIFO keeps one slot free to tell full from empty, so three parameters need four
    // slots.
    m_offThreadQueue.setTotalSize(static_cast<int>(count) + 1);
    // make_unique value-initialises the array, so no delta counts as stored until a link or a
    // restored state sets one.
    m_linkDeltaStored = std::make_unique<std::atomic<bool>[]>(m_links.size());

    for (const auto& descriptor : descriptors)
        addParam(descriptor);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // The layout takes over ownership, leaving empty pointers in m_newParameters. The raw pointers
    // held by the entries stay valid, since the objects themselves do not move.
    layout.add(m_newParameters.begin(), m_newParameters.end());
    m_newParameters.clear();
    m_apvts = std::make_unique<juce::AudioProcessorValueTreeState>(processor, undoManager, juce::Identifier(stateType),
                                                                   std::move(layout));

    for (const auto& descriptor : descriptors)
    {
        auto& entry = registered(descriptor.id);
        // The tree's own copy of the value, which exists only now; syncTreeCache keeps it in line
        // after silent changes.
        entry.treeValue = m_apvts->getRawParameterValue(descriptor.id);
        m_apvts->addParameterListener(descriptor.id, entry.route.get());
    }

    // Runs after the last registration, so a link may name parameters in whatever order they were
    // described.
    resolveLinks();
    descriptors.clear();
}

void ParameterManager::addParam(ParamData d)
{
    // The default float text takes the label, so this has to come before the label is cleared.
    fillDefaultTexts(d);
    d.label = {};

    // Moving a linked parameter can move others, which hosts expect to be declared as meta. The
    // flag must be set before the platform parameter is built from it.
    for (const auto& link : m_links)
        if (d.id == link.paramA || d.id == link.paramB || (link.lockParam.isNotEmpty() && d.id == link.lockParam))
            d.isMeta = true;

    auto parameter = makePlatformParameter(d);
    // Taken before the move, after which the unique_ptr is empty.
    auto* platformParameter = parameter.get();
    m_newParameters.push_back(std::move(parameter));

    // The first registration of an id wins.
    const auto [position, inserted] = m_params.try_emplace(d.id, *this, d);
    if (!inserted)
        return;

    auto& entry = position->second;
    entry.parameter = platformParameter;
    // Gives the first change a real previous value; Mirror would otherwise measure its step from
    // the wrong place. It needs the parameter pointer set just above.
    entry.data.lastValue = currentValue(entry);
    // Every new parameter starts out queued, so the first processPendingUpdates hands its initial
    // value to onChange.
    queueOnAudioThread(entry);
}

void ParameterManager::resolveLinks()
{
    // Sized once before the loop, because the entries keep pointers to these elements.
    m_resolvedLinks.resize(m_links.size());

    for (size_t i = 0; i < m_links.size(); ++i)
    {
        auto& link = m_links[i];
        auto& resolved = m_resolvedLinks[i];
        resolved.link = &link;
        resolved.index = i;
        // An unknown id leaves a null here, which linkValue and setLinkedValue accept.
        resolved.a = find(link.paramA);
        resolved.b = find(link.paramB);
        resolved.hasLock = link.lockParam.isNotEmpty();
        resolved.lock = resolved.hasLock ? find(link.lockParam) : nullptr;
    }

    // Each entry lists the links it takes part in, once each, in registration order.
    for (auto& resolved : m_resolvedLinks)
    {
        Registered* members[] = {resolved.a, resolved.b, resolved.lock};
        for (size_t i = 0; i < std::size(members); ++i)
        {
            auto* member = members[i];
            // Looks only at the members before this one. If the lock is also side a, index 2 finds
            // it at index 0 and skips it, so applyParamLinks does not meet the link twice.
            if (member != nullptr && std::find(members, members + i, member) == members + i)
                member->links.push_back(&resolved);
        }
    }
}

ParameterManager::Registered* ParameterManager::find(const juce::String& id) const
{
    const auto position = m_params.find(id);
    // The cast lets const methods hand out an entry whose listeners and queue marks can still
    // change.
    return position == m_params.end() ? nullptr : const_cast<Registered*>(&position->second);
}

// For callers where an unknown id is a programming error; find is for those that can cope with
// null.
ParameterManager::Registered& ParameterManager::registered(const juce::String& id) const
{
    auto* entry = find(id);
    CORE_ASSERT(entry != nullptr);
    return *entry;
}

float ParameterManager::currentValue(const Registered& entry)
{
    // Asks the parameter itself, not the tree's copy, and returns plain units.
    return entry.parameter->convertFrom0to1(entry.parameter->getValue());
}

bool ParameterManager::isAudioThread() const
{
    // Compares with the thread that last ran processPendingUpdates, so a host that moves
    // processing to another thread is followed at its next block. Relaxed order is enough, as no
    // other data depends on the id.
    return m_audioThreadId.load(std::memory_order_relaxed) == juce::Thread::getCurrentThreadId();
}

float ParameterManager::getRawValue(const juce::String& id) const
{
    const auto* entry = find(id);
    // An unknown id reads as 0 here, whereas getNormalisedValue asserts.
    return entry == nullptr ? 0.0f : currentValue(*entry);
}

float ParameterManager::getNormalisedValue(const juce::String& id) const
{
    return registered(id).parameter->getValue();
}

juce::RangedAudioParameter* ParameterManager::getParameter(const juce::String& id) const
{
    const auto* entry = find(id);
    return entry == nullptr ? nullptr : entry->parameter;
}

void ParameterManager::setValue(const juce::String& id, float plainValue, bool notifyHost)
{
    const auto& entry = registered(id);
    setValueNormalised(id, entry.parameter->convertTo0to1(plainValue), notifyHost);
}

void ParameterManager::setValueNormalised(const juce::String& id, float normalisedValue, bool notifyHost)
{
    const auto& entry = registered(id);

    // The notifying path reaches the tree and from there routeChange, so listeners, links and
    // onChange all follow. The silent path below reaches none of them.
    if (notifyHost)
    {
        entry.parameter->setValueNotifyingHost(normalisedValue);
        return;
    }

    entry.parameter->setValue(normalisedValue);
    syncTreeCache(entry);
}

void ParameterManager::syncTreeCache(const Registered& entry)
{
    // The tree keeps its own copy of each value and ignores a change back to it. After a silent
    // change that copy would hold the old value, and a later change or restore back to the old
    // value would be lost.
    if (entry.treeValue != nullptr)
        entry.treeValue->store(currentValue(entry));
}

void ParameterManager::resetToDefault(const juce::String& id)
{
    auto* parameter = registered(id).parameter;
    // getDefaultValue is already normalised, so it needs no conversion.
    parameter->setValueNotifyingHost(parameter->getDefaultValue());
}

void ParameterManager::beginChangeGesture(const juce::String& id)
{
    registered(id).parameter->beginChangeGesture();
}

void ParameterManager::endChangeGesture(const juce::String& id)
{
    registered(id).parameter->endChangeGesture();
}

void ParameterManager::setValueAsGesture(const juce::String& id, float plainValue)
{
    auto* parameter = registered(id).parameter;
    // The begin and end calls let the host treat the change as one complete user action.
    parameter->beginChangeGesture();
    setValue(id, plainValue, true);
    parameter->endChangeGesture();
}

ParameterManager::ListenerEntry& ParameterManager::listenersOf(const juce::String& id) const
{
    auto* entry = find(id);
    // Adding or removing a listener for an unknown id throws instead of asserting, even when the
    // listener is null.
    if (entry == nullptr)
        throw std::out_of_range("invalid map<K, T> key");
    return entry->listeners;
}

void ParameterManager::addListener(const juce::String& id, Listener* listener)
{
    auto& entry = listenersOf(id);
    const juce::ScopedLock lock(entry.lock);
    if (listener != nullptr)
        entry.list.add(listener);
}

void ParameterManager::removeListener(const juce::String& id, Listener* listener)
{
    auto& entry = listenersOf(id);
    // Waits for listener calls running on another thread, so once this returns none of those is
    // still using the listener. The lock is re-entrant, so a listener may remove itself from
    // inside its own call.
    const juce::ScopedLock lock(entry.lock);
    if (listener != nullptr)
        entry.list.remove(listener);
}

void ParameterManager::parameterChanged(const juce::String& id, float newValue)
{
    routeChange(registered(id), newValue);
}

void ParameterManager::routeChange(Registered& entry, float newValue)
{
    // On the audio thread everything happens at once. Elsewhere the listeners are told
    // immediately, while links and onChange wait for the next block; the listeners are then called
    // a second time, so they must tolerate a repeated value.
    if (isAudioThread())
    {
        // A restore running at this moment keeps the links out of it.
        handleOnAudioThread(entry, newValue, !m_linksSuspended.load());
        return;
    }

    callListeners(entry, newValue);
    queueOffThread(entry);
}

void ParameterManager::callListeners(Registered& entry, float value)
{
    // Held during the calls, so a slow listener delays others that add, remove or notify for this
    // parameter.
    const juce::ScopedLock lock(entry.listeners.lock);
    entry.listeners.list.call([&](Listener& listener) { listener.parameterChanged(entry.data.id, value); });
}

void ParameterManager::callListenersFromAudioThread(Registered& entry, float value)
{
    // Editor threads hold this lock while their own listener calls run; rather than wait for
    // them, the audio thread tells the listeners at its next block.
    const juce::ScopedTryLock lock(entry.listeners.lock);

    if (!lock.isLocked())
    {
        // The flag allows one waiting call per entry, which keeps the list within its reserved
        // size. The value is not stored, since the retry reads the current one.
        if (!entry.listenerCallDeferred)
        {
            entry.listenerCallDeferred = true;
            m_deferredListenerCalls.push_back(&entry);
        }
        return;
    }

    entry.listeners.list.call([&](Listener& listener) { listener.parameterChanged(entry.data.id, value); });
}

void ParameterManager::retryDeferredListenerCalls()
{
    if (m_deferredListenerCalls.empty())
        return;

    // A retry can fail again and append to m_deferredListenerCalls, so the loop walks a separate
    // list. Swapping moves no elements and keeps both reserved buffers.
    m_retryScratch.swap(m_deferredListenerCalls);

    for (auto* entry : m_retryScratch)
    {
        // Cleared first, or a call that finds the lock taken again would not be queued and would
        // be lost.
        entry->listenerCallDeferred = false;
        callListenersFromAudioThread(*entry, currentValue(*entry));
    }

    m_retryScratch.clear();
}

void ParameterManager::queueOffThread(Registered& entry)
{
    // Records whether the change belongs to a restore, because the suspension flag may be down
    // again by the time the audio thread gets here.
    const int wanted = m_linksSuspended.load() ? queuedByRestore : queuedByChange;
    int mark = entry.offThreadMark.load();

    for (;;)
    {
        if (mark == notQueued)
        {
            // A failed exchange reloads mark, so the loop decides again from the state it finds.
            if (!entry.offThreadMark.compare_exchange_weak(mark, wanted))
                continue;

            // The FIFO supports a single writer, so writers take turns. Only the thread that won
            // the mark gets here, which limits each id to one slot.
            const juce::SpinLock::ScopedLockType writeLock(m_offThreadWriteLock);
            const auto scope = m_offThreadQueue.write(1);
            CORE_ASSERT(scope.blockSize1 == 1);
            // The slot is published when scope ends, after this store and before the lock opens,
            // so the reader never sees an unfilled slot.
            m_offThreadIds[static_cast<size_t>(scope.startIndex1)] = &entry;
            return;
        }

        // Already waiting: a real change outranks a restored one, so the links apply to it.
        if (mark == queuedByRestore && wanted == queuedByChange)
        {
            // If the audio thread took the entry meanwhile, the mark now reads notQueued and the
            // next round queues it afresh.
            if (!entry.offThreadMark.compare_exchange_weak(mark, wanted))
                continue;
        }
        // Nothing more to do: only the entry waits, and its newest value is read when it is taken
        // out.
        return;
    }
}

void ParameterManager::queueOnAudioThread(Registered& entry)
{
    // Several changes within a block lead to one onChange call with the last value.
    if (entry.queuedOnAudioThread)
        return;

    entry.queuedOnAudioThread = true;
    m_audioQueue.push_back(&entry);
}

void ParameterManager::handleOnAudioThread(Registered& entry, float value, bool driveLinks)
{
    // Runs for a direct change and for a queued one alike. applyParamLinks can re-enter this
    // function for a partner, one level deeper per linked parameter.
    callListenersFromAudioThread(entry, value);

    if (driveLinks)
        applyParamLinks(entry);

    // Must follow the links, since Mirror measures its step from the old lastValue.
    entry.data.lastValue = value;
    queueOnAudioThread(entry);
}

void ParameterManager::processPendingUpdates() noexcept
{
    // Comes first: the changes made by links below pass through routeChange, which has to
    // recognise this thread to handle them at once.
    m_audioThreadId.store(juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);

    retryDeferredListenerCalls();

    // Only the ids already waiting: writers that keep changing values cannot hold the block up.
    for (int remaining = m_offThreadQueue.getNumReady(); remaining > 0; --remaining)
    {
        Registered* entry = nullptr;
        {
            // The inner scope frees the slot before the mark is cleared. A writer that then queues
            // the same entry again is sure to find room.
            const auto scope = m_offThreadQueue.read(1);
            entry = m_offThreadIds[static_cast<size_t>(scope.startIndex1)];
        }

        // The mark is cleared before the value is read, so a change landing in between queues the
        // entry again instead of getting lost.
        const bool restored = entry->offThreadMark.exchange(notQueued) == queuedByRestore;
        handleOnAudioThread(*entry, currentValue(*entry), !restored && !m_linksSuspended.load());
    }

    // Changes made from here on, by the onChange functions too, wait for the next block.
    m_pendingIds.swap(m_audioQueue);
    // All flags drop before the first onChange runs; otherwise a parameter changed by one of those
    // functions would look queued and miss the next block.
    for (auto* entry : m_pendingIds)
        entry->queuedOnAudioThread = false;

    for (auto* entry : m_pendingIds)
        if (entry->data.onChange)
            entry->data.onChange(currentValue(*entry));

    // Must be empty for the next swap; clearing keeps the reserved memory.
    m_pendingIds.clear();
}

juce::AudioProcessorValueTreeState* ParameterManager::getValueTreeState() const
{
    // Null until addParams has run. The manager keeps ownership.
    return m_apvts.get();
}

void ParameterManager::writeState(juce::MemoryBlock& destination) const
{
    CORE_ASSERT(m_apvts != nullptr);
    // A copy, so the edits below leave the live tree alone and trigger no listeners.
    auto state = m_apvts->copyState();

    // Silent changes never reach the tree's copy of the value; the parameters hold the truth.
    for (auto child : state)
    {
        if (!child.hasType(k_paramType))
            continue;
        if (const auto* entry = find(child.getProperty(k_idProperty).toString()))
            child.setProperty(k_valueProperty, currentValue(*entry), nullptr);
    }

    // Deltas change on the audio thread, which never writes the tree; they are saved from here.
    for (size_t i = 0; i < m_links.size(); ++i)
        if (m_linkDeltaStored[i].load())
            state.setProperty(m_links[i].deltaPropertyName(), deltaOf(m_links[i]), nullptr);

    // Whatever the block held before is dropped, not appended to.
    destination.reset();
    juce::MemoryOutputStream stream(destination, false);
    state.writeToStream(stream);
}

bool ParameterManager::setState(const void* data, int sizeInBytes, std::string* why)
{
    CORE_ASSERT(m_apvts != nullptr);
    // Each failing return happens before anything has changed, and why may be null if the caller
    // wants no reason.
    if (data == nullptr || sizeInBytes <= 0)
    {
        if (why != nullptr)
            *why = "is empty";
        return false;
    }

    // Data of another kind, or damaged data, never replaces the state.
    auto tree = SavedTreeCheck::read(data, static_cast<size_t>(sizeInBytes), m_apvts->state.getType(), why);
    if (!tree.isValid())
        return false;

    // The tree resets a parameter the state lacks to its default; it keeps its value instead.
    // So does one whose saved value is not a finite number, which would reach the engine as is.
    std::set<juce::String> present;
    for (auto child : tree)
    {
        if (!child.hasType(k_paramType))
            continue;
        const auto id = child.getProperty(k_idProperty).toString();
        if (const auto* entry = find(id);
            entry != nullptr && !std::isfinite(static_cast<double>(child.getProperty(k_valueProperty))))
            child.setProperty(k_valueProperty, currentValue(*entry), nullptr);
        // Collected by id, so the next loop adds only parameters the saved state does not mention.
        present.insert(id);
    }
    // A state saved before a parameter was added thus leaves that parameter where it stands.
    for (const auto& [id, entry] : m_params)
    {
        if (present.count(id) != 0)
            continue;
        juce::ValueTree child(k_paramType);
        child.setProperty(k_idProperty, id, nullptr);
        child.setProperty(k_valueProperty, currentValue(entry), nullptr);
        tree.appendChild(child, nullptr);
    }

    // The saved values already agree with each other. If links ran during the restore, setting a
    // could shift a b that was just restored.
    m_linksSuspended.store(true);
    // Reports each changed parameter through routeChange before it returns, so the flag covers all
    // of them and off-thread changes are marked as restored.
    m_apvts->replaceState(tree);
    m_linksSuspended.store(false);

    // Reads the deltas from the live state, so it has to follow the replacement.
    reloadLinkDeltas();
    return true;
}
