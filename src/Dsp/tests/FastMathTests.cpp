// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/FastMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>

namespace
{
// Distance in units in the last place of the reference.
double ulps(double value, double reference)
{
    // The unit is the gap to the next double above, 2^-52 for a reference of 1.0. The reference
    // must be finite, as infinity minus itself is NaN.
    const double step =
        std::nextafter(std::abs(reference), std::numeric_limits<double>::infinity()) - std::abs(reference);
    return std::abs(value - reference) / step;
}
} // namespace

// Even rounds draw magnitudes from about 1e-304 to 1e304. Odd rounds crowd around 1, where the
// logarithm nears zero and a tiny absolute error already counts for many units. The fixed seed
// gives the same draws in each run.
TEST(FastMath, LogarithmsStayWithinAFewUnitsOfTheLibrarys)
{
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> exponent(-700.0, 700.0);
    std::uniform_real_distribution<double> nearOne(0.5, 2.0);
    double worstLog = 0.0;
    double worstLog10 = 0.0;
    for (int i = 0; i < 200000; ++i)
    {
        const double x = i % 2 == 0 ? std::exp(exponent(random)) : nearOne(random);
        // The logarithm of 1 is 0, and a unit beside zero is the smallest denormal, so any error
        // would look huge. The edge test below checks 1.0 exactly instead.
        if (x == 1.0)
            continue;
        worstLog = std::max(worstLog, ulps(Tolvane::Algos::naturalLog(x), std::log(x)));
        worstLog10 = std::max(worstLog10, ulps(Tolvane::Algos::log10(x), std::log10(x)));
    }
    EXPECT_LE(worstLog, 2.0);
    EXPECT_LE(worstLog10, 4.0);
}

