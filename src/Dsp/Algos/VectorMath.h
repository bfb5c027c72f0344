// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

// exp, log, log10 and the cube root of doubles through the C library's vector forms (libmvec), four values a
// call on processors with AVX2 and two otherwise, to within a few units in the last place. The
// one-value forms run the very same code on a single value, so a value gets the same result
// whichever form computes it: a block and its samples one by one stay identical.
namespace VectorMath
{
void exp(const double* in, double* out, std::size_t count) noexcept;
void log(const double* in, double* out, std::size_t count) noexcept;
void log10(const double* in, double* out, std::size_t count) noexcept;
void cbrt(const double* in, double* out, std::size_t count) noexcept;

double exp(double x) noexcept;
double log(double x) noexcept;
double log10(double x) noexcept;
double cbrt(double x) noexcept;
} // namespace VectorMath
