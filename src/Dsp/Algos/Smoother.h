// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Denormals.h"
#include "Dsp/Algos/OnePoleCoefficient.h"

namespace Tolvane::Smoothing
{
class SmootherPair;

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
    friend class SmootherPair;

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
// Two double glides stepped side by side, one per lane of a pair, for a run: each lane gets
// exactly what its own getNext gives. store() hands the state back.
class SmootherPair
{
public:
    SmootherPair(SmootherGeneric<double>& first, SmootherGeneric<double>& second) noexcept
        : m_first(first),
          m_second(second),
          m_coefficient{first.m_coefficient, second.m_coefficient},
          m_current{first.m_current, second.m_current},
          m_previous{first.m_previous, second.m_previous}
    {
    }

    Tolvane::Algos::DoublePair getNext(Tolvane::Algos::DoublePair target) noexcept
    {
        const auto next = flushDenormal(m_current + (target - m_current) * m_coefficient);
        const auto settled = next == m_previous;
        m_previous = settled ? target : m_current;
        m_current = settled ? target : next;
        return m_current;
    }

    void store() const noexcept
    {
        m_first.m_current = m_current[0];
        m_second.m_current = m_current[1];
        m_first.m_previous = m_previous[0];
        m_second.m_previous = m_previous[1];
    }

private:
    SmootherGeneric<double>& m_first;
    SmootherGeneric<double>& m_second;
    Tolvane::Algos::DoublePair m_coefficient;
    Tolvane::Algos::DoublePair m_current;
    Tolvane::Algos::DoublePair m_previous;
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
