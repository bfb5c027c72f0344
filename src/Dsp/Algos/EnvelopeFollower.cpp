// SPDX-License-Identifier: GPL-3.0-or-later
#include "Dsp/Algos/EnvelopeFollower.h"

#include <cstring>

// Fits the followers' coefficients to the sample rate and turns stereo samples into dB levels,
// four frames per step. The level pass is static and touches no follower, so the levels can be
// stepped through the detectors afterwards.
void EnvelopeFollower::prepare(double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    recomputeCoefficients();
}

TransientDetector::TransientDetector(double rangeDb) : m_rangeDb(rangeDb)
{
    // Only the attacks differ: a rise lifts fast well before slow, and that gap becomes the
    // transient amount. With equal releases the gap shrinks while both fall.
    slow.setAttack(50.0);
    slow.setRelease(50.0);
    fast.setAttack(0.1);
    fast.setRelease(50.0);
}

void TransientDetector::prepare(double sampleRate) noexcept
{
    slow.prepare(sampleRate);
    fast.prepare(sampleRate);
}

VELMO_WIDEST_TARGET void TransientDetector::levelsOfFramesWidest(const float* left, const float* right,
                                                                 Tolvane::Algos::DoublePair* levels,
                                                                 int numFrames) noexcept
{
    using Tolvane::Algos::DoubleOctet;
    using FloatQuad = float __attribute__((vector_size(16)));
    using FloatOctet = float __attribute__((vector_size(32)));
    int i = 0;
    for (; i + 3 < numFrames; i += 4)
    {
        FloatQuad leftFour;
        FloatQuad rightFour;
        // Copying bytes lets the run start at any float, with no vector alignment needed.
        std::memcpy(&leftFour, left + i, sizeof leftFour);
        std::memcpy(&rightFour, right + i, sizeof rightFour);
        // Both sides of each frame side by side, as the levels lie.
        const FloatOctet frames = __builtin_shufflevector(leftFour, rightFour, 0, 4, 1, 5, 2, 6, 3, 7);
        DoubleOctet x = __builtin_convertvector(frames, DoubleOctet);
        levelsInLanes<DoubleOctet, Tolvane::Algos::FastMathDetail::BitsOctet>(x);
        std::memcpy(levels + i, &x, sizeof x);
    }
    // Takes the up to three frames left: of 7, frames 4 and 5 go as a quad and 6 alone.
    levelsOfFrames<true>(left + i, right + i, levels + i, numFrames - i);
}
