// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plugin/Processor/InsertChain.h"

#include "Core/Assert.h"
#include "Dsp/VelmoDspBase.h"

namespace Velmo::Plugin
{
namespace
{
// Two bits hold 0 to 3, enough for slots 0 to 2. A whole order fits in six bits of one int, so it
// can be exchanged as a single atomic value.
constexpr int k_codeBits = 2;
constexpr int k_codeMask = (1 << k_codeBits) - 1;
} // namespace

// Encodes to 0 + (1 << 2) + (2 << 4) = 36, the same order as m_current, so the first
// applyPendingOrder finds nothing to do.
InsertChain::InsertChain() : m_requested(encode({0, 1, 2})) {}

// Defined here because deleting the effects needs the full VelmoDspBase, which the header only
// declares.
InsertChain::~InsertChain() = default;

const std::array<juce::String, InsertChain::k_numSlots>& InsertChain::getDefaultNames()
{
    static const std::array<juce::String, k_numSlots> names{"Noise", "Dynamic", "Reverb"};
    return names;
}

juce::Array<juce::var> InsertChain::getDefaultOrder()
{
    return namesOf({0, 1, 2});
}

// Unknown names and repeats are skipped: ["Reverb", "x", "Reverb"] places slot 2, then the last
// loop adds 0 and 1, giving {2, 0, 1}. A value that is no array gives {0, 1, 2}.
InsertChain::Arrangement InsertChain::arrangementFromValue(const juce::var& value)
{
    Arrangement result{};
    std::array<bool, k_numSlots> used{};
    std::size_t count = 0;
    if (const auto* names = value.getArray())
    {
        for (const auto& element : *names)
        {
            if (count == result.size())
                break;
            const auto name = element.toString();
            for (std::size_t slot = 0; slot < used.size(); ++slot)
            {
                if (!used[slot] && name == getDefaultNames()[slot])
                {
                    used[slot] = true;
                    result[count++] = static_cast<int>(slot);
                    break;
                }
            }
        }
    }
    for (std::size_t slot = 0; slot < used.size(); ++slot)
        if (!used[slot])
            result[count++] = static_cast<int>(slot);
    return result;
}

juce::Array<juce::var> InsertChain::namesOf(const Arrangement& arrangement)
{
    juce::Array<juce::var> names;
    for (const int slot : arrangement)
        names.add(getDefaultNames()[static_cast<std::size_t>(slot)]);
    return names;
}

// Position i takes bits 2i and 2i + 1: {2, 0, 1} becomes 2 + 0 + 16 = 18, and decode turns 18 back
// into 2, 0, 1.
int InsertChain::encode(const Arrangement& arrangement)
{
    int code = 0;
    for (std::size_t i = 0; i < arrangement.size(); ++i)
        code |= arrangement[i] << (k_codeBits * static_cast<int>(i));
    return code;
}

InsertChain::Arrangement InsertChain::decode(int code)
{
    Arrangement arrangement{};
    for (std::size_t i = 0; i < arrangement.size(); ++i)
        arrangement[i] = (code >> (k_codeBits * static_cast<int>(i))) & k_codeMask;
    return arrangement;
}

// Takes ownership and puts the effect at the position its default slot has in the current order,
// which need not be the slot number.
void InsertChain::setEffect(int defaultSlot, std::unique_ptr<VelmoDspBase> effect)
{
    CORE_ASSERT(defaultSlot >= 0 && defaultSlot < k_numSlots);
    for (std::size_t position = 0; position < m_current.size(); ++position)
        if (m_current[position] == defaultSlot)
            m_slots[position] = std::move(effect);
}

VelmoDspBase* InsertChain::getEffectAt(int position) const
{
    return position >= 0 && position < k_numSlots ? m_slots[static_cast<std::size_t>(position)].get() : nullptr;
}

VelmoDspBase* InsertChain::find(const juce::Identifier& name) const
{
    const int index = indexOf(name);
    return index >= 0 ? m_slots[static_cast<std::size_t>(index)].get() : nullptr;
}

// Returns the position in the current order, or -1, so the result is out of date once an order has
// been applied.
int InsertChain::indexOf(const juce::Identifier& name) const
{
    for (std::size_t position = 0; position < m_slots.size(); ++position)
        if (m_slots[position] != nullptr && m_slots[position]->getName() == name.toString())
            return static_cast<int>(position);
    return -1;
}

void InsertChain::requestOrder(const juce::var& value)
{
    m_requested.store(encode(arrangementFromValue(value)), std::memory_order_release);
}

// Spreads a change over several calls: each one switches off the effects that must move and
// returns until all of them are silent.
void InsertChain::applyPendingOrder(const IsPowerOn& isPowerOn)
{
    const Arrangement requested = decode(m_requested.load(std::memory_order_acquire));
    // While waiting, the work goes on even if the request is back at the current order. Nothing
    // moves then, but the last loop must still switch on the effects already disabled.
    if (!m_waiting && requested == m_current)
        return;
    // The latest order wins, also over one still waiting for its effects to fall silent.
    m_target = requested;
    m_waiting = true;

    bool allSilent = true;
    for (std::size_t position = 0; position < m_slots.size(); ++position)
    {
        if (m_current[position] == m_target[position] || m_slots[position] == nullptr)
            continue;
        m_slots[position]->setEnabled(false);
        // isSilent stands before the && so that each moving effect is asked, even after one has
        // said no.
        allSilent = m_slots[position]->isSilent() && allSilent;
    }
    if (!allSilent)
        return;

    // The slots are emptied first, so no effect is overwritten. From {0, 1, 2} to {2, 0, 1},
    // position 0 takes the effect from 2, position 1 from 0 and position 2 from 1.
    auto previous = std::move(m_slots);
    for (std::size_t position = 0; position < m_slots.size(); ++position)
        for (std::size_t from = 0; from < previous.size(); ++from)
            if (m_current[from] == m_target[position])
                m_slots[position] = std::move(previous[from]);
    m_current = m_target;
    m_waiting = false;

    // Covers all positions, as an earlier target may have disabled an effect that stays put in
    // this one. The power state is asked by default slot, so m_current must be updated by now;
    // without a function, effects are switched on.
    for (std::size_t position = 0; position < m_slots.size(); ++position)
        if (m_slots[position] != nullptr)
            m_slots[position]->setEnabled(!isPowerOn || isPowerOn(m_current[position]));
}
} // namespace Velmo::Plugin
