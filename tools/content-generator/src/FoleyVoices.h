// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Synthesis.h"

namespace Velmo::Content::Foley
{
// A burst of noise through one band-pass.
Mono bandNoiseBurst(double rate, Random& random, double lengthSeconds, double decaySeconds, double centre, double q,
                    double attackSeconds = 0.0);

// One to three spikes a fraction of a millisecond apart, each a ringing band burst.
Mono crackle(double rate, Random& random, double lowHz, double highHz, double maxDecayMs);

// A struck piece of metal: the inharmonic modes of a bar or plate and the strike's click.
Mono metalStrike(double rate, Random& random, double fundamental, double decaySeconds, int partials);

// Household and mechanical one-shots, mono.
Mono potLid(double rate, Random& random);
Mono glassTap(double rate, Random& random);
Mono cutlery(double rate, Random& random);
Mono boxThump(double rate, Random& random);
Mono keys(double rate, Random& random);
Mono knock(double rate, Random& random);
Mono cuttingBoard(double rate, Random& random);
Mono bottlePop(double rate, Random& random);
Mono typewriter(double rate, Random& random);
Mono stapler(double rate, Random& random);
Mono shutter(double rate, Random& random);
Mono ratchet(double rate, Random& random);
Mono zip(double rate, Random& random);
Mono bagRustle(double rate, Random& random);
} // namespace Velmo::Content::Foley
