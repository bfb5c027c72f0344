// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Synthesis.h"

#include <string>
#include <vector>

namespace Velmo::Content
{
// What a recipe draws on: a texture canvas that runs past the loop (a pre-roll for the filters
// to settle and a tail that is crossfaded into the head) and a periodic canvas exactly one loop
// long, for content that must repeat in phase (mains hum, a machine's cycle, a record's turn).
struct LoopCanvas
{
    double rate;
    int loopFrames;
    int prerollFrames;
    int crossfadeFrames;
    Buffer texture;
    Buffer periodic;
    Random random;

    int textureFrames() const { return texture.getNumSamples(); }
    double textureSeconds() const { return textureFrames() / rate; }
    double loopSeconds() const { return loopFrames / rate; }
    // A frequency near the wanted one with a whole number of cycles in the loop.
    double loopFrequency(double wanted) const;
};

struct NoiseLoopRecipe
{
    std::string name;
    double seconds;
    double rmsDb;
    void (*render)(LoopCanvas&);
};

// The fifteen noise loops in the order of the noise source choice.
const std::vector<NoiseLoopRecipe>& noiseLoopRecipes();

constexpr double k_noiseLoopRate = 44100.0;

// Stereo, at the noise loops' rate, exactly round(seconds * rate) frames, seamless at the wrap.
Buffer renderNoiseLoop(const NoiseLoopRecipe& recipe);
} // namespace Velmo::Content
