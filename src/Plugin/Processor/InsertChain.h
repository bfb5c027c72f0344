// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class VelmoDspBase;

namespace Velmo::Plugin
{
// The three insert effect slots and their order. Any thread may ask for an order; the audio
// thread, the only one that rearranges the slots, takes the latest one at the end of a block,
// fades out the effects that must move, and swaps them once they are silent.
class InsertChain
{
public:
    static constexpr int k_numSlots = 3;
    // Each entry is the default slot of the effect at that position.
    using Arrangement = std::array<int, k_numSlots>;
    using IsPowerOn = std::function<bool(int defaultSlot)>;

    InsertChain();
    ~InsertChain();

    // "Noise", "Dynamic", "Reverb": the default order and the names an order may hold.
    static const std::array<juce::String, k_numSlots>& getDefaultNames();
    static juce::Array<juce::var> getDefaultOrder();

    // Any value becomes an order of all three: the known names once each, in the order given,
    // then the rest in the default order.
    static Arrangement arrangementFromValue(const juce::var& value);
    static juce::Array<juce::var> namesOf(const Arrangement& arrangement);

    // Before processing starts.
    void setEffect(int defaultSlot, std::unique_ptr<VelmoDspBase> effect);

    // Lookups read the slots without a lock: from the audio thread, or before it runs.
    VelmoDspBase* getEffectAt(int position) const;
    VelmoDspBase* find(const juce::Identifier& name) const;
    int indexOf(const juce::Identifier& name) const;
    const Arrangement& getArrangement() const noexcept { return m_current; }
    bool isChangingOrder() const noexcept { return m_waiting; }

    // Any thread.
    void requestOrder(const juce::var& value);

    // Audio thread, at the end of every block.
    void applyPendingOrder(const IsPowerOn& isPowerOn);

private:
    static int encode(const Arrangement& arrangement);
    static Arrangement decode(int code);

    std::array<std::unique_ptr<VelmoDspBase>, k_numSlots> m_slots;
    Arrangement m_current{0, 1, 2};
    Arrangement m_target{0, 1, 2};
    bool m_waiting = false;
    std::atomic<int> m_requested;
};
} // namespace Velmo::Plugin
