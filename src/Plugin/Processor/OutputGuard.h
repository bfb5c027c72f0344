// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstring>

namespace Velmo::Plugin
{
// The last stage before the host: an infinity or NaN that some stage made is replaced by silence,
// so that the host never sees one. Every finite sample passes bit for bit. Real-time safe: two
// passes over the block at most, no allocation. True when a sample was replaced.
inline bool silenceNonFiniteSamples(float* const* channels, int numChannels, int numSamples) noexcept
{
    constexpr std::uint32_t k_exponent = 0x7F800000u; // all ones only for infinities and NaN
    bool replaced = false;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        float* samples = channels[channel];
        // An integer maximum over the exponent bits: one pass the compiler vectorises.
        std::uint32_t largest = 0;
        for (int i = 0; i < numSamples; ++i)
        {
            std::uint32_t bits = 0;
            std::memcpy(&bits, samples + i, sizeof bits);
            const std::uint32_t exponent = bits & k_exponent;
            largest = exponent > largest ? exponent : largest;
        }
        if (largest != k_exponent)
            continue;

        for (int i = 0; i < numSamples; ++i)
        {
            std::uint32_t bits = 0;
            std::memcpy(&bits, samples + i, sizeof bits);
            if ((bits & k_exponent) == k_exponent)
            {
                samples[i] = 0.0f;
                replaced = true;
            }
        }
    }
    return replaced;
}
} // namespace Velmo::Plugin
