// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plugin/Processor/BankStateHandler.h"

#include "Core/Assert.h"
#include "Core/Constants.h"

#include <array>
#include <cmath>
#include <limits>

namespace Velmo::Plugin
{
// The state is held by reference and must outlive this object, whose destructor still unregisters
// from it.
BankStateHandler::BankStateHandler(DefaultBankId defaultBankId, juce::ValueTree& state)
    : m_defaultBankId(std::move(defaultBankId)), m_state(state)
{
    m_state.addListener(this);
}

BankStateHandler::~BankStateHandler()
{
    m_state.removeListener(this);
    m_listeners.clear();
}

// Null and repeated pointers are ignored, so one removeListener call is enough to undo any number
// of adds.
void BankStateHandler::addListener(Listener* listener)
{
    if (listener != nullptr)
        m_listeners.addIfNotAlreadyThere(listener);
}

void BankStateHandler::removeListener(Listener* listener)
{
    m_listeners.removeFirstMatchingValue(listener);
}

namespace
{
using Names = std::array<juce::Identifier, Constants::NUM_PLAYABLE_SAMPLES>;

Names makeNames(const char* prefix)
{
    Names names;
    for (int k = 0; k < Constants::NUM_PLAYABLE_SAMPLES; ++k)
        names[static_cast<std::size_t>(k)] = prefix + juce::String(k);
    return names;
}

// Every property change of the state passes here: the names are made once.
const Names& tupleNames()
{
    static const Names names = makeNames("sample_tuple_for_key_index_");
    return names;
}

const Names& olderNames()
{
    static const Names names = makeNames("sample_id_for_key_index_");
    return names;
}

// A state may hold any number: one that no 32-bit id can be reads as no id, where a plain
// conversion would be undefined.
int idOf(const juce::var& value)
{
    if (value.isDouble())
    {
        const double number = static_cast<double>(value);
        return std::isfinite(number) && number >= std::numeric_limits<std::int32_t>::min() &&
                       number <= std::numeric_limits<std::int32_t>::max()
                   ? static_cast<int>(number)
                   : -1;
    }
    if (value.isInt64())
    {
        const auto number = static_cast<juce::int64>(value);
        return number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max()
                   ? static_cast<int>(number)
                   : -1;
    }
    return static_cast<int>(value);
}
} // namespace

// An index outside the playable keys still gets a well-formed name, built on each call, but
// changes to that property are not announced.
juce::Identifier BankStateHandler::tuplePropertyName(int keyIndex)
{
    if (keyIndex >= 0 && keyIndex < Constants::NUM_PLAYABLE_SAMPLES)
        return tupleNames()[static_cast<std::size_t>(keyIndex)];
    return "sample_tuple_for_key_index_" + juce::String(keyIndex);
}

juce::Identifier BankStateHandler::olderPropertyName(int keyIndex)
{
    if (keyIndex >= 0 && keyIndex < Constants::NUM_PLAYABLE_SAMPLES)
        return olderNames()[static_cast<std::size_t>(keyIndex)];
    return "sample_id_for_key_index_" + juce::String(keyIndex);
}

// Stores the bank first and the sample second. Listeners are told through
// valueTreePropertyChanged, which the write itself sets off.
void BankStateHandler::setSampleForKey(int keyIndex, int bankId, int sampleId)
{
    juce::Array<juce::var> tuple{bankId, sampleId};
    m_state.setProperty(tuplePropertyName(keyIndex), tuple, nullptr);
}

SampleAssignment BankStateHandler::decodeTuple(const juce::var& value)
{
    const auto* array = value.getArray();
    if (array == nullptr || array->size() != 2)
        return {};
    // The struct has the sample first, the stored pair the bank: [2, 15] becomes sampleId 15,
    // bankId 2. Anything but an array of two has already returned -1 for both.
    return {idOf((*array)[1]), idOf((*array)[0])};
}

// The presence of a property decides, not its content: a malformed tuple gives -1 for both ids and
// does not fall back to the older property. That one holds only a sample id, so the bank is asked
// for at each read.
SampleAssignment BankStateHandler::getSampleForKey(int keyIndex) const
{
    if (const auto* tuple = m_state.getPropertyPointer(tuplePropertyName(keyIndex)))
        return decodeTuple(*tuple);
    if (const auto* older = m_state.getPropertyPointer(olderPropertyName(keyIndex)))
        return {idOf(*older), m_defaultBankId()};
    return {};
}

void BankStateHandler::notifySampleLoaded(int keyIndex, int bankId, int sampleId)
{
    CORE_ASSERT(keyIndex >= 0 && keyIndex < Velmo::Plugin::Constants::NUM_PLAYABLE_SAMPLES);
    // Copied: a listener may remove itself, or another, while being told.
    const auto listeners = m_listeners;
    // Walks the copy from the back but checks the live list, so a listener removed during the
    // round is skipped and one added during it is not told.
    for (int i = listeners.size(); --i >= 0;)
        if (m_listeners.contains(listeners[i]))
            listeners[i]->sampleBindingAssignCompleted(keyIndex, bankId, sampleId);
}

void BankStateHandler::announce(int keyIndex, SampleAssignment assignment)
{
    const auto listeners = m_listeners;
    for (int i = listeners.size(); --i >= 0;)
        if (m_listeners.contains(listeners[i]))
            listeners[i]->sampleForKeyChanged(keyIndex, assignment.bankId, assignment.sampleId);
}

// Also runs when a property is removed; a tuple that is gone then decodes to -1 for both ids.
// Properties with other names match nothing and pass through.
void BankStateHandler::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    for (int k = 0; k < Constants::NUM_PLAYABLE_SAMPLES; ++k)
    {
        if (property == olderPropertyName(k))
        {
            announce(k, {idOf(tree.getProperty(property)), m_defaultBankId()});
            continue;
        }
        if (property == tuplePropertyName(k))
            announce(k, decodeTuple(tree.getProperty(property)));
    }
}

// Fills all gaps before announcing anything, so a listener that asks about another key during the
// announcements already finds its assignment.
void BankStateHandler::valueTreeRedirected(juce::ValueTree&)
{
    // A state without assignments takes sample k + 1 of the first factory bank on key k.
    for (int k = 0; k < Constants::NUM_PLAYABLE_SAMPLES; ++k)
    {
        // A key with only the older property must not get a default tuple, because the tuple would
        // win in getSampleForKey and hide the saved id.
        if (m_state.hasProperty(tuplePropertyName(k)) || m_state.hasProperty(olderPropertyName(k)))
            continue;
        juce::Array<juce::var> tuple{m_defaultBankId(), k + 1};
        // This object is left out of the notification, as the loop below announces each key anyway
        // and a filled key would be told twice.
        m_state.setPropertyExcludingListener(this, tuplePropertyName(k), tuple, nullptr);
    }
    for (int k = 0; k < Constants::NUM_PLAYABLE_SAMPLES; ++k)
        announce(k, getSampleForKey(k));
}
} // namespace Velmo::Plugin
