// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plugin/Parameters/ParameterManager.h"

#include "Core/Assert.h"
#include "Plugin/Parameters/ParamTexts.h"

#include <cmath>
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
    FloatParameter(const juce::ParameterID& parameterId, const juce::String& parameterName,
                   juce::NormalisableRange<float> valueRange, float defaultPlainValue,
                   const juce::AudioParameterFloatAttributes& attributes)
        : juce::AudioParameterFloat(parameterId, parameterName, valueRange, defaultPlainValue, attributes),
          unsnappedDefault(valueRange.convertTo0to1(defaultPlainValue))
    {
    }

    float getDefaultValue() const override { return unsnappedDefault; }
    int getNumSteps() const override { return juce::RangedAudioParameter::getNumSteps(); }

private:
    const float unsnappedDefault;
};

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
        case Type::Bool:
            return std::make_unique<juce::AudioParameterBool>(
                parameterId, d.name, d.defaultValue != 0.0f,
                withHostAttributes(juce::AudioParameterBoolAttributes(), d)
                    .withStringFromValueFunction(d.boolToText)
                    .withValueFromStringFunction(d.textToBool));
        case Type::Int:
            return std::make_unique<juce::AudioParameterInt>(parameterId, d.name, static_cast<int>(d.range.start),
                                                             static_cast<int>(d.range.end),
                                                             static_cast<int>(d.defaultValue),
                                                             withHostAttributes(juce::AudioParameterIntAttributes(), d)
                                                                 .withStringFromValueFunction(d.intToText)
                                                                 .withValueFromStringFunction(d.textToInt));
        case Type::Choice:
            return std::make_unique<juce::AudioParameterChoice>(
                parameterId, d.name, d.choices, static_cast<int>(d.defaultValue),
                withHostAttributes(juce::AudioParameterChoiceAttributes(), d)
                    .withStringFromValueFunction(d.intToText)
                    .withValueFromStringFunction(d.textToInt));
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

// The platform's reader trusts the counts and sizes a saved state declares: a few bytes can make
// it loop for minutes, allocate gigabytes or recurse off the stack. A state is read only once
// every count fits in the bytes that remain and the nesting stays shallow.
class SavedTreeCheck
{
public:
    static bool isSound(const void* data, size_t size)
    {
        juce::MemoryInputStream input(data, size, false);
        return SavedTreeCheck(input).tree(0);
    }

private:
    explicit SavedTreeCheck(juce::InputStream& source) : input(source) {}

    static constexpr int maxDepth = 64;

    bool count(int& value)
    {
        value = input.readCompressedInt();
        return value >= 0 && value <= input.getNumBytesRemaining();
    }

    bool tree(int depth)
    {
        int numProperties = 0;
        if (depth > maxDepth || input.readString().isEmpty() || !count(numProperties))
            return false;
        for (int i = 0; i < numProperties; ++i)
            if (input.readString().isEmpty() || !value(depth))
                return false;

        int numChildren = 0;
        if (!count(numChildren))
            return false;
        for (int i = 0; i < numChildren; ++i)
            if (!tree(depth + 1))
                return false;
        return true;
    }

    bool value(int depth)
    {
        int numBytes = 0;
        if (depth > maxDepth || !count(numBytes))
            return false;
        if (numBytes == 0)
            return true;

        // The kinds and sizes the platform's own reader takes.
        switch (input.readByte())
        {
            case 1: // int
                return skip(4);
            case 2: // true
            case 3: // false
                return true;
            case 4: // double
            case 6: // int64
                return skip(8);
            case 7: // array
            {
                int numElements = 0;
                if (!count(numElements))
                    return false;
                for (int i = 0; i < numElements; ++i)
                    if (!value(depth + 1))
                        return false;
                return true;
            }
            default: // string, binary and other kinds: the declared size
                return skip(numBytes - 1);
        }
    }

    bool skip(int numBytes)
    {
        if (numBytes > input.getNumBytesRemaining())
            return false;
        input.skipNextBytes(numBytes);
        return true;
    }

    juce::InputStream& input;
};

const juce::Identifier k_paramType{"PARAM"};
const juce::Identifier k_idProperty{"id"};
const juce::Identifier k_valueProperty{"value"};
} // namespace

ParameterManager::ParameterManager() = default;

ParameterManager::~ParameterManager()
{
    if (apvts != nullptr)
        for (auto& [id, entry] : params)
            apvts->removeParameterListener(id, this);
}

void ParameterManager::addParamLink(ParamLink link)
{
    // The links are fixed before the parameters exist; the audio thread reads them unguarded.
    CORE_ASSERT(apvts == nullptr);
    links.push_back(std::move(link));
}

