// SPDX-License-Identifier: GPL-3.0-or-later
#include "HandVoices.h"

#include <algorithm>

namespace Velmo::Content::Hand
{
namespace
{
// Renders struck, shaken and scraped percussion into mono buffers. A voice starts from decaying
// sine modes, a noise burst or its own sample loop, then layers further parts on top with mixInto,
// which lengthens the buffer when a part runs past its end. The closing fade comes last because it
// has to act on the finished mix. The caller passes in the random generator and each draw advances
// it, so adding, removing or reordering draws changes what follows, both in the voice and for
// later users of that generator.
size_t frames(double rate, double seconds)
{
    // Gives at least one sample, so buffers sized here are not empty; a zero offset passed through
    // it becomes one sample, not none.
    return static_cast<size_t>(std::max(1.0, rate * seconds));
}

void mixInto(Mono& target, const Mono& source, double gain, size_t offset = 0)
{
    // The gap up to the offset is filled with silence, so target may start empty: a 100-sample
    // source at offset 50 makes it 150 long. A longer target keeps its length.
    if (target.size() < source.size() + offset)
        target.resize(source.size() + offset, 0.0f);
    const auto g = static_cast<float>(gain);
    for (size_t i = 0; i < source.size(); ++i)
        target[offset + i] += g * source[i];
}

// The contact of a hand, stick or bead, rung out over seven decay times.
Mono contact(double rate, Random& random, double decaySeconds, double lowHz, double highHz, double attack = 0.0)
{
    return bandBurst(rate, random, decaySeconds * 7.0, decaySeconds, lowHz, highHz, attack);
}

void saturate(Mono& voice, float drive)
{
    // Dividing by tanh(drive) keeps an input of 1.0 at 1.0: for a drive of 1.2, tanh is 0.834 and
    // norm about 1.2. Quiet samples rise by drive times norm, about 1.44, and peaks above 1.0
    // level off at norm. Drive must not be zero.
    const float norm = 1.0f / std::tanh(drive);
    for (auto& sample : voice)
        sample = std::tanh(sample * drive) * norm;
}

void finish(Mono& voice, double rate)
{
    // The fade is 20 ms but at most a quarter of the voice, so short hits keep their attack: at
    // 48000 Hz, 2000 samples fade over 500, not 960.
    fadeOut(voice, static_cast<int>(std::min(voice.size() / 4, frames(rate, 0.02))));
}

// Modes whose pitch falls from (1 + bend) times the rest pitch; the bend's own decay is a
// running product, so the cost per sample is one sine per mode.
Mono bentModes(double rate, double pitchHz, const std::vector<std::pair<double, double>>& modes, double decaySeconds,
               double bend, double bendSeconds)
{
    Mono out(frames(rate, decaySeconds * 7.0 + 0.03), 0.0f);
    // One sample's share of the decay, so after bendSeconds the bend is down to 1/e: a 100 Hz mode
    // with a bend of 0.05 starts at 105 Hz and has reached 101.8 Hz by then.
    const double bendStep = std::exp(-1.0 / (bendSeconds * rate));
    for (size_t m = 0; m < modes.size(); ++m)
    {
        const double ratio = modes[m].first;
        // Higher modes die sooner.
        const double modeDecay = decaySeconds / std::sqrt(ratio);
        const double envelopeStep = std::exp(-1.0 / (modeDecay * rate));
        double envelope = modes[m].second, bendNow = bend, phase = 0.0;
        const double base = k_twoPi * pitchHz * ratio / rate;
        // Tests the pitch at the strike, the highest a falling mode reaches. At 48000 Hz, modes
        // from 21600 Hz up are dropped, as content near half the rate risks aliasing.
        if (pitchHz * ratio * (1.0 + bend) >= rate * 0.45)
            continue;
        // A mode stops once it is 120 dB below full level, which saves the sines of a silent tail.
        for (size_t i = 0; i < out.size() && envelope > 1e-6; ++i)
        {
            phase += base * (1.0 + bendNow);
            out[i] += static_cast<float>(std::sin(phase) * envelope);
            bendNow *= bendStep;
            envelope *= envelopeStep;
        }
    }
    return out;
}
} // namespace

Mono handDrum(double rate, Random& random, const HeadSpec& head, double velocity)
{
    std::vector<std::pair<double, double>> modes = {{1.0, 1.0}};
    // Overtones reach their full level only at velocity 1 and drop to 60 percent at 0, while the
    // fundamental stays at 1.0, so soft strokes sound rounder.
    for (const auto& [ratio, level] : head.overtones)
        modes.emplace_back(ratio, level * (0.6 + 0.4 * velocity));
    auto out =
        bentModes(rate, head.pitchHz, modes, head.decaySeconds, head.bend * (0.7 + 0.3 * velocity), head.bendSeconds);
    // Every stroke has a little skin noise; a slap is mostly that.
    mixInto(out, contact(rate, random, 0.0015 + 0.004 * head.slap, head.slapHz, 9000.0),
            (0.25 + 1.1 * head.slap) * velocity);
    if (head.thump > 0.0)
        mixInto(out, contact(rate, random, 0.012, 40.0, 400.0, 0.001), head.thump * velocity * 2.0);
    saturate(out, 1.2f);
    finish(out, rate);
    return out;
}

Mono bendingDrum(double rate, Random& random, double startHz, double endHz, double riseSeconds, double decaySeconds,
                 double velocity)
{
    Mono out(frames(rate, decaySeconds * 6.0 + 0.05), 0.0f);
    const double envelopeStep = std::exp(-1.0 / (decaySeconds * rate));
    const double glideStep = std::exp(-1.0 / (riseSeconds * rate));
    double envelope = 1.0, glide = 1.0, phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        // Glide runs from 1 towards 0 and blends the two pitches: going from 80 to 120 Hz, the
        // drum is at about 105 Hz after riseSeconds. A startHz above endHz gives a falling pitch
        // instead.
        const double frequency = endHz + (startHz - endHz) * glide;
        phase += k_twoPi * frequency / rate;
        out[i] = static_cast<float>((std::sin(phase) + 0.25 * std::sin(2.0 * phase)) * envelope);
        envelope *= envelopeStep;
        glide *= glideStep;
    }
    mixInto(out, contact(rate, random, 0.002, 300.0, 4000.0), 0.3 * velocity);
    saturate(out, 1.3f);
    finish(out, rate);
    return out;
}

