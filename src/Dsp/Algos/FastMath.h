// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <bit>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

// Inline versions of the logarithm and the hyperbolic tangent for the per-sample paths. They are
// as accurate as the library's (the logarithms within a few units in the last place of a double,
// the tangent rounded as the double result rounds) but let the compiler keep them in the loop instead of
// calling out for every sample.
namespace Tolvane::Algos
{
namespace FastMathDetail
{
inline constexpr double k_ln2High = 6.93147180369123816490e-01;
inline constexpr double k_ln2Low = 1.90821492927058770002e-10;
inline constexpr double k_invLn2 = 1.44269504088896338700e+00;
inline constexpr double k_invLn10 = 0.43429448190325182765;
inline constexpr double k_sqrt2 = 1.41421356237309504880;
inline constexpr double k_log10Of2High = 3.01029995663611771306e-01;
inline constexpr double k_log10Of2Low = 3.69423907715893078616e-13;

// Two doubles side by side, one per lane; the stereo steps run both channels in one go.
using DoublePair = double __attribute__((vector_size(16)));
using BitsPair = std::uint64_t __attribute__((vector_size(16)));
// Four lanes: one step where the processor has wide registers, two pairs where it has not.
using DoubleQuad = double __attribute__((vector_size(32)));
using BitsQuad = std::uint64_t __attribute__((vector_size(32)));
// Eight lanes: one step where the processor has the widest registers.
using DoubleOctet = double __attribute__((vector_size(64)));
using BitsOctet = std::uint64_t __attribute__((vector_size(64)));

// std::copysign, on a double or on each lane of a pair.
inline double copySign(double magnitude, double sign) noexcept
{
    return std::copysign(magnitude, sign);
}

inline DoublePair copySign(DoublePair magnitude, DoublePair sign) noexcept
{
    constexpr std::uint64_t k_sign = 0x8000000000000000ULL;
    return std::bit_cast<DoublePair>((std::bit_cast<BitsPair>(magnitude) & ~k_sign) |
                                     (std::bit_cast<BitsPair>(sign) & k_sign));
}

// 2^k of a whole k well inside the exponent's range, on a double or on each lane of a pair.
inline double powerOfTwo(double k) noexcept
{
    const auto exponent = static_cast<std::int64_t>(k) + 1023;
    return std::bit_cast<double>(static_cast<std::uint64_t>(exponent) << 52);
}

inline DoublePair powerOfTwo(DoublePair k) noexcept
{
    using Int64Pair = std::int64_t __attribute__((vector_size(16)));
    const Int64Pair exponent = __builtin_convertvector(k, Int64Pair) + 1023;
    return std::bit_cast<DoublePair>(std::bit_cast<BitsPair>(exponent) << 52);
}

// std::nearbyint for |x| below 2^51, without the library call: moved by 1.5 * 2^52 away from
// zero a value rounds to a whole number as the rounding mode has it, and the sign of a zero comes
// back. On a double or on each lane of a pair, with the very same operations.
template <typename T>
inline T nearbyintBounded(T x) noexcept
{
    const T shift = copySign(T{} + 6755399441055744.0, x);
    return copySign((x + shift) - shift, x);
}

// e^y for |y| below 700, on a double or on each lane of a pair, with the very same operations.
template <typename T>
inline T expBounded(T y) noexcept
{
    const T k = nearbyintBounded(y * k_invLn2);
    const T r = (y - k * k_ln2High) - k * k_ln2Low;
    // Taylor to r^13 / 13!: |r| <= ln 2 / 2 leaves a relative error near 1e-17.
    T p = T{} + 1.0 / 6227020800.0;
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    return p * powerOfTwo(k);
}

// ln m and the binary exponent e of a positive normal finite x = m 2^e, m within [0.707, 1.414),
// on a double (Bits std::uint64_t) or on each lane of a pair or a quad (Bits BitsPair, BitsQuad)
// with the very same operations, so all give the same values. Into references, as a quad never
// passes by value (see OnePoleLanes).
template <typename T, typename Bits>
[[gnu::always_inline]] inline void logOfMantissaInto(const T& x, T& exponent, T& logM) noexcept
{
    const auto bits = __builtin_bit_cast(Bits, x);
    // The biased exponent read as the low bits of 2^52, which leaves it exact.
    exponent = __builtin_bit_cast(T, (bits >> 52) | 0x4330000000000000ULL) - (4503599627370496.0 + 1023.0);
    T m = __builtin_bit_cast(T, (bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
    const auto high = m > k_sqrt2;
    m = high ? m * 0.5 : m;
    exponent = high ? exponent + 1.0 : exponent;
    // ln m = 2 atanh(s) with s = (m - 1) / (m + 1), |s| <= 0.1716: the series to s^21 suffices.
    const T f = m - 1.0;
    const T s = f / (2.0 + f);
    const T z = s * s;
    T p = z * (1.0 / 21.0) + 1.0 / 19.0;
    p = p * z + 1.0 / 17.0;
    p = p * z + 1.0 / 15.0;
    p = p * z + 1.0 / 13.0;
    p = p * z + 1.0 / 11.0;
    p = p * z + 1.0 / 9.0;
    p = p * z + 1.0 / 7.0;
    p = p * z + 1.0 / 5.0;
    p = p * z + 1.0 / 3.0;
    const T twoS = 2.0 * s;
    logM = twoS + twoS * z * p;
}

template <typename T, typename Bits>
inline T logOfMantissa(T x, T& exponent) noexcept
{
    T logM;
    logOfMantissaInto<T, Bits>(x, exponent, logM);
    return logM;
}

template <typename T, typename Bits>
[[gnu::always_inline]] inline void log10OfNormalInto(const T& x, T& y) noexcept
{
    T exponent{};
    T logM;
    logOfMantissaInto<T, Bits>(x, exponent, logM);
    y = exponent * k_log10Of2High + (exponent * k_log10Of2Low + logM * k_invLn10);
}

template <typename T, typename Bits>
inline T log10OfNormal(T x) noexcept
{
    T y;
    log10OfNormalInto<T, Bits>(x, y);
    return y;
}

inline bool isPositiveNormal(double x) noexcept
{
    return x >= std::numeric_limits<double>::min() && x <= std::numeric_limits<double>::max();
}

// isPositiveNormal of every lane of an octet at once: the bits of positive normal numbers, less
// those of the smallest, lie below those of the largest less the smallest.
[[gnu::always_inline]] inline bool allPositiveNormal(const DoubleOctet& x) noexcept
{
    const BitsOctet offset = __builtin_bit_cast(BitsOctet, x) - 0x0010000000000000ULL;
    const auto normal = offset <= 0x7fdfffffffffffffULL;
    const auto four =
        __builtin_shufflevector(normal, normal, 0, 1, 2, 3) & __builtin_shufflevector(normal, normal, 4, 5, 6, 7);
    const auto two = __builtin_shufflevector(four, four, 0, 1) & __builtin_shufflevector(four, four, 2, 3);
    return (two[0] & two[1]) != 0;
}
} // namespace FastMathDetail

// Where the tangent takes an exponential: at or beyond it, it is 1 in single precision.
inline constexpr double k_tanhExpLimit = 10.0;

// Natural logarithm; zero, negative, subnormal and non-finite arguments go to the library.
inline double naturalLog(double x) noexcept
{
    using namespace FastMathDetail;
    if (!isPositiveNormal(x))
        return std::log(x);
    double exponent = 0.0;
    const double logM = logOfMantissa<double, std::uint64_t>(x, exponent);
    return exponent * k_ln2High + (exponent * k_ln2Low + logM);
}

// Base-10 logarithm, with the same hand-over to the library.
inline double log10(double x) noexcept
{
    using namespace FastMathDetail;
    if (!isPositiveNormal(x))
        return std::log10(x);
    return log10OfNormal<double, std::uint64_t>(x);
}

using FastMathDetail::DoubleOctet;
using FastMathDetail::DoublePair;
using FastMathDetail::DoubleQuad;

// A quad's two halves, and a quad made of two pairs. In place, as a quad never passes by value
// (see OnePoleLanes).
[[gnu::always_inline]] inline void joinPairs(DoublePair low, DoublePair high, DoubleQuad& quad) noexcept
{
    quad = __builtin_shufflevector(low, high, 0, 1, 2, 3);
}

[[gnu::always_inline]] inline DoublePair lowPair(const DoubleQuad& quad) noexcept
{
    return __builtin_shufflevector(quad, quad, 0, 1);
}

[[gnu::always_inline]] inline DoublePair highPair(const DoubleQuad& quad) noexcept
{
    return __builtin_shufflevector(quad, quad, 2, 3);
}

// flushDenormal on each lane of a pair or a quad: a lane below the smallest normal magnitude,
// zeros included, becomes 0. In place, as a quad never passes by value (see OnePoleLanes).
template <typename Lanes>
requires std::same_as<Lanes, DoublePair> || std::same_as<Lanes, DoubleQuad>
[[gnu::always_inline]] inline void flushDenormalsInPlace(Lanes& y) noexcept
{
    using Bits =
        std::conditional_t<std::same_as<Lanes, DoublePair>, FastMathDetail::BitsPair, FastMathDetail::BitsQuad>;
    // The builtin, not std::bit_cast, which would return the quad by value.
    const auto magnitude = __builtin_bit_cast(Lanes, __builtin_bit_cast(Bits, y) & 0x7fffffffffffffffULL);
    y = magnitude < std::numeric_limits<double>::min() ? Lanes{} : y;
}

inline DoublePair flushDenormals(DoublePair y) noexcept
{
    flushDenormalsInPlace(y);
    return y;
}

// The base-10 logarithm of each lane: the values log10 gives each.
inline DoublePair log10(DoublePair x) noexcept
{
    using namespace FastMathDetail;
    DoublePair y = log10OfNormal<DoublePair, BitsPair>(x);
    for (int lane = 0; lane < 2; ++lane)
        if (!isPositiveNormal(x[lane]))
            y[lane] = std::log10(x[lane]);
    return y;
}

// log10 on each lane of a quad or an octet, into y: the values log10 gives each. In place, as
// these never pass by value (see OnePoleLanes), and only in code inlined where the wide (quad) or
// widest (octet) registers are built for.
template <typename Lanes>
requires std::same_as<Lanes, DoubleQuad> || std::same_as<Lanes, DoubleOctet>
[[gnu::always_inline]] inline void log10InPlace(const Lanes& x, Lanes& y) noexcept
{
    using namespace FastMathDetail;
    using Bits = std::conditional_t<std::same_as<Lanes, DoubleQuad>, BitsQuad, BitsOctet>;
    log10OfNormalInto<Lanes, Bits>(x, y);
    // Rare, so an octet's lanes are asked at once first.
    if constexpr (std::same_as<Lanes, DoubleOctet>)
        if (allPositiveNormal(x))
            return;
    for (std::size_t lane = 0; lane < sizeof(Lanes) / sizeof(double); ++lane)
        if (!isPositiveNormal(x[lane]))
            y[lane] = std::log10(x[lane]);
}

// std::round without the library call: halves go away from zero. Beyond 2^52 every double is
// whole already.
inline double roundHalfAway(double x) noexcept
{
    const double a = std::abs(x);
    if (!(a < 4503599627370496.0))
        return x;
    const auto whole = static_cast<double>(static_cast<std::int64_t>(a));
    return std::copysign(a - whole >= 0.5 ? whole + 1.0 : whole, x);
}

// std::abs on each lane of a pair.
inline DoublePair abs(DoublePair x) noexcept
{
    return std::bit_cast<DoublePair>(std::bit_cast<FastMathDetail::BitsPair>(x) & 0x7fffffffffffffffULL);
}

// roundHalfAway on each lane of a pair.
inline DoublePair roundHalfAway(DoublePair x) noexcept
{
    using namespace FastMathDetail;
    const auto sign = std::bit_cast<BitsPair>(x) & 0x8000000000000000ULL;
    const auto a = std::bit_cast<DoublePair>(std::bit_cast<BitsPair>(x) ^ sign);
    constexpr double k_wholeStep = 4503599627370496.0;
    const auto small = a < k_wholeStep;
    // Below 2^52, adding 2^52 rounds to the nearest whole number and taking it off again is exact;
    // one less where that lies above gives the whole part the conversion to an integer gives, in
    // lane-wide steps where the conversion takes one lane at a time. Lanes that are whole already
    // stay out.
    const DoublePair kept = small ? a : DoublePair{0.0, 0.0};
    const DoublePair step{k_wholeStep, k_wholeStep};
    const DoublePair nearest = (kept + step) - step;
    const DoublePair whole = nearest > kept ? nearest - 1.0 : nearest;
    const DoublePair rounded = a - whole >= 0.5 ? whole + 1.0 : whole;
    return small ? std::bit_cast<DoublePair>(std::bit_cast<BitsPair>(rounded) | sign) : x;
}

// roundHalfAway on each lane of a quad, in place, as a quad never passes by value.
[[gnu::always_inline]] inline void roundHalfAwayInPlace(DoubleQuad& x) noexcept
{
    using namespace FastMathDetail;
    constexpr double k_wholeStep = 4503599627370496.0;
    const auto sign = __builtin_bit_cast(BitsQuad, x) & 0x8000000000000000ULL;
    const auto a = __builtin_bit_cast(DoubleQuad, __builtin_bit_cast(BitsQuad, x) ^ sign);
    const auto small = a < k_wholeStep;
    const DoubleQuad kept = small ? a : DoubleQuad{};
    const DoubleQuad step = DoubleQuad{} + k_wholeStep;
    const DoubleQuad nearest = (kept + step) - step;
    const DoubleQuad whole = nearest > kept ? nearest - 1.0 : nearest;
    const DoubleQuad rounded = a - whole >= 0.5 ? whole + 1.0 : whole;
    x = small ? __builtin_bit_cast(DoubleQuad, __builtin_bit_cast(BitsQuad, rounded) | sign) : x;
}

// The hyperbolic tangent of a float, evaluated in double. expOf(y) gives e^y as expBounded does;
// a block that has taken the exponentials ahead hands them over. Forced inline: the distortion
// stages take it per sample inside loops that a call would make spill.
template <typename Exp>
[[gnu::always_inline]] inline float tanhFloat(float x, Exp&& expOf) noexcept
{
    if (std::isnan(x))
        return x;
    const double a = std::abs(static_cast<double>(x));
    double t = 1.0;
    if (a < 0.25)
    {
        // Its series to a^17: the next term is below 1e-13 of the sum.
        const double z = a * a;
        double p = 6404582.0 / 10854718875.0;
        p = p * z - 929569.0 / 638512875.0;
        p = p * z + 21844.0 / 6081075.0;
        p = p * z - 1382.0 / 155925.0;
        p = p * z + 62.0 / 2835.0;
        p = p * z - 17.0 / 315.0;
        p = p * z + 2.0 / 15.0;
        p = p * z - 1.0 / 3.0;
        t = a + a * z * p;
    }
    else if (a < k_tanhExpLimit)
    {
        t = 1.0 - 2.0 / (expOf(2.0 * a) + 1.0);
    }
    return std::copysign(static_cast<float>(t), x);
}

[[gnu::always_inline]] inline float tanhFloat(float x) noexcept
{
    return tanhFloat(x, [](double y) { return FastMathDetail::expBounded(y); });
}
} // namespace Tolvane::Algos
