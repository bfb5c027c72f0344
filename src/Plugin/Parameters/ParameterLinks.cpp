// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plugin/Parameters/ParameterManager.h"

// Links run on the audio thread only, so busy and delta need no lock there; the delta is read
// atomically because a state save on another thread reads it too.

float ParameterManager::linkValue(const juce::String& id, bool normalised) const
{
    const auto* entry = find(id);
    if (entry == nullptr)
        return 0.0f;
    return normalised ? entry->parameter->getValue() : currentValue(*entry);
}

float ParameterManager::previousLinkValue(const juce::String& id, bool normalised) const
{
    const auto* entry = find(id);
    if (entry == nullptr)
        return 0.0f;
    // The value from before the change. Mirror links rely on it, so lastValue must not be updated
    // until applyParamLinks has run; otherwise the step would come out as zero.
    return normalised ? entry->data.range.convertTo0to1(entry->data.lastValue) : entry->data.lastValue;
}

void ParameterManager::setLinkedValue(int units, const juce::String& id, float value)
{
    const auto* entry = find(id);
    if (entry == nullptr)
        return;

    // Normalised values are just limited to 0..1, while values in units are also snapped to the
    // target's own range before they are converted.
    const float normalised = units == ParamLink::normalisedUnits
                                 ? juce::jlimit(0.0f, 1.0f, value)
                                 : entry->parameter->convertTo0to1(entry->data.range.snapToLegalValue(value));
    entry->parameter->setValueNotifyingHost(normalised);
}

float ParameterManager::deltaOf(const ParamLink& link)
{
    // atomic_ref needs a non-const float, hence the cast; the value is only read.
    return std::atomic_ref<float>(const_cast<float&>(link.delta)).load();
}

void ParameterManager::storeLinkDelta(ParamLink& link, float newDelta)
{
    std::atomic_ref<float>(link.delta).store(newDelta);
    // The index comes from the address, so link must be an element of links and never a copy. The
    // flag follows the delta, so a thread that sees it set by this call finds the delta already in
    // place.
    linkDeltaStored[static_cast<size_t>(&link - links.data())].store(true);
}

void ParameterManager::reloadLinkDeltas()
{
    const auto& state = apvts->state;

    for (size_t i = 0; i < links.size(); ++i)
    {
        const auto* property = state.getPropertyPointer(links[i].deltaPropertyName());
        std::atomic_ref<float>(links[i].delta).store(property == nullptr ? 0.0f : static_cast<float>(*property));
        // The flag tells a saved delta of 0 from one that was absent, since both load as 0.
        linkDeltaStored[i].store(property != nullptr);
    }
}