void ParameterManager::addParams(juce::Array<ParamData>&& descriptors, juce::AudioProcessor& processor,
                                 const juce::String& stateType, juce::UndoManager* undoManager)
{
    CORE_ASSERT(apvts == nullptr);

    // Every queue has room for every id, since an id waits in each at most once.
    const auto count = static_cast<size_t>(descriptors.size());
    audioQueue.reserve(count);
    pendingIds.reserve(count);
    deferredListenerCalls.reserve(count);
    retryScratch.reserve(count);
    offThreadIds.assign(count + 1, nullptr);
    offThreadQueue.setTotalSize(static_cast<int>(count) + 1);
    linkDeltaStored = std::make_unique<std::atomic<bool>[]>(links.size());

    for (const auto& descriptor : descriptors)
        addParam(descriptor);

    apvts = std::make_unique<juce::AudioProcessorValueTreeState>(processor, undoManager, juce::Identifier(stateType),
                                                                 std::move(layout));

    for (const auto& descriptor : descriptors)
        apvts->addParameterListener(descriptor.id, this);

    descriptors.clear();
}

void ParameterManager::addParam(ParamData d)
{
    fillDefaultTexts(d);
    d.label = {};

    for (const auto& link : links)
        if (d.id == link.paramA || d.id == link.paramB || (link.lockParam.isNotEmpty() && d.id == link.lockParam))
            d.isMeta = true;

    auto parameter = makePlatformParameter(d);
    auto* platformParameter = parameter.get();
    layout.add(std::move(parameter));

    // The first registration of an id wins.
    const auto [position, inserted] = params.try_emplace(d.id, d);
    if (!inserted)
        return;

    auto& entry = position->second;
    entry.parameter = platformParameter;
    entry.data.lastValue = currentValue(entry);
    queueOnAudioThread(entry);
}

ParameterManager::Registered* ParameterManager::find(const juce::String& id) const
{
    const auto position = params.find(id);
    return position == params.end() ? nullptr : const_cast<Registered*>(&position->second);
}

ParameterManager::Registered& ParameterManager::registered(const juce::String& id) const
{
    auto* entry = find(id);
    CORE_ASSERT(entry != nullptr);
    return *entry;
}

float ParameterManager::currentValue(const Registered& entry)
{
    return entry.parameter->convertFrom0to1(entry.parameter->getValue());
}

bool ParameterManager::isAudioThread() const
{
    return audioThreadId.load(std::memory_order_relaxed) == juce::Thread::getCurrentThreadId();
}

float ParameterManager::getRawValue(const juce::String& id) const
{
    const auto* entry = find(id);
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

    if (notifyHost)
    {
        entry.parameter->setValueNotifyingHost(normalisedValue);
        return;
    }

    entry.parameter->setValue(normalisedValue);
    syncTreeCache(entry);
}

void ParameterManager::syncTreeCache(const Registered& entry) const
{
    // The tree keeps its own copy of each value and ignores a change back to it. After a silent
    // change that copy would hold the old value, and a later change or restore back to the old
    // value would be lost.
    if (auto* cached = apvts->getRawParameterValue(entry.data.id))
        cached->store(currentValue(entry));
}

void ParameterManager::resetToDefault(const juce::String& id)
{
    auto* parameter = registered(id).parameter;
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

ParameterManager::ListenerEntry& ParameterManager::listenersOf(const juce::String& id) const
{
    auto* entry = find(id);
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
    const juce::ScopedLock lock(entry.lock);
    if (listener != nullptr)
        entry.list.remove(listener);
}

void ParameterManager::parameterChanged(const juce::String& id, float newValue)
{
    auto& entry = registered(id);

    if (isAudioThread())
    {
        handleOnAudioThread(entry, newValue, !linksSuspended.load());
        return;
    }

    callListeners(entry, newValue);
    queueOffThread(entry);
}

void ParameterManager::callListeners(Registered& entry, float value)
{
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
        if (!entry.listenerCallDeferred)
        {
            entry.listenerCallDeferred = true;
            deferredListenerCalls.push_back(&entry);
        }
        return;
    }

    entry.listeners.list.call([&](Listener& listener) { listener.parameterChanged(entry.data.id, value); });
}

void ParameterManager::retryDeferredListenerCalls()
{
    if (deferredListenerCalls.empty())
        return;

    retryScratch.swap(deferredListenerCalls);

    for (auto* entry : retryScratch)
    {
        entry->listenerCallDeferred = false;
        callListenersFromAudioThread(*entry, currentValue(*entry));
    }

    retryScratch.clear();
}

