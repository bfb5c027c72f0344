// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Plugin/Processor/PresetManager.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <mutex>
#include <optional>

namespace Velmo::UI::Preset
{
// Brings the preset manager's news of a new current preset to the message thread. The manager
// tells its listeners on whichever thread set the preset: the message thread for the editor's own
// loads and saves, a host's thread when it restores a state. There the latest copy waits under a
// lock and is applied after the next turn of the message loop; on the message thread it is
// applied at once, and a copy still waiting is dropped as older.
//
// Threads: construction, destruction and the applying on the message thread; relay on any thread
// but the audio thread (posting a message may allocate).
class CurrentPresetRelay : private juce::AsyncUpdater
{
public:
    using Preset = Velmo::Plugin::PresetManager::Preset;

    explicit CurrentPresetRelay(std::function<void(const Preset&)> apply);
    ~CurrentPresetRelay() override;

    CurrentPresetRelay(const CurrentPresetRelay&) = delete;
    CurrentPresetRelay& operator=(const CurrentPresetRelay&) = delete;

    void relay(const Preset& preset);

    bool isPending() const;

private:
    void handleAsyncUpdate() override;

    std::function<void(const Preset&)> m_apply;
    mutable std::mutex m_lock;
    std::optional<Preset> m_pending;
};
} // namespace Velmo::UI::Preset
