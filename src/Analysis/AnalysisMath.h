// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>

namespace ondrel
{
// FFT sizes 256 x 2^index.
enum class FtSize : int
{
    Points256 = 0,
    Points512 = 1,
    Points1024 = 2,
    Points2048 = 3,
    Points4096 = 4,
    Points8192 = 5,
};

enum class Window : int
{
    None = 0,
    Hann = 1,
    Blackman = 2,
};

// How the mixer folds stereo to one channel.
enum class MixMode : int
{
    Mid = 0,
    Left = 1,
    Right = 2,
    Mono = 3,
    Side = 4,
};

constexpr bool isValid(FtSize size) noexcept
{
    return static_cast<int>(size) >= 0 && static_cast<int>(size) <= 5;
}

constexpr bool isValid(Window window) noexcept
{
    return static_cast<int>(window) >= 0 && static_cast<int>(window) <= 2;
}

constexpr bool isValid(MixMode mode) noexcept
{
    return static_cast<int>(mode) >= 0 && static_cast<int>(mode) <= 4;
}

// Points of the FFT for a size index 0 to 5.
int getFftSize(int sizeIndex) noexcept;
// (1 - overlap) x N, truncated; 0 for an overlap outside [0, 1].
int getHopSize(int sizeIndex, float overlap) noexcept;
// Cycle samples / ((1 - overlap) x N), truncated; 0 when that is not a finite count.
int getStepsPerCycle(float cycleSamples, int sizeIndex, float overlap) noexcept;
int getNumBins(int sizeIndex) noexcept;

inline bool nearlyEqual(float a, float b) noexcept
{
    return std::fabs(a - b) < 1.1920929e-7f;
}

// Rough arctangent and cosine for the per-sample phase loop.
inline float fastAtan2(float y, float x) noexcept
{
    const float a = std::fabs(y) + 1e-10f;
    const float r = (x - std::copysign(a, x)) / (a + std::fabs(x));
    const float angle = 1.5707964f - std::copysign(0.7853982f, x) + (0.1963f * r * r - 0.9817f) * r;
    return std::copysign(angle, y);
}

inline float fastCos(float x) noexcept
{
    float t = x * 0.15915494f;
    t -= std::floor(t + 0.25f) + 0.25f;
    t *= 16.0f * (std::fabs(t) - 0.5f);
    t += 0.225f * t * (std::fabs(t) - 1.0f);
    return t;
}
} // namespace ondrel
