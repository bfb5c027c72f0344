// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string_view>

namespace Velmo::Content
{
// PCG32: the same bytes on every platform and library, unlike the standard distributions.
class Random
{
public:
    explicit Random(std::uint64_t seed)
    {
        m_increment = (seed << 1u) | 1u;
        nextUInt();
        m_state += seed ^ 0x853c49e6748fea9bULL;
        nextUInt();
    }

    // A generator of its own for every named piece, so adding one never changes another.
    static Random forName(std::string_view name, std::uint64_t salt = 0)
    {
        std::uint64_t hash = 0xcbf29ce484222325ULL ^ salt;
        for (const char c : name)
        {
            hash ^= static_cast<unsigned char>(c);
            hash *= 0x100000001b3ULL;
        }
        return Random(hash);
    }

    std::uint32_t nextUInt()
    {
        const std::uint64_t old = m_state;
        m_state = old * 6364136223846793005ULL + m_increment;
        const auto shifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
        const auto rotation = static_cast<std::uint32_t>(old >> 59u);
        return (shifted >> rotation) | (shifted << ((32u - rotation) & 31u));
    }

    // Uniform in [0, 1).
    double uniform() { return nextUInt() * (1.0 / 4294967296.0); }
    double uniform(double low, double high) { return low + (high - low) * uniform(); }
    float uniformFloat(float low, float high) { return static_cast<float>(uniform(low, high)); }

    // Uniform in [-1, 1).
    float bipolar() { return static_cast<float>(uniform() * 2.0 - 1.0); }

    // Integer in [low, high].
    int range(int low, int high) { return low + static_cast<int>(uniform() * static_cast<double>(high - low + 1)); }

    bool chance(double probability) { return uniform() < probability; }

    // Standard normal (Box-Muller, both values used).
    double gaussian()
    {
        if (m_hasSpare)
        {
            m_hasSpare = false;
            return m_spare;
        }
        double u = uniform();
        while (u <= 1e-300)
            u = uniform();
        const double v = uniform();
        const double radius = std::sqrt(-2.0 * std::log(u));
        const double angle = 2.0 * std::numbers::pi * v;
        m_spare = radius * std::sin(angle);
        m_hasSpare = true;
        return radius * std::cos(angle);
    }

    float gaussianFloat() { return static_cast<float>(gaussian()); }

    // Waiting time of a Poisson process with the given rate (events per unit).
    double exponential(double rate)
    {
        double u = uniform();
        while (u <= 1e-300)
            u = uniform();
        return -std::log(u) / rate;
    }

private:
    std::uint64_t m_state = 0;
    std::uint64_t m_increment = 0;
    double m_spare = 0.0;
    bool m_hasSpare = false;
};
} // namespace Velmo::Content
