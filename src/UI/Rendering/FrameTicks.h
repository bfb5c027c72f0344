// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UI/Rendering/RendererSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Velmo::UI::Rendering
{
// What every frame of the background takes from the music: the drop interval from the tempo, and,
// about 30 times a second once the editor has warmed up, whether the instrument sounds. No
// OpenGL: it runs wherever the frame runs, on the tempo and level the processor keeps in atomics.
class FrameTicks
{
public:
    static constexpr double k_tickSeconds = 1.0 / 30.0;
    // No new pucks for the first ticks, while the editor opens.
    static constexpr int k_warmUpTicks = 80;
    // 10^-3.6 of full scale: quieter output counts as silence.
    static constexpr double k_activeLevel = 2.5118864315095795e-4;

    // Once per frame, with the steady clock's nanoseconds.
    void update(std::int64_t nowNanoseconds, double hostBpm, float outputLevel, RendererSettings& settings)
    {
        settings.spawnInterval = static_cast<float>(60.0 / (2.0 * hostBpm));
        const auto sinceTick = static_cast<double>(nowNanoseconds - m_lastTick) / 1e9;
        if (sinceTick <= k_tickSeconds)
            return;
        if (m_ticks < k_warmUpTicks)
        {
            // Frames pause while nothing moves: the warm-up counts the ticks of the pause too, so
            // that it lasts as long whether frames ran or not.
            const auto passed = m_lastTick == 0 ? 1.0 : std::floor(sinceTick / k_tickSeconds);
            m_ticks = static_cast<int>(std::min(static_cast<double>(k_warmUpTicks), m_ticks + passed));
        }
        else
        {
            settings.audioActive = isAudible(outputLevel);
        }
        m_lastTick = nowNanoseconds;
    }

    static bool isAudible(float outputLevel) { return static_cast<double>(outputLevel) > k_activeLevel; }

    int ticks() const { return m_ticks; }
    bool warmedUp() const { return m_ticks >= k_warmUpTicks; }

private:
    int m_ticks = 0;
    std::int64_t m_lastTick = 0;
};
} // namespace Velmo::UI::Rendering