Mono cajon(double rate, Random& random, bool slap, double velocity)
{
    // A plywood box: a low boxy body, and the wires behind the face for the slap.
    auto out = renderModes(rate, {{slap ? 190.0 : 82.0, 1.0, slap ? 0.05 : 0.13}, {slap ? 410.0 : 170.0, 0.4, 0.04}},
                           slap ? 0.4 : 0.7);
    mixInto(out, contact(rate, random, 0.004, 60.0, slap ? 5000.0 : 900.0, 0.0008), slap ? 0.5 : 0.6 * velocity);
    if (slap)
    {
        auto wires = contact(rate, random, 0.07 + 0.05 * velocity, 1800.0, 8000.0, 0.001);
        mixInto(out, wires, 0.45 * velocity);
    }
    saturate(out, 1.4f);
    finish(out, rate);
    return out;
}

// The lower edge of the noise band follows the pitch, so the click moves with the note. Velocity
// scales the upper partials and the click but not the fundamental, leaving a soft strike nearly a
// pure tone.
Mono woodStrike(double rate, Random& random, double pitchHz, double decaySeconds, double velocity)
{
    auto out = renderModes(rate,
                           {{pitchHz, 1.0, decaySeconds},
                            {pitchHz * 2.57, 0.35 * velocity, decaySeconds * 0.45},
                            {pitchHz * 4.2, 0.12 * velocity, decaySeconds * 0.25}},
                           decaySeconds * 7.0 + 0.02);
    mixInto(out, contact(rate, random, 0.0007, pitchHz * 0.8, 12000.0), 0.5 * velocity);
    finish(out, rate);
    return out;
}