void ParameterManager::applyParamLinks(const juce::String& changedId)
{
    for (auto& link : links)
    {
        const bool hasLock = link.lockParam.isNotEmpty();
        const bool enabled = !hasLock || getRawValue(link.lockParam) > 0.5f;
        const bool lockChanged = hasLock && changedId == link.lockParam;
        const bool aChanged = changedId == link.paramA;
        const bool bChanged = changedId == link.paramB;

        // Writing the other side can lead back into this function; busy stops the same link from
        // answering its own write. It belongs to one link, so the others can still react.
        if (!(lockChanged || aChanged || bChanged) || link.busy)
            continue;

        const bool normalised = link.units == ParamLink::normalisedUnits;
        // Both sides, the previous value and the delta are read before anything is written,
        // because the writes below change what these calls return.
        const float a = linkValue(link.paramA, normalised);
        const float b = linkValue(link.paramB, normalised);
        const float previous = previousLinkValue(changedId, normalised);
        const float delta = deltaOf(link);

        const juce::ScopedValueSetter<bool> busy(link.busy, true);
        // A link that is switched off keeps its delta untouched, and switching it on takes a new
        // one below.
        if (!enabled)
            continue;

        if (lockChanged)
        {
            // Switching the lock on pulls B to A for Copy. Offset and Mirror move nothing and
            // record the present distance: a = 7 and b = 4 give a delta of 3. KeepOrder waits for
            // the next move of either side.
            if (link.mode == ParamLink::Copy)
                setLinkedValue(link.units, link.paramB, a);
            else if (link.mode == ParamLink::Offset || link.mode == ParamLink::Mirror)
                storeLinkDelta(link, a - b);
        }
        else if (aChanged)
        {
            switch (link.mode)
            {
                case ParamLink::Copy:
                    setLinkedValue(link.units, link.paramB, a);
                    break;
                case ParamLink::Offset:
                    // With a delta of 3, moving A from 7 to 9 puts B at 6.
                    setLinkedValue(link.units, link.paramB, a - delta);
                    break;
                case ParamLink::Mirror:
                {
                    // B moves as far as A but the other way, so the distance changes by twice the
                    // step: delta 3 and A from 7 to 9 give 7, and B goes from 4 to 2. The current
                    // b isn't used, so the delta still counts the full distance when B was stopped
                    // at the end of its range.
                    const float mirrored = delta + 2.0f * (a - previous);
                    storeLinkDelta(link, mirrored);
                    setLinkedValue(link.units, link.paramB, a - mirrored);
                    break;
                }
                case ParamLink::KeepOrder:
                    // Keeps A at least the gap below B by pushing B up. With a gap of 2 and b =
                    // 10, moving A to 9 puts B at 11.
                    if (a > b - link.gap)
                    {
                        float newA = a;
                        float newB = a + link.gap;
                        const auto* entryB = find(link.paramB);
                        const float upper =
                            normalised || entryB == nullptr ? 1.0f : entryB->parameter->getNormalisableRange().end;
                        // B can't go past its end, so A is held back instead: with an end of 12, a
                        // = 11 would need B at 13, so B becomes 12 and A returns to 10.
                        if (newB > upper)
                        {
                            newB = upper;
                            newA = upper - link.gap;
                        }
                        // Sides that already fit aren't written, which spares the host a needless
                        // notification.
                        if (newA != a)
                            setLinkedValue(link.units, link.paramA, newA);
                        if (newB != b)
                            setLinkedValue(link.units, link.paramB, newB);
                    }
                    break;
                default:
                    break;
            }
        }
        else
        {
            switch (link.mode)
            {
                case ParamLink::Copy:
                    setLinkedValue(link.units, link.paramA, b);
                    break;
                case ParamLink::Offset:
                    // The inverse of the A case, as the delta is always a - b.
                    setLinkedValue(link.units, link.paramA, b + delta);
                    break;
                case ParamLink::Mirror:
                {
                    // The sign flips because a rising B shrinks a - b: delta 3 and B from 4 to 6
                    // give -1, so A goes from 7 to 5.
                    const float mirrored = delta - 2.0f * (b - previous);
                    storeLinkDelta(link, mirrored);
                    setLinkedValue(link.units, link.paramA, b + mirrored);
                    break;
                }
                case ParamLink::KeepOrder:
                    // The same rule seen from B, now pushing A down: with a gap of 2 and a = 9,
                    // moving B to 10 puts A at 8.
                    if (a + link.gap > b)
                    {
                        float newA = b - link.gap;
                        float newB = b;
                        const auto* entryA = find(link.paramA);
                        const float lower =
                            normalised || entryA == nullptr ? 0.0f : entryA->parameter->getNormalisableRange().start;
                        // At the lower end B gives way: with a start of 0, b = 1 would need A at
                        // -1, so A becomes 0 and B goes up to 2.
                        if (lower > newA)
                        {
                            newA = lower;
                            newB = lower + link.gap;
                        }
                        if (newB != b)
                            setLinkedValue(link.units, link.paramB, newB);
                        if (newA != a)
                            setLinkedValue(link.units, link.paramA, newA);
                    }
                    break;
                default:
                    break;
            }
        }
    }
}
