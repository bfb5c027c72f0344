// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
struct MathCase
{
    const char* name;
    // The array form and the single form share one name in VectorMath; the pointer types here pick
    // the overload.
    void (*overArray)(const double*, double*, std::size_t) noexcept;
    double (*single)(double) noexcept;
    double (*reference)(double);
    double low;
    double high;
};

// Spread over the range on a logarithmic scale where it is positive, so that tiny and huge
// arguments are both met.
std::vector<double> argumentsFor(const MathCase& c, std::size_t count)
{
    std::vector<double> values(count);
    for (std::size_t k = 0; k < count; ++k)
    {
        // Needs a count of at least 2, as a count of 1 would divide 0 by 0.
        const double t = static_cast<double>(k) / static_cast<double>(count - 1);
        // Halfway, at t = 0.5, the range 1e-12 to 1e12 gives about 1, while -8 to 8 goes linearly
        // to 0.
        values[k] = c.low > 0.0 ? c.low * std::pow(c.high / c.low, t) : c.low + (c.high - c.low) * t;
    }
    return values;
}
} // namespace

class VectorMathForms : public testing::TestWithParam<MathCase>
{
};

TEST_P(VectorMathForms, MatchTheScalarLibraryAndEachOther)
{
    const auto& c = GetParam();
    // An odd count leaves a part group at the end.
    const auto in = argumentsFor(c, 10007);
    std::vector<double> out(in.size());
    c.overArray(in.data(), out.data(), in.size());
    for (std::size_t k = 0; k < in.size(); ++k)
    {
        // The allowance is relative, about 8.9e-16 of the expected value, so it shrinks to nothing
        // where that is 0: the middle argument of cbrtSigned is exactly 0 and must give exactly 0.
        const double expected = c.reference(in[k]);
        ASSERT_EQ(out[k], c.single(in[k])) << c.name << "(" << in[k] << ")";
        // A few units in the last place.
        ASSERT_LE(std::abs(out[k] - expected), 4.0 * std::numeric_limits<double>::epsilon() * std::abs(expected))
            << c.name << "(" << in[k] << ")";
    }
}

TEST_P(VectorMathForms, ArraysOfEveryShortLengthGiveTheSameValues)
{
    const auto& c = GetParam();
    const auto in = argumentsFor(c, 9);
    for (std::size_t count = 1; count <= in.size(); ++count)
    {
        // None of the nine arguments gives -1 in any of the functions, so an element left
        // unwritten shows up.
        std::vector<double> out(count, -1.0);
        c.overArray(in.data(), out.data(), count);
        for (std::size_t k = 0; k < count; ++k)
            EXPECT_EQ(out[k], c.single(in[k])) << c.name << ", length " << count;
    }
}

// cbrt has a second row because the logarithmic spread covers positive arguments only. The names
// become test name suffixes, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Functions, VectorMathForms,
    testing::Values(
        MathCase{"exp", VectorMath::exp, VectorMath::exp, [](double x) { return std::exp(x); }, -30.0, 30.0},
        MathCase{"log", VectorMath::log, VectorMath::log, [](double x) { return std::log(x); }, 1e-12, 1e12},
        MathCase{"log10", VectorMath::log10, VectorMath::log10, [](double x) { return std::log10(x); }, 1e-12, 1e12},
        MathCase{"cbrt", VectorMath::cbrt, VectorMath::cbrt, [](double x) { return std::cbrt(x); }, 1e-30, 1e30},
        MathCase{"cbrtSigned", VectorMath::cbrt, VectorMath::cbrt, [](double x) { return std::cbrt(x); }, -8.0, 8.0}),
    [](const testing::TestParamInfo<MathCase>& function) { return std::string(function.param.name); });

TEST(VectorMath, InPlaceArraysGiveTheSameValues)
{
    std::vector<double> values{-2.0, -0.5, 0.0, 0.25, 1.0, 3.5, 7.0};
    // Copied first, as the call overwrites its own input.
    const auto in = values;
    VectorMath::exp(values.data(), values.data(), values.size());
    for (std::size_t k = 0; k < in.size(); ++k)
        EXPECT_EQ(values[k], VectorMath::exp(in[k]));
}
