// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Synthesis.h"

namespace Velmo::Content::Tuned
{
double noteFrequency(int midiNote);

// Pitched voices, mono. Sustaining voices take the note's length; struck ones ring out.
Mono marimba(double rate, Random& random, double frequency, double velocity = 1.0);
Mono vibraphone(double rate, Random& random, double frequency, double velocity = 1.0);
Mono bell(double rate, Random& random, double frequency, double velocity = 1.0);
Mono kalimba(double rate, Random& random, double frequency, double velocity = 1.0);
Mono pluck(double rate, Random& random, double frequency, double brightness, double decaySeconds,
           double velocity = 1.0);
Mono subBass(double rate, Random& random, double frequency, double lengthSeconds, double velocity = 1.0);
Mono fmBass(double rate, Random& random, double frequency, double lengthSeconds, double velocity = 1.0);
Mono steelDrum(double rate, Random& random, double frequency, double velocity = 1.0);
Mono glassBottle(double rate, Random& random, double frequency, double velocity = 1.0);
Mono wineGlass(double rate, Random& random, double frequency, double lengthSeconds);
Mono pipe(double rate, Random& random, double frequency, double velocity = 1.0);
Mono electricPiano(double rate, Random& random, double frequency, double lengthSeconds, double velocity = 1.0);
// A detuned-saw stab through a closing low-pass; one voice per note, spread across the stereo field by the caller.
Mono sawStab(double rate, Random& random, double frequency, double lengthSeconds, double velocity = 1.0);
} // namespace Velmo::Content::Tuned
