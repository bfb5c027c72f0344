// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>

namespace Velmo::Plugin
{
struct SampleAssignment
{
    std::int32_t sampleId = -1;
    std::int32_t bankId = -1;

    bool operator==(const SampleAssignment&) const = default;
};

// Which sample sits on each key slot, kept in the plug-in state so that projects and presets
// carry it; tells its listeners when an assignment changes and when a key's sample is in place.
class BankStateHandler : public juce::ValueTree::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void sampleForKeyChanged(int /*keyIndex*/, int /*bankId*/, int /*sampleId*/) {}
        virtual void sampleBindingAssignCompleted(int /*keyIndex*/, int /*bankId*/, int /*sampleId*/) {}
    };

    using DefaultBankId = std::function<int()>;

    // The state must be the tree itself, not a copy: a restore redirects it.
    BankStateHandler(DefaultBankId defaultBankId, juce::ValueTree& state);
    ~BankStateHandler() override;

    BankStateHandler(const BankStateHandler&) = delete;
    BankStateHandler& operator=(const BankStateHandler&) = delete;

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    void setSampleForKey(int keyIndex, int bankId, int sampleId);
    SampleAssignment getSampleForKey(int keyIndex) const;
    void notifySampleLoaded(int keyIndex, int bankId, int sampleId);

    static juce::Identifier tuplePropertyName(int keyIndex);
    static juce::Identifier olderPropertyName(int keyIndex);

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected(juce::ValueTree& tree) override;

private:
    static SampleAssignment decodeTuple(const juce::var& value);
    void announce(int keyIndex, SampleAssignment assignment);

    DefaultBankId m_defaultBankId;
    juce::ValueTree& m_state;
    // The most recently added is told first.
    juce::Array<Listener*> m_listeners;
};
} // namespace Velmo::Plugin
