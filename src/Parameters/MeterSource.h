// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

namespace Velmo::Plugin::Meter
{
// The output meter's two levels, a base of the processor that the widgets read without knowing the
// processor: written once per block by the audio thread, read by the editor from any thread.
class MeterSource
{
public:
    float getLeftLevel() const noexcept { return m_left.load(std::memory_order_relaxed); }
    float getRightLevel() const noexcept { return m_right.load(std::memory_order_relaxed); }

protected:
    void setLevels(float left, float right) noexcept
    {
        m_left.store(left, std::memory_order_relaxed);
        m_right.store(right, std::memory_order_relaxed);
    }

private:
    std::atomic<float> m_left{0.0f};
    std::atomic<float> m_right{0.0f};
};
} // namespace Velmo::Plugin::Meter