Mono metalBell(double rate, Random& random, double lowHz, double highHz, double ringSeconds, double velocity)
{
    // Two clipped oscillators through the bell's band: a hand-held bell's clank.
    Mono out(frames(rate, ringSeconds * 5.0 + 0.05), 0.0f);
    // Centred at twice the sum of the two pitches, 2600 Hz for 500 and 800, the band favours the
    // upper harmonics of the squares; body then lifts the region around 1.5 times lowHz.
    auto band = Biquad::bandPass(rate, (lowHz + highHz) * 2.0, 0.8);
    auto body = Biquad::peak(rate, lowHz * 1.5, 2.0, 6.0);
    double phaseLow = random.uniform(), phaseHigh = random.uniform();
    const double strike = std::exp(-1.0 / (0.012 * rate)), ring = std::exp(-1.0 / (ringSeconds * rate));
    // The two envelopes sum to 1.0 at the start: the 0.6 part decays over 12 ms as the clank, the
    // 0.4 part over ringSeconds as the tone.
    double strikeEnvelope = 0.6, ringEnvelope = 0.4;
    for (size_t i = 0; i < out.size(); ++i)
    {
        phaseLow = std::fmod(phaseLow + lowHz / rate, 1.0);
        phaseHigh = std::fmod(phaseHigh + highHz / rate, 1.0);
        const float square = (phaseLow < 0.5 ? 0.5f : -0.5f) + (phaseHigh < 0.5 ? 0.5f : -0.5f);
        const double attack = std::min(1.0, static_cast<double>(i) / (0.0007 * rate));
        out[i] = body.process(band.process(square)) * static_cast<float>(attack * (strikeEnvelope + ringEnvelope));
        strikeEnvelope *= strike;
        ringEnvelope *= ring;
    }
    mixInto(out, contact(rate, random, 0.001, 3000.0, 10000.0), 0.3 * velocity);
    finish(out, rate);
    return out;
}

Mono agogo(double rate, Random& random, double pitchHz, double velocity)
{
    auto out = renderModes(rate,
                           {{pitchHz, 1.0, 0.45},
                            {pitchHz * 2.71, 0.45 * velocity, 0.18},
                            {pitchHz * 5.13, 0.2 * velocity, 0.07},
                            {pitchHz * 8.4, 0.08, 0.03}},
                           1.6);
    mixInto(out, contact(rate, random, 0.0008, 2500.0, 12000.0), 0.4 * velocity);
    finish(out, rate);
    return out;
}

// The head is the same for both strokes; a rimshot raises the shell from 0.6 to 1.4, lengthens the
// stick noise and drives the mix harder. Velocity scales the stick noise alone.
Mono timbale(double rate, Random& random, double pitchHz, bool rimshot, double velocity)
{
    // A thin metal shell under a tight head: the head's note and the shell's ring.
    auto out = bentModes(rate, pitchHz, {{1.0, 1.0}, {1.59, 0.45}, {2.14, 0.3}}, 0.25, 0.05, 0.01);
    auto shell = renderModes(rate, {{pitchHz * 4.7, 0.35, 0.2}, {pitchHz * 7.3, 0.2, 0.12}}, 1.0);
    mixInto(out, shell, rimshot ? 1.4 : 0.6);
    mixInto(out, contact(rate, random, rimshot ? 0.004 : 0.0015, 1500.0, 11000.0), (rimshot ? 1.4 : 0.4) * velocity);
    saturate(out, rimshot ? 2.0f : 1.2f);
    finish(out, rate);
    return out;
}

Mono shellHit(double rate, Random& random, double velocity)
{
    // The stick on the timbale's side: a dry clack with a short metal ring.
    auto out = renderModes(rate, {{1830.0, 0.6, 0.03}, {3240.0, 0.4, 0.02}, {5150.0, 0.2, 0.012}}, 0.25);
    mixInto(out, contact(rate, random, 0.0012, 1200.0, 10000.0), 0.9 * velocity);
    saturate(out, 1.5f);
    finish(out, rate);
    return out;
}

Mono snap(double rate, Random& random, double velocity)
{
    // The finger hitting the palm: a band of noise with a tiny ringing cavity.
    auto out = contact(rate, random, 0.012 + 0.006 * velocity, 1400.0, 3800.0, 0.0003);
    auto cavity = renderModes(rate, {{2100.0, 0.25, 0.01}}, 0.06);
    mixInto(out, cavity, 1.0);
    mixInto(out, contact(rate, random, 0.0006, 3000.0, 12000.0), 0.6 * velocity);
    finish(out, rate);
    return out;
}

