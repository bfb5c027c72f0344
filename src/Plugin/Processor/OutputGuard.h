// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstring>

namespace Velmo::Plugin
{
// Whether an infinity or NaN is among the samples. Their exponent bits, and only theirs, are all
// ones, so one more in the exponent carries into the sign bit: an OR of that sum over the block
// finds them, three integer steps a sample that the compiler puts in vector registers.
inline bool holdsNonFiniteSample(const float* samples, int numSamples) noexcept
{
    constexpr std::uint32_t k_exponent = 0x7F800000u;
    constexpr std::uint32_t k_exponentStep = 0x00800000u;
    std::uint32_t carried = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, samples + i, sizeof bits);
        carried |= (bits & k_exponent) + k_exponentStep;
    }
    return (carried & 0x80000000u) != 0;
}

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
        if (!holdsNonFiniteSample(samples, numSamples))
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