void ParameterManager::queueOffThread(Registered& entry)
{
    const int wanted = linksSuspended.load() ? queuedByRestore : queuedByChange;
    int mark = entry.offThreadMark.load();

    for (;;)
    {
        if (mark == notQueued)
        {
            if (!entry.offThreadMark.compare_exchange_weak(mark, wanted))
                continue;

            const juce::SpinLock::ScopedLockType writeLock(offThreadWriteLock);
            const auto scope = offThreadQueue.write(1);
            CORE_ASSERT(scope.blockSize1 == 1);
            offThreadIds[static_cast<size_t>(scope.startIndex1)] = &entry;
            return;
        }

        // Already waiting: a real change outranks a restored one, so the links apply to it.
        if (mark == queuedByRestore && wanted == queuedByChange)
        {
            if (!entry.offThreadMark.compare_exchange_weak(mark, wanted))
                continue;
        }
        return;
    }
}

void ParameterManager::queueOnAudioThread(Registered& entry)
{
    if (entry.queuedOnAudioThread)
        return;

    entry.queuedOnAudioThread = true;
    audioQueue.push_back(&entry);
}

void ParameterManager::handleOnAudioThread(Registered& entry, float value, bool driveLinks)
{
    callListenersFromAudioThread(entry, value);

    if (driveLinks)
        applyParamLinks(entry.data.id);

    entry.data.lastValue = value;
    queueOnAudioThread(entry);
}

void ParameterManager::processPendingUpdates()
{
    audioThreadId.store(juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);

    retryDeferredListenerCalls();

    // Only the ids already waiting: writers that keep changing values cannot hold the block up.
    for (int remaining = offThreadQueue.getNumReady(); remaining > 0; --remaining)
    {
        Registered* entry = nullptr;
        {
            const auto scope = offThreadQueue.read(1);
            entry = offThreadIds[static_cast<size_t>(scope.startIndex1)];
        }

        const bool restored = entry->offThreadMark.exchange(notQueued) == queuedByRestore;
        handleOnAudioThread(*entry, currentValue(*entry), !restored && !linksSuspended.load());
    }

    // Changes made from here on, by the onChange functions too, wait for the next block.
    pendingIds.swap(audioQueue);
    for (auto* entry : pendingIds)
        entry->queuedOnAudioThread = false;

    for (auto* entry : pendingIds)
        if (entry->data.onChange)
            entry->data.onChange(currentValue(*entry));

    pendingIds.clear();
}

juce::AudioProcessorValueTreeState* ParameterManager::getValueTreeState() const
{
    return apvts.get();
}

void ParameterManager::writeState(juce::MemoryBlock& destination) const
{
    CORE_ASSERT(apvts != nullptr);
    auto state = apvts->copyState();

    // Silent changes never reach the tree's copy of the value; the parameters hold the truth.
    for (auto child : state)
    {
        if (!child.hasType(k_paramType))
            continue;
        if (const auto* entry = find(child.getProperty(k_idProperty).toString()))
            child.setProperty(k_valueProperty, currentValue(*entry), nullptr);
    }

    // Deltas change on the audio thread, which never writes the tree; they are saved from here.
    for (size_t i = 0; i < links.size(); ++i)
        if (linkDeltaStored[i].load())
            state.setProperty(links[i].deltaPropertyName(), deltaOf(links[i]), nullptr);

    destination.reset();
    juce::MemoryOutputStream stream(destination, false);
    state.writeToStream(stream);
}

void ParameterManager::setState(const void* data, int sizeInBytes)
{
    CORE_ASSERT(apvts != nullptr);
    if (data == nullptr || sizeInBytes <= 0)
        return;

    // Data of another kind, or damaged data, never replaces the state.
    if (!SavedTreeCheck::isSound(data, static_cast<size_t>(sizeInBytes)))
        return;
    auto tree = juce::ValueTree::readFromData(data, static_cast<size_t>(sizeInBytes));
    if (!tree.isValid() || tree.getType() != apvts->state.getType())
        return;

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
        present.insert(id);
    }
    for (const auto& [id, entry] : params)
    {
        if (present.count(id) != 0)
            continue;
        juce::ValueTree child(k_paramType);
        child.setProperty(k_idProperty, id, nullptr);
        child.setProperty(k_valueProperty, currentValue(entry), nullptr);
        tree.appendChild(child, nullptr);
    }

    linksSuspended.store(true);
    apvts->replaceState(tree);
    linksSuspended.store(false);

    reloadLinkDeltas();
}
