// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/Biquad.h"

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <limits>

// A stereo second-order filter with one coefficient set for both sides: the DC blockers, tone
// filters and band limits inside the effects.
struct StereoBiquad : BiquadSettings
{
    std::array<BiquadHistory, 2> history{};
    BiquadCoefficients coefficients{};

    void init() noexcept;
    // Redesigns from the settings; the history stays, so a moving cut-off does not reset.
    void update();
    // The owners' prepare: the host rate, a cleared history, a fresh design.
    void prepare(double newSampleRate);
    void clearHistory() noexcept;
    // Inline: the effects run several per sample pair.
    void processStereo(double& left, double& right) noexcept
    {
        left = history[0].process(coefficients, left);
        right = history[1].process(coefficients, right);
    }
};

// Runs filters one after another over every frame of a block, the two sides in the two lanes of one
// register: each side gets exactly what processStereo gives frame by frame, in half the instructions.
// right may be null for a mono block, a pair whose right side is the left one.
template <std::size_t N>
void processStereoBlock(const std::array<StereoBiquad*, N>& filters, float* left, float* right, int numSamples) noexcept
{
    struct Coefficients
    {
        __m128d b0, b1, b2, a1, a2;
    };
    struct History
    {
        __m128d x1, x2, y1, y2;
    };
    std::array<Coefficients, N> c;
    std::array<History, N> h;
    for (std::size_t f = 0; f < N; ++f)
    {
        const auto& k = filters[f]->coefficients;
        c[f] = {_mm_set1_pd(k.b0), _mm_set1_pd(k.b1), _mm_set1_pd(k.b2), _mm_set1_pd(k.a1), _mm_set1_pd(k.a2)};
        const auto& l = filters[f]->history[0];
        const auto& r = filters[f]->history[1];
        h[f] = {_mm_set_pd(r.x1, l.x1), _mm_set_pd(r.x2, l.x2), _mm_set_pd(r.y1, l.y1), _mm_set_pd(r.y2, l.y2)};
    }
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d smallest = _mm_set1_pd(std::numeric_limits<double>::min());
    for (int n = 0; n < numSamples; ++n)
    {
        const auto l = static_cast<double>(left[n]);
        __m128d v = _mm_set_pd(right != nullptr ? static_cast<double>(right[n]) : l, l);
        for (std::size_t f = 0; f < N; ++f)
        {
            // The scalar step's order of operations, lane by lane.
            __m128d y = _mm_mul_pd(c[f].b0, v);
            y = _mm_add_pd(y, _mm_mul_pd(c[f].b1, h[f].x1));
            y = _mm_add_pd(y, _mm_mul_pd(c[f].b2, h[f].x2));
            y = _mm_sub_pd(y, _mm_mul_pd(c[f].a1, h[f].y1));
            y = _mm_sub_pd(y, _mm_mul_pd(c[f].a2, h[f].y2));
            // flushDenormal on both lanes; a branch, as it is rarely taken, keeps the mask out of the
            // feedback's chain.
            const __m128d tiny = _mm_cmplt_pd(_mm_andnot_pd(sign, y), smallest);
            if (_mm_movemask_pd(tiny) != 0)
                y = _mm_andnot_pd(tiny, y);
            h[f].x2 = h[f].x1;
            h[f].x1 = v;
            h[f].y2 = h[f].y1;
            h[f].y1 = y;
            v = y;
        }
        left[n] = static_cast<float>(_mm_cvtsd_f64(v));
        if (right != nullptr)
            right[n] = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(v, v)));
    }
    for (std::size_t f = 0; f < N; ++f)
    {
        auto& l = filters[f]->history[0];
        auto& r = filters[f]->history[1];
        const auto store = [](__m128d lanes, double& first, double& second)
        {
            first = _mm_cvtsd_f64(lanes);
            second = _mm_cvtsd_f64(_mm_unpackhi_pd(lanes, lanes));
        };
        store(h[f].x1, l.x1, r.x1);
        store(h[f].x2, l.x2, r.x2);
        store(h[f].y1, l.y1, r.y1);
        store(h[f].y2, l.y2, r.y2);
    }
}
