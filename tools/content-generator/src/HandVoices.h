// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Synthesis.h"

namespace Velmo::Content::Hand
{
// A hand drum's head: its modes, how far and how fast the pitch falls after the strike, and the
// hand's own sound on the skin.
struct HeadSpec
{
    double pitchHz;
    double decaySeconds;
    std::vector<std::pair<double, double>> overtones; // ratio to the pitch, level
    double bend = 0.0;                                // pitch starts (1 + bend) times higher
    double bendSeconds = 0.02;
    double slap = 0.0; // level of the bright skin crack
    double slapHz = 1500.0;
    double thump = 0.0; // level of the low palm thud
};

// Hand and struck percussion, mono. Velocity 0..1 changes tone as well as level.
Mono handDrum(double rate, Random& random, const HeadSpec& head, double velocity = 1.0);
// A drum whose pitch rises while it rings, as a pressed bass head does.
Mono bendingDrum(double rate, Random& random, double startHz, double endHz, double riseSeconds, double decaySeconds,
                 double velocity = 1.0);
Mono cajon(double rate, Random& random, bool slap, double velocity = 1.0);
Mono woodStrike(double rate, Random& random, double pitchHz, double decaySeconds, double velocity = 1.0);
Mono metalBell(double rate, Random& random, double lowHz, double highHz, double ringSeconds, double velocity = 1.0);
Mono agogo(double rate, Random& random, double pitchHz, double velocity = 1.0);
Mono timbale(double rate, Random& random, double pitchHz, bool rimshot, double velocity = 1.0);
Mono shellHit(double rate, Random& random, double velocity = 1.0);
Mono snap(double rate, Random& random, double velocity = 1.0);
Mono clapGroup(double rate, Random& random, int hands, double velocity = 1.0);

// Shakers and scrapers.
// Beads against a shell: clicks whose density swells and dies with the shake.
Mono beads(double rate, Random& random, double lengthSeconds, double bandHz, double density, double velocity = 1.0);
Mono guiro(double rate, Random& random, double lengthSeconds, double velocity = 1.0);
Mono tambourine(double rate, Random& random, double lengthSeconds, bool struck, double velocity = 1.0);
Mono rainstick(double rate, Random& random, double lengthSeconds);

// Tuned: the strongest partial is the note itself.
Mono glockenspiel(double rate, Random& random, double frequency, double velocity = 1.0);
Mono triangle(double rate, Random& random, double frequency, double ringSeconds, double velocity = 1.0);
Mono tongueDrum(double rate, Random& random, double frequency, double velocity = 1.0);
} // namespace Velmo::Content::Hand
