// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Synthesis.h"

#include <string>
#include <vector>

namespace Velmo::Content
{
enum class Loudspeaker
{
    TransistorRadio,
    ComboCloseMic,
    ComboRibbonMic,
    Bookshelf,
};

struct ImpulseResponseRecipe
{
    std::string name;
    int speakerType;
    int engine; // 0 first, 1 second
    double rate;
    int channels;
    int frames;
    Loudspeaker loudspeaker;
    double roomSeconds; // reverberation time of the room the microphones hear; 0 for none
    double roomLevel;
    // Where the response falls silent, 0 for its whole length. Responses an engine may hold in
    // turn must differ in trimmed length, which is how the speaker tells them apart.
    double soundingSeconds = 0.0;
};

// Two responses per speaker type, in type order and first before second.
const std::vector<ImpulseResponseRecipe>& impulseResponseRecipes();

constexpr int k_impulseResponseBits = 24;

Buffer renderImpulseResponse(const ImpulseResponseRecipe& recipe);
} // namespace Velmo::Content