TEST(FastMath, LogarithmsHandTheEdgesToTheLibrary)
{
    struct Case
    {
        double x;
        double log10;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // These are compared with ==, which accepts equal infinities, where ulps would give NaN. The
    // denormal's logarithm is finite, about -323.3.
    for (const auto& c : {Case{1.0, 0.0}, Case{0.0, -inf}, Case{inf, inf},
                          Case{std::numeric_limits<double>::denorm_min(), std::log10(4.9406564584124654e-324)}})
    {
        EXPECT_EQ(Tolvane::Algos::log10(c.x), c.log10) << c.x;
        EXPECT_EQ(Tolvane::Algos::naturalLog(c.x), std::log(c.x)) << c.x;
    }
    // NaN is unequal even to itself, so EXPECT_EQ could not confirm it.
    EXPECT_TRUE(std::isnan(Tolvane::Algos::log10(-1.0)));
    EXPECT_TRUE(std::isnan(Tolvane::Algos::log10(std::numeric_limits<double>::quiet_NaN())));
}

// The exponential's rounding must be the library's in every rounding mode, zeros' signs included.
TEST(FastMath, BoundedNearbyIntIsTheLibrarys)
{
    // Comparing bits tells -0.0 from 0.0, which == treats as equal.
    const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    std::mt19937_64 random(8);
    std::uniform_real_distribution<double> wide(-1100.0, 1100.0);
    std::uniform_real_distribution<double> fine(-3.0, 3.0);
    // The destructor puts the rounding mode back even when an ASSERT below returns early;
    // otherwise later tests in the process would run in the last mode set.
    struct RoundingRestored
    {
        int mode = std::fegetround();
        ~RoundingRestored() { std::fesetround(mode); }
    } restored;
    for (const int mode : {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO})
    {
        std::fesetround(mode);
        // Halves separate the modes: 2.5 becomes 3 upward but 2 in the three others, and -2.5
        // becomes -3 only downward. The value just under 0.5 catches rounding by adding 0.5, which
        // gives 1 to nearest. The largest pair is 2^51 - 0.5 and its negative.
        for (const double x : {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.3, 0.3, 1099.5,
                               -1099.5, 2251799813685247.5, -2251799813685247.5})
            EXPECT_EQ(bits(Tolvane::Algos::FastMathDetail::nearbyintBounded(x)), bits(std::nearbyint(x)))
                << x << " in mode " << mode;
        for (int i = 0; i < 50000; ++i)
        {
            const double x = i % 2 == 0 ? wide(random) : fine(random);
            ASSERT_EQ(bits(Tolvane::Algos::FastMathDetail::nearbyintBounded(x)), bits(std::nearbyint(x)))
                << x << " in mode " << mode;
        }
    }
}

// The match must be exact, not merely close. Past about 9 in size the result already rounds to 1
// or -1 as a float, so the wide draws run well into saturation, while the narrow ones stay near
// zero, where the result is close to x itself.
TEST(FastMath, FloatTangentIsTheDoubleTangentRounded)
{
    std::mt19937 random(4);
    std::uniform_real_distribution<float> wide(-12.0f, 12.0f);
    std::uniform_real_distribution<float> narrow(-0.3f, 0.3f);
    for (int i = 0; i < 200000; ++i)
    {
        const float x = i % 2 == 0 ? wide(random) : narrow(random);
        ASSERT_EQ(Tolvane::Algos::tanhFloat(x), static_cast<float>(std::tanh(static_cast<double>(x)))) << x;
    }
    const float inf = std::numeric_limits<float>::infinity();
    for (const float x : {0.0f, -0.0f, 1.0e-30f, -1.0e-30f, 0.25f, -0.25f, 10.0f, -10.0f, 1.0e30f, inf, -inf})
    {
        EXPECT_EQ(Tolvane::Algos::tanhFloat(x), std::tanh(x)) << x;
        // The comparison above takes -0.0 and 0.0 as equal, so the sign is checked apart.
        EXPECT_EQ(std::signbit(Tolvane::Algos::tanhFloat(x)), std::signbit(x)) << x;
    }
    EXPECT_TRUE(std::isnan(Tolvane::Algos::tanhFloat(std::numeric_limits<float>::quiet_NaN())));
}

// The pair form must give each lane the bits of the scalar form, whatever stands in the other lane.
TEST(FastMath, RoundingIsTheLibrarysHalvesAwayFromZero)
{
    using Tolvane::Algos::DoublePair;
    const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    // Both lanes are checked, so each value serves once as the subject and once as the neighbour.
    const auto expectPairGivesScalar = [&](double x, double other)
    {
        const DoublePair rounded = Tolvane::Algos::roundHalfAway(DoublePair{x, other});
        EXPECT_EQ(bits(rounded[0]), bits(Tolvane::Algos::roundHalfAway(x))) << x << " beside " << other;
        EXPECT_EQ(bits(rounded[1]), bits(Tolvane::Algos::roundHalfAway(other))) << other << " beside " << x;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 0.49999999999999994 must give 0, though adding 0.5 and flooring gives 1. 4503599627370495.5
    // is 2^52 - 0.5, the largest double with a fraction; from 2^52 on, each double is whole and
    // must come back unchanged.
    const double cases[] = {0.0, -0.0, 0.49999999999999994, -0.49999999999999994, 0.5, -0.5, 1.5, -2.5,
                            2.5000000000000004, 4503599627370495.5, -4503599627370495.5, 4503599627370497.0,
                            // Just under a whole number or a half, where a sum with 2^52 rounds up.
                            0.9999999999999999, -2.9999999999999996, 2.4999999999999996, 2251799813685247.5,
                            4503599627370494.75, 4.9e-324, 1.0e300, -1.0e-300, inf, -inf};
    // The quad form, each lane beside the three others of a row of cases.
    const auto expectQuadGivesScalar = [&](double a, double b, double c, double d)
    {
        Tolvane::Algos::DoubleQuad quad{a, b, c, d};
        Tolvane::Algos::roundHalfAwayInPlace(quad);
        // The rounding overwrites the quad, so the expected values are taken from a copy of the
        // arguments.
        const double lanes[] = {a, b, c, d};
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(bits(quad[lane]), bits(Tolvane::Algos::roundHalfAway(lanes[lane])))
                << lanes[lane] << " in lane " << lane;
    };
    const std::size_t numCases = std::size(cases);
    for (std::size_t k = 0; k < numCases; ++k)
    {
        const double x = cases[k];
        EXPECT_EQ(Tolvane::Algos::roundHalfAway(x), std::round(x)) << x;
        EXPECT_EQ(std::signbit(Tolvane::Algos::roundHalfAway(x)), std::signbit(std::round(x))) << x;
        for (const double other : cases)
            expectPairGivesScalar(x, other);
        // NaN is kept out of the table because the comparison with std::round above would fail on
        // it. Here it is the neighbour, and its own lane must carry the scalar form's NaN bits.
        expectPairGivesScalar(x, nan);
        // The modulo wraps the row at the table's end, so each case stands in lane 0 once with a
        // NaN in lane 2.
        expectQuadGivesScalar(x, cases[(k + 1) % numCases], nan, cases[(k + 5) % numCases]);
    }
    EXPECT_TRUE(std::isnan(Tolvane::Algos::roundHalfAway(nan)));
    EXPECT_TRUE(std::isnan(Tolvane::Algos::roundHalfAway(DoublePair{nan, 1.0})[0]));
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> wide(-70000.0, 70000.0);
    for (int i = 0; i < 200000; ++i)
    {
        const double x = wide(random);
        const double other = wide(random);
        ASSERT_EQ(Tolvane::Algos::roundHalfAway(x), std::round(x)) << x;
        // The random values are held against std::round directly, not just against the scalar
        // form, so an error common to both forms would show.
        const DoublePair rounded = Tolvane::Algos::roundHalfAway(DoublePair{x, other});
        ASSERT_EQ(bits(rounded[0]), bits(std::round(x))) << x;
        ASSERT_EQ(bits(rounded[1]), bits(std::round(other))) << other;
        Tolvane::Algos::DoubleQuad quad{other, x, -x, other * 0.5};
        Tolvane::Algos::roundHalfAwayInPlace(quad);
        ASSERT_EQ(bits(quad[1]), bits(std::round(x))) << x;
        ASSERT_EQ(bits(quad[2]), bits(std::round(-x))) << -x;
        ASSERT_EQ(bits(quad[3]), bits(std::round(other * 0.5))) << other * 0.5;
    }
}

// The two forms must agree exactly; how close the scalar one is to the library is the first test's
// business. Exponents within 700 keep the inputs positive, finite and clear of the denormals.
TEST(FastMath, PairLogarithmGivesEachLaneTheScalarValue)
{
    std::mt19937_64 random(6);
    std::uniform_real_distribution<double> exponent(-700.0, 700.0);
    for (int i = 0; i < 100000; ++i)
    {
        const Tolvane::Algos::DoublePair x{std::exp(exponent(random)), std::exp(exponent(random))};
        const auto y = Tolvane::Algos::log10(x);
        ASSERT_EQ(y[0], Tolvane::Algos::log10(x[0])) << x[0];
        ASSERT_EQ(y[1], Tolvane::Algos::log10(x[1])) << x[1];
    }
    const double inf = std::numeric_limits<double>::infinity();
    // Both lanes hold an edge at once, and each must get its own result, minus infinity beside
    // plus infinity.
    const auto edges = Tolvane::Algos::log10(Tolvane::Algos::DoublePair{0.0, inf});
    EXPECT_EQ(edges[0], -inf);
    EXPECT_EQ(edges[1], inf);
}
