// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Preset/CurrentPresetRelay.h"

#include <utility>

namespace Velmo::UI::Preset
{
// Either runs m_apply at once or parks the preset in m_pending, a single slot guarded by m_lock,
// for the message loop to fetch, so of several parked presets the last one wins.
CurrentPresetRelay::CurrentPresetRelay(std::function<void(const Preset&)> apply) : m_apply(std::move(apply)) {}

CurrentPresetRelay::~CurrentPresetRelay()
{
    cancelPendingUpdate();
}

void CurrentPresetRelay::relay(const Preset& preset)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            // An update posted earlier still arrives, but finds the slot empty and applies
            // nothing.
            m_pending.reset();
        }
        m_apply(preset);
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_pending = preset;
    }
    triggerAsyncUpdate();
}

bool CurrentPresetRelay::isPending() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_pending.has_value();
}

void CurrentPresetRelay::handleAsyncUpdate()
{
    std::optional<Preset> preset;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        // Swapping with an empty optional takes the preset and clears the slot in one step.
        std::swap(preset, m_pending);
    }
    // Applied outside the lock: applying asks the managers, whose threads may be waiting on it.
    if (preset.has_value())
        m_apply(*preset);
}
} // namespace Velmo::UI::Preset
