// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Denormals.h"
#include "Dsp/Algos/OnePoleCoefficient.h"

namespace Tolvane::Smoothing
{
// One-pole glide towards a target the owner keeps; lands on the target exactly once the glide
// no longer moves in floating point.
template <typename T>
class SmootherGeneric
{
public:
    SmootherGeneric() = default;

    // The owners' set-up: seeded with a start value, gliding over timeMs.
    SmootherGeneric(T startValue, double timeMs)
    {
        setTime(m_timeMs);
        m_current = startValue;
        setTime(timeMs);
    }

    virtual ~SmootherGeneric() = default;
    SmootherGeneric(const SmootherGeneric&) = default;
    SmootherGeneric& operator=(const SmootherGeneric&) = default;

    virtual void setSampleRate(double sampleRate)
    {
        m_sampleRate = sampleRate;
        recompute();
    }

    void setTime(double timeMs)
    {
        m_timeMs = timeMs;
        recompute();
    }

    // Jumps to a value; the next step is never taken as settled.
    void setCurrent(T value)
    {
        m_current = value;
        rearm();
    }

    T getNext(T target) noexcept
    {
        T next = static_cast<T>(flushDenormal(static_cast<double>(m_current + (target - m_current) * m_coefficient)));
        if (next == m_previous)
        {
            next = target;
            m_previous = target;
        }
        else
        {
            m_previous = m_current;
        }
        m_current = next;
        return next;
    }

    // getNext(target) would return target and change nothing.
    bool isSettledAt(T target) const noexcept { return m_current == target && m_previous == target; }

    T getCurrent() const noexcept { return m_current; }
    T getCoefficient() const noexcept { return m_coefficient; }
    double getTime() const noexcept { return m_timeMs; }
    double getSampleRate() const noexcept { return m_sampleRate; }

private:
    void recompute()
    {
        m_coefficient = static_cast<T>(onePoleCoefficient(m_timeConstant, m_timeMs, m_sampleRate));
        rearm();
    }

    void rearm() { m_previous = m_current != T(0) ? -m_current : T(1); }

    double m_sampleRate = 44100.0;
    double m_timeMs = 500.0;
    T m_coefficient = T(1);
    T m_current = T(0);
    T m_previous = T(-1);
    double m_timeConstant = k_defaultTimeConstant;
};
} // namespace Tolvane::Smoothing

namespace Tolvane::Algos
{
template <typename T>
using SmootherGeneric = Smoothing::SmootherGeneric<T>;
} // namespace Tolvane::Algos

// A glided value: the owner writes the target, each step moves towards it.
struct SmoothedValue
{
    double target = 1.0;
    Tolvane::Smoothing::SmootherGeneric<double> smoother{1.0, 20.0};

    double getNext() noexcept { return smoother.getNext(target); }
};
