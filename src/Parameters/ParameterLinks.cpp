// SPDX-License-Identifier: GPL-3.0-or-later
#include "Parameters/ParameterManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Links run on the audio thread only, so busy and delta need no lock there; the delta is read
// atomically because a state save on another thread reads it too.

float ParameterManager::linkValue(const Registered* entry, bool normalised)
{
    // A link that names an unregistered id resolves to null, which reads as 0 on either scale.
    if (entry == nullptr)
        return 0.0f;
    return normalised ? entry->parameter->getValue() : currentValue(*entry);
}

float ParameterManager::previousLinkValue(const Registered& entry, bool normalised)
{
    // lastValue is kept in plain units. It is overwritten only after the links have run, so here
    // it is still the value from before the change.
    return normalised ? entry.data.range.convertTo0to1(entry.data.lastValue) : entry.data.lastValue;
}

void ParameterManager::setLinkedValue(int units, const Registered* entry, float value)
{
    if (entry == nullptr)
        return;

    // Both branches keep the target in range: with a plain range of 0 to 10, a computed 12 becomes
    // 10 and then 1.0.
    const float normalised = units == ParamLink::normalisedUnits
                                 ? juce::jlimit(0.0f, 1.0f, value)
                                 : entry->parameter->convertTo0to1(entry->data.range.snapToLegalValue(value));
    // Notifying comes straight back through routeChange, so the partner's own listeners and its
    // other links run inside this call.
    entry->parameter->setValueNotifyingHost(normalised);
}

float ParameterManager::deltaOf(const ParamLink& link)
{
    // atomic_ref needs a non-const object, hence the cast; the delta is only read.
    return std::atomic_ref<float>(const_cast<float&>(link.delta)).load();
}

void ParameterManager::storeLinkDelta(const ResolvedLink& resolved, float newDelta)
{
    // The delta goes in before its flag, so a save that sees the flag set never reads an older
    // delta.
    std::atomic_ref<float>(resolved.link->delta).store(newDelta);
    m_linkDeltaStored[resolved.index].store(true);
}

void ParameterManager::reloadLinkDeltas()
{
    const auto& state = m_apvts->state;

    for (size_t i = 0; i < m_links.size(); ++i)
    {
        const auto* property = state.getPropertyPointer(m_links[i].deltaPropertyName());
        // A state without this property resets the delta to 0 and clears the flag, so the next
        // save writes none either.
        std::atomic_ref<float>(m_links[i].delta).store(property == nullptr ? 0.0f : static_cast<float>(*property));
        m_linkDeltaStored[i].store(property != nullptr);
    }
}

void ParameterManager::applyParamLinks(Registered& changed)
{
    // Only the links this id takes part in, in registration order.
    for (auto* resolved : changed.links)
    {
        auto& link = *resolved->link;
        const bool hasLock = resolved->hasLock;
        // A lock id that was never registered reads as 0, which keeps its link off for good.
        const bool enabled = !hasLock || linkValue(resolved->lock, false) > 0.5f;
        const bool lockChanged = hasLock && &changed == resolved->lock;
        const bool aChanged = &changed == resolved->a;
        const bool bChanged = &changed == resolved->b;

        if (!(lockChanged || aChanged || bChanged) || link.busy)
            continue;

        const bool normalised = link.units == ParamLink::normalisedUnits;
        // Both sides are read before anything is written, because the writes below change them.
        const float a = linkValue(resolved->a, normalised);
        const float b = linkValue(resolved->b, normalised);
        const float previous = previousLinkValue(changed, normalised);
        const float delta = deltaOf(link);

        // Setting the partner re-enters this function for the partner. The flag makes that nested
        // call skip this link, which would otherwise bounce between its two sides; other links of
        // the partner still follow.
        const juce::ScopedValueSetter<bool> busy(link.busy, true);
        if (!enabled)
            continue;

        // Switching the lock on makes Copy pull b to a, while Offset and Mirror adopt the present
        // distance: a = 5 and b = 3 give a delta of 2. Switching it off was skipped above, so the
        // delta stays.
        if (lockChanged)
        {
            if (link.mode == ParamLink::Copy)
                setLinkedValue(link.units, resolved->b, a);
            else if (link.mode == ParamLink::Offset || link.mode == ParamLink::Mirror)
                storeLinkDelta(*resolved, a - b);
        }
        else if (aChanged)
        {
            switch (link.mode)
            {
                case ParamLink::Copy:
                    setLinkedValue(link.units, resolved->b, a);
                    break;
                case ParamLink::Offset:
                    // The delta stays as it is even when b is clamped. With delta 2 and a lower
                    // limit of 0, a = 1 puts b at 0, and a = 5 brings it back to 3.
                    setLinkedValue(link.units, resolved->b, a - delta);
                    break;
                case ParamLink::Mirror:
                {
                    // b must move as far as a but the other way, so the distance grows by twice
                    // the step. From a = 5, b = 3, delta 2, moving a to 6 gives delta 4 and b = 2.
                    const float mirrored = delta + 2.0f * (a - previous);
                    storeLinkDelta(*resolved, mirrored);
                    setLinkedValue(link.units, resolved->b, a - mirrored);
                    break;
                }
                case ParamLink::KeepOrder:
                    // a may not come closer to b than the gap. With gap 1 and b = 5, a = 4.5
                    // pushes b to 5.5.
                    if (a > b - link.gap)
                    {
                        float newA = a;
                        float newB = a + link.gap;
                        const auto* entryB = resolved->b;
                        const float upper =
                            normalised || entryB == nullptr ? 1.0f : entryB->parameter->getNormalisableRange().end;
                        // When b has no room left, a gives way instead: with an upper end of 10, a
                        // = 9.5 ends as a = 9 and b = 10.
                        if (newB > upper)
                        {
                            newB = upper;
                            newA = upper - link.gap;
                        }
                        if (newA != a)
                            setLinkedValue(link.units, resolved->a, newA);
                        if (newB != b)
                            setLinkedValue(link.units, resolved->b, newB);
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
                    setLinkedValue(link.units, resolved->a, b);
                    break;
                case ParamLink::Offset:
                    setLinkedValue(link.units, resolved->a, b + delta);
                    break;
                case ParamLink::Mirror:
                {
                    // The sign is reversed because raising b shrinks the distance: from a = 5, b =
                    // 3, delta 2, moving b to 4 gives delta 0 and a = 4.
                    const float mirrored = delta - 2.0f * (b - previous);
                    storeLinkDelta(*resolved, mirrored);
                    setLinkedValue(link.units, resolved->a, b + mirrored);
                    break;
                }
                case ParamLink::KeepOrder:
                    if (a + link.gap > b)
                    {
                        float newA = b - link.gap;
                        float newB = b;
                        const auto* entryA = resolved->a;
                        const float lower =
                            normalised || entryA == nullptr ? 0.0f : entryA->parameter->getNormalisableRange().start;
                        // The same at the lower end: with gap 1 and a start of 0, b = 0.5 ends as
                        // a = 0 and b = 1.
                        if (lower > newA)
                        {
                            newA = lower;
                            newB = lower + link.gap;
                        }
                        if (newB != b)
                            setLinkedValue(link.units, resolved->b, newB);
                        if (newA != a)
                            setLinkedValue(link.units, resolved->a, newA);
                    }
                    break;
                default:
                    break;
            }
        }
    }
}
