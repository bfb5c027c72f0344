// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/TransientShaper.h"

#include "Dsp/Algos/Denormals.h"
#include "Dsp/Algos/PeakFollowerStep.h"
#include "Dsp/Algos/VectorMath.h"

#include <Core/Constants.h>

#include <algorithm>
#include <array>
#include <cmath>

TransientShaper::TransientShaper() noexcept
{
    for (auto* follower : {&followerA, &followerB})
        follower->setTimeConstant(k_followerTimeConstant);
    setTimes(0.5, 100.0, 10.0, 100.0);
}

void TransientShaper::setTimes(double attackAMs, double releaseAMs, double attackBMs, double releaseBMs) noexcept
{
    followerA.setAttack(attackAMs);
    followerA.setRelease(releaseAMs);
    followerB.setAttack(attackBMs);
    followerB.setRelease(releaseBMs);
}

void TransientShaper::prepare(double sampleRate) noexcept
{
    followerA.prepare(sampleRate);
    followerB.prepare(sampleRate);
}

namespace
{
// ln of 10^(dB / 20) per dB.
constexpr double k_nepersPerDb = 0.11512925464970229;

// A / B with both floored at -96 dB, whose logarithm is the difference of their floored levels.
double floorRatio(double a, double b) noexcept
{
    return std::max(a, Constants::k_levelFloor) / std::max(b, Constants::k_levelFloor);
}

double leadNepers(double a, double b) noexcept
{
    return VectorMath::log(floorRatio(a, b));
}
} // namespace

double TransientShaper::gainDb() const noexcept
{
    return std::clamp(amount * leadNepers(followerA.value, followerB.value) / k_nepersPerDb, -k_gainLimitDb,
                      k_gainLimitDb);
}

namespace
{
// The followers' peak attack-release step, here where it can be inlined. A level equal to the
// value moves it by nothing, so no branch needs to leave it alone.
void step(EnvelopeFollower& follower, double level) noexcept
{
    const std::array<double, 2> coefficients{follower.releaseCoeff, follower.attackCoeff};
    follower.value = flushDenormal(follower.value + (level - follower.value) *
                                                        coefficients[static_cast<std::size_t>(level > follower.value)]);
}

constexpr double k_limitNepers = TransientShaper::k_gainLimitDb * k_nepersPerDb;

double limitedNepers(double amount, double logRatio) noexcept
{
    return std::clamp(amount * logRatio, -k_limitNepers, k_limitNepers);
}

double gainFor(double amount, double a, double b) noexcept
{
    return VectorMath::exp(limitedNepers(amount, leadNepers(a, b)));
}
} // namespace

double TransientShaper::process(double level) noexcept
{
    step(followerA, level);
    step(followerB, level);
    if (amount == 0.0)
        return 1.0;
    return gainFor(amount, followerA.value, followerB.value);
}

namespace
{
// Both followers' steps over count levels, A in the low lane and B in the high one.
template <bool Flush>
void stepShaperFollowers(EnvelopeFollower& a, EnvelopeFollower& b, const double* levels, double* valuesA,
                         double* valuesB, std::size_t count) noexcept
{
    const __m128d attack = _mm_set_pd(b.attackCoeff, a.attackCoeff);
    const __m128d release = _mm_set_pd(b.releaseCoeff, a.releaseCoeff);
    __m128d values = _mm_set_pd(b.value, a.value);
    for (std::size_t k = 0; k < count; ++k)
    {
        values = PeakFollowerStep::step<Flush>(values, _mm_set1_pd(levels[k]), attack, release);
        _mm_storel_pd(valuesA + k, values);
        _mm_storeh_pd(valuesB + k, values);
    }
    _mm_storel_pd(&a.value, values);
    _mm_storeh_pd(&b.value, values);
}
} // namespace

void TransientShaper::processBlock(const double* levels, double* gains, double* scratch, int count) noexcept
{
    const auto frames = static_cast<std::size_t>(std::max(count, 0));
    // The followers first, then the gains, which no longer depend on one another.
    if (PeakFollowerStep::hardwareFlushesDenormals())
        stepShaperFollowers<false>(followerA, followerB, levels, gains, scratch, frames);
    else
        stepShaperFollowers<true>(followerA, followerB, levels, gains, scratch, frames);
    if (amount == 0.0)
    {
        std::fill(gains, gains + frames, 1.0);
        return;
    }
    for (std::size_t k = 0; k < frames; ++k)
        gains[k] = floorRatio(gains[k], scratch[k]);
    VectorMath::log(gains, gains, frames);
    for (std::size_t k = 0; k < frames; ++k)
        gains[k] = limitedNepers(amount, gains[k]);
    VectorMath::exp(gains, gains, frames);
}