Mono clapGroup(double rate, Random& random, int hands, double velocity)
{
    Mono out;
    for (int h = 0; h < hands; ++h)
    {
        // Each player's clap: three quick reflections of a palm on a palm.
        Mono one;
        // The reflections start at about 0, 8 to 12 and 16 to 24 ms, so they keep their order; the
        // last has a 60 ms decay and forms the clap's tail.
        for (int r = 0; r < 3; ++r)
            mixInto(one, contact(rate, random, r == 2 ? 0.06 : 0.005, 700.0, 5000.0, 0.0004), r == 2 ? 0.9 : 0.7,
                    frames(rate, r * random.uniform(0.008, 0.012)));
        auto tone = Biquad::peak(rate, random.uniform(1000.0, 1600.0), 1.2, 5.0);
        tone.process(one);
        // The spread widens with the count: the fourth player enters 12 to 36 ms late and may come
        // before the third, who has 8 to 24.
        mixInto(out, one, random.uniform(0.6, 1.0) * velocity, frames(rate, h * random.uniform(0.004, 0.012)));
    }
    finish(out, rate);
    return out;
}

// Density is a chance per sample, so its effect grows with the rate: 0.05 at 48000 Hz is about
// 2400 clicks a second at the peak. lengthSeconds is a divisor and must be above zero.
Mono beads(double rate, Random& random, double lengthSeconds, double bandHz, double density, double velocity)
{
    Mono out(frames(rate, lengthSeconds), 0.0f);
    const double peakAt = 0.25;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate / lengthSeconds;
        // Swells to its peak a quarter of the way in, then dies.
        const double shape = t < peakAt ? t / peakAt : std::pow(1.0 - (t - peakAt) / (1.0 - peakAt), 2.0);
        if (random.chance(shape * density))
            out[i] += random.bipolar() * static_cast<float>(shape);
        out[i] += random.gaussianFloat() * static_cast<float>(shape) * 0.06f;
    }
    auto band = Biquad::bandPass(rate, bandHz * (0.9 + 0.2 * velocity), 1.1);
    auto high = Biquad::highPass(rate, bandHz * 0.5);
    band.process(out);
    high.process(out);
    finish(out, rate);
    return out;
}

Mono guiro(double rate, Random& random, double lengthSeconds, double velocity)
{
    // A stick over a row of ridges: one ringing tick per ridge, quicker as the stroke speeds up.
    Mono out(frames(rate, lengthSeconds + 0.05), 0.0f);
    auto tick = renderModes(rate, {{2400.0, 0.6, 0.004}, {4100.0, 0.4, 0.003}}, 0.02);
    double t = 0.0;
    while (t < lengthSeconds)
    {
        const double progress = t / lengthSeconds;
        Mono one = tick;
        mixInto(one, contact(rate, random, 0.0015, 1500.0, 8000.0), 0.4);
        const double level = velocity * (0.5 + 0.5 * std::sin(std::numbers::pi * progress)) * random.uniform(0.7, 1.0);
        mixInto(out, one, level, frames(rate, t));
        // Ridges pass at 55 a second at the start and nearly 100 at the end, so gaps shrink from
        // about 18 to 10 ms, each varied by up to 15 percent. The step stays positive, so the loop
        // ends.
        t += 1.0 / (55.0 + 45.0 * progress) * random.uniform(0.85, 1.15);
    }
    auto body = Biquad::bandPass(rate, 2600.0, 0.9);
    body.process(out);
    finish(out, rate);
    return out;
}

