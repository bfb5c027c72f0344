// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Synthesis.h"

namespace Velmo::Content::Drums
{
// One-shot drum and percussion voices, mono, at the given rate. Velocity 0..1 changes tone as
// well as level: a harder hit is brighter and has more attack.
Mono kick(double rate, Random& random, double startHz, double endHz, double pitchDecay, double ampDecay, double click,
          double drive, double velocity = 1.0);
Mono snare(double rate, Random& random, double toneHz, double wireDecay, double toneLevel, double velocity = 1.0);
Mono clap(double rate, Random& random, double tail, double velocity = 1.0);
Mono hat(double rate, Random& random, double decay, double velocity = 1.0);
Mono tom(double rate, Random& random, double pitchHz, double decay, double velocity = 1.0);
Mono rim(double rate, Random& random, double velocity = 1.0);
Mono cowbell(double rate, Random& random, double velocity = 1.0);
Mono shaker(double rate, Random& random, double velocity = 1.0);
Mono conga(double rate, Random& random, double pitchHz, bool slap, double velocity = 1.0);
} // namespace Velmo::Content::Drums