// When struck, lengthSeconds sets only the buffer's length. The extra 0.4 s leaves room for the
// 0.3 s ring of a jingle set off near the end of a shake.
Mono tambourine(double rate, Random& random, double lengthSeconds, bool struck, double velocity)
{
    // Pairs of jingles: inharmonic metal rings, each pair set off a little apart.
    Mono out(frames(rate, lengthSeconds + 0.4), 0.0f);
    const int jingles = struck ? 10 : 6;
    const double spacing = struck ? 0.004 : lengthSeconds / 14.0;
    const int strokes = struck ? 1 : 14;
    for (int s = 0; s < strokes; ++s)
        for (int j = 0; j < jingles; ++j)
        {
            const double base = random.uniform(4200.0, 6800.0);
            auto ring =
                renderModes(rate, {{base, 0.5, 0.06}, {base * 1.73, 0.35, 0.04}, {base * 2.41, 0.2, 0.025}}, 0.3);
            const double when = s * spacing + random.uniform(0.0, struck ? spacing * 3.0 : spacing);
            // The half step keeps the first and last strokes of a shake from vanishing: of 14, the
            // first has a swell of 0.11 and the seventh 0.99.
            const double swell = struck ? 1.0 : std::sin(std::numbers::pi * (s + 0.5) / strokes);
            mixInto(out, ring, random.uniform(0.3, 0.6) * velocity * swell, frames(rate, when));
        }
    if (struck)
    {
        auto head = bentModes(rate, 290.0, {{1.0, 1.0}, {1.6, 0.3}}, 0.05, 0.05, 0.01);
        mixInto(out, head, 0.7 * velocity);
    }
    auto high = Biquad::highPass(rate, 250.0);
    high.process(out);
    finish(out, rate);
    return out;
}

Mono rainstick(double rate, Random& random, double lengthSeconds)
{
    // Pebbles falling through pins: sparse clicks at first, a steady trickle, then the last few.
    Mono out(frames(rate, lengthSeconds), 0.0f);
    auto band = Biquad::bandPass(rate, 5200.0, 1.6);
    auto low = Biquad::bandPass(rate, 2300.0, 2.0);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate / lengthSeconds;
        // The exponent moves the peak forward: the sine tops out where t to the power 0.6 is 0.5,
        // at t of about 0.31, with 0.04 clicks per sample.
        const double density = 0.04 * std::sin(std::numbers::pi * std::pow(t, 0.6));
        if (random.chance(density))
            out[i] = random.bipolar();
    }
    // The copy is taken before band overwrites out, so both filters hear the raw clicks.
    Mono lowPart(out);
    band.process(out);
    low.process(lowPart);
    mixInto(out, lowPart, 0.5);
    fadeOut(out, static_cast<int>(frames(rate, lengthSeconds * 0.2)));
    return out;
}

Mono glockenspiel(double rate, Random& random, double frequency, double velocity)
{
    auto out = renderModes(
        rate, {{frequency, 1.0, 1.4}, {frequency * 2.76, 0.3 * velocity, 0.4}, {frequency * 5.4, 0.1, 0.12}}, 5.0);
    mixInto(out, contact(rate, random, 0.0006, 3000.0, 12000.0), 0.15 * velocity);
    // The last 30 percent fades, 1.5 s of the 5 s, because a ring this long may still sound where
    // the buffer ends.
    fadeOut(out, static_cast<int>(out.size() * 3 / 10));
    return out;
}

Mono triangle(double rate, Random& random, double frequency, double ringSeconds, double velocity)
{
    // A bent steel rod: the note and a spread of weaker, inharmonic partials above it.
    std::vector<Mode> modes = {{frequency, 1.0, ringSeconds}};
    // Levels fall with the ratio: at full velocity 0.22 for 2.43 and 0.13 for 7.36, so the note
    // stays strongest.
    for (const double ratio : {2.43, 3.17, 4.68, 5.91, 7.36})
        modes.push_back({frequency * ratio, 0.35 * velocity / std::sqrt(ratio), ringSeconds * 0.7});
    auto out = renderModes(rate, modes, ringSeconds * 5.0 + 0.05);
    mixInto(out, contact(rate, random, 0.0005, 4000.0, 14000.0), 0.1 * velocity);
    fadeOut(out, static_cast<int>(out.size() * 3 / 10));
    return out;
}

Mono tongueDrum(double rate, Random& random, double frequency, double velocity)
{
    auto out = renderModes(
        rate, {{frequency, 1.0, 1.2}, {frequency * 2.0, 0.3 * velocity, 0.5}, {frequency * 3.0, 0.08, 0.2}}, 4.5);
    // The soft mallet on the steel, and the body's hollow under it.
    mixInto(out, contact(rate, random, 0.002, 100.0, 2500.0), 0.15 * velocity);
    auto hollow = renderModes(rate, {{frequency * 0.5, 0.12, 0.08}}, 0.5);
    mixInto(out, hollow, 1.0);
    fadeOut(out, static_cast<int>(out.size() * 3 / 10));
    return out;
}
} // namespace Velmo::Content::Hand
