// SPDX-License-Identifier: GPL-3.0-or-later
#include "FoleyVoices.h"

#include <algorithm>
#include <array>

namespace Velmo::Content::Foley
{
namespace
{
// Builds household and mechanical one-shots as mono buffers by layering a few shared building
// blocks: damped wooden modes, inharmonic metal strikes, tiny noise crackles and band-passed
// bursts. A voice places these at times in seconds through one mixing helper, which lengthens the
// buffer as needed, then filters or clips the sum where the sound calls for it. Each named object
// ends with the same short fade, so layers must be added before it. Pitches, gains and timings
// come largely from the caller's random source, so repeated calls give varied takes. Negative
// times are treated as zero.
size_t frames(double rate, double seconds)
{
    return static_cast<size_t>(std::max(0.0, rate * seconds));
}

// Adds the source at a start time instead of a sample index, padding any gap with silence. Since
// the target grows to fit, a late layer can make the voice longer than the size it was created
// with.
void mixAt(Mono& target, const Mono& source, double gain, double atSeconds, double rate)
{
    const size_t offset = frames(rate, atSeconds);
    if (target.size() < source.size() + offset)
        target.resize(source.size() + offset, 0.0f);
    for (size_t i = 0; i < source.size(); ++i)
        target[offset + i] += static_cast<float>(gain) * source[i];
}

// A hard, small wooden or plastic body: a few damped modes and a sharp contact.
Mono woodHit(double rate, Random& random, const std::vector<double>& frequencies, double decay, double contactHz)
{
    // Higher modes are weaker and shorter, as in a damped solid: the fourth gets about 0.36 of the
    // first's amplitude and 0.4 of its decay. The 2% random detune keeps two hits from sounding
    // identical.
    std::vector<Mode> modes;
    for (size_t m = 0; m < frequencies.size(); ++m)
        modes.push_back({frequencies[m] * random.uniform(0.98, 1.02), 1.0 / (1.0 + static_cast<double>(m) * 0.6),
                         decay / (1.0 + static_cast<double>(m) * 0.5)});
    auto out = renderModes(rate, modes, decay * 6.0 + 0.02);
    mixAt(out, bandNoiseBurst(rate, random, 0.01, 0.0008, contactHz, 0.8), 0.8, 0.0, rate);
    return out;
}

// Limits the fade to a quarter of the voice, so 20 ms cannot swallow a very short sound; an empty
// buffer gives a length of zero.
void finish(Mono& voice, double rate)
{
    fadeOut(voice, static_cast<int>(std::min(voice.size() / 4, frames(rate, 0.02))));
}
} // namespace

Mono bandNoiseBurst(double rate, Random& random, double lengthSeconds, double decaySeconds, double centre, double q,
                    double attackSeconds)
{
    // The envelope is applied before the filter, so a high q rings past the noise's own decay, but
    // only up to lengthSeconds, where the buffer ends.
    auto burst = noiseBurst(rate, random, lengthSeconds, decaySeconds, attackSeconds);
    auto filter = Biquad::bandPass(rate, centre, q);
    filter.process(burst);
    return burst;
}

Mono crackle(double rate, Random& random, double lowHz, double highHz, double maxDecayMs)
{
    const int spikes = random.range(1, 3);
    Mono out(frames(rate, 0.012), 0.0f);
    for (int s = 0; s < spikes; ++s)
    {
        // Drawn in milliseconds and converted to seconds. maxDecayMs should be at least 0.05, the
        // lower end of the draw.
        const double decay = random.uniform(0.05, maxDecayMs) * 0.001;
        auto spike =
            bandNoiseBurst(rate, random, decay * 6.0, decay, random.uniform(lowHz, highHz), random.uniform(0.6, 2.5));
        // The first spike starts at once and at full gain, so a crackle has an immediate onset;
        // later ones follow 0.2 to 3 ms behind and quieter.
        const size_t offset = s == 0 ? 0 : frames(rate, random.uniform(0.0002, 0.003));
        const float gain = s == 0 ? 1.0f : random.uniformFloat(0.2f, 0.8f);
        // Anything past 12 ms is dropped, so the length is fixed. That can only happen with decays
        // above 1.5 ms, as 3 ms of offset plus six decays then exceeds the buffer.
        for (size_t i = 0; i < spike.size() && offset + i < out.size(); ++i)
            out[offset + i] += gain * spike[i];
    }
    return out;
}

Mono metalStrike(double rate, Random& random, double fundamental, double decaySeconds, int partials)
{
    // Ratios of a free bar and a plate, stretched a little per strike.
    static constexpr std::array<double, 10> k_ratios = {1.0,   1.594, 2.136, 2.653, 2.917,
                                                        3.501, 4.152, 4.600, 5.404, 6.208};
    std::vector<Mode> modes;
    // The ratio table caps the count, so asking for more than ten partials gives ten.
    for (int p = 0; p < partials && p < static_cast<int>(k_ratios.size()); ++p)
    {
        const double ratio = k_ratios[static_cast<size_t>(p)] * random.uniform(0.99, 1.01);
        // Upper partials die sooner: with a decay of 0.9 s the tenth lasts about 0.22 s. The
        // random amplitude gives each strike its own colour.
        modes.push_back(
            {fundamental * ratio, random.uniform(0.3, 1.0) / (1.0 + p * 0.3), decaySeconds / (1.0 + p * 0.35)});
    }
    auto ring = renderModes(rate, modes, decaySeconds * 6.0);
    fadeOut(ring, static_cast<int>(ring.size() / 5));
    auto click = noiseBurst(rate, random, 0.004, 0.0006);
    auto bright = Biquad::highPass(rate, 3000.0);
    bright.process(click);
    // Stops at the shorter of the two, so the click never lengthens the ring.
    for (size_t i = 0; i < click.size() && i < ring.size(); ++i)
        ring[i] += click[i] * 0.5f;
    return ring;
}

Mono potLid(double rate, Random& random)
{
    auto out = metalStrike(rate, random, 410.0, 0.9, 10);
    mixAt(out, metalStrike(rate, random, 1730.0, 0.25, 4), 0.3, 0.0, rate);
    finish(out, rate);
    return out;
}

Mono glassTap(double rate, Random& random)
{
    // The modes lie near 1870, 4338 and 7948 Hz, and the higher ones fade faster, leaving a nearly
    // pure tone.
    auto out = renderModes(rate, {{1870.0, 1.0, 0.35}, {1870.0 * 2.32, 0.45, 0.18}, {1870.0 * 4.25, 0.2, 0.08}}, 1.4);
    mixAt(out, crackle(rate, random, 5000.0, 9000.0, 0.3), 0.6, 0.0, rate);
    finish(out, rate);
    return out;
}

Mono cutlery(double rate, Random& random)
{
    // A handful of forks and spoons landing: several small bright pieces a few ms apart.
    Mono out;
    const int pieces = random.range(5, 8);
    double at = 0.0;
    for (int p = 0; p < pieces; ++p)
    {
        // Later pieces land softer: one arriving after 0.12 s has about 0.37 of the level it would
        // have at the start.
        mixAt(out, metalStrike(rate, random, random.uniform(1400.0, 4200.0), random.uniform(0.04, 0.12), 5),
              random.uniform(0.4, 1.0) * std::exp(-at / 0.12), at, rate);
        at += random.uniform(0.008, 0.035);
    }
    finish(out, rate);
    return out;
}

Mono boxThump(double rate, Random& random)
{
    // A cardboard box hit with the flat hand: a boomy, heavily damped panel.
    auto out = woodHit(rate, random, {95.0, 210.0, 330.0, 520.0}, 0.05, 700.0);
    auto body = noiseBurst(rate, random, 0.15, 0.025, 0.001);
    auto low = Biquad::lowPass(rate, 900.0);
    low.process(body);
    mixAt(out, body, 0.6, 0.0, rate);
    // Clips after body and noise are joined, so the two are squashed together as one hit.
    for (auto& sample : out)
        sample = std::tanh(sample * 1.5f);
    finish(out, rate);
    return out;
}

Mono keys(double rate, Random& random)
{
    // A bunch of keys shaken once: many tiny bright hits under a swell.
    Mono out(frames(rate, 0.6), 0.0f);
    const int hits = random.range(18, 30);
    for (int h = 0; h < hits; ++h)
    {
        // The power crowds hits towards the start: a draw of 0.5 lands at about 0.15 s, not 0.225
        // s.
        const double at = std::pow(random.uniform(), 1.6) * 0.45;
        // The swell begins at 0.31, peaks for hits at 0.18 s and reaches zero at 0.405 s. The
        // clamp holds it there, where the sine would otherwise turn negative.
        const double envelope = std::sin(std::numbers::pi * std::min(1.0, at / 0.45 + 0.1));
        mixAt(out, metalStrike(rate, random, random.uniform(2500.0, 6500.0), random.uniform(0.01, 0.05), 4),
              envelope * random.uniform(0.2, 0.8), at, rate);
    }
    auto cut = Biquad::highPass(rate, 1500.0);
    cut.process(out);
    finish(out, rate);
    return out;
}

Mono knock(double rate, Random& random)
{
    // Two knuckle knocks on a wooden door.
    Mono out;
    // Each knock is built afresh, so its detune differs. The first lands at zero whatever the
    // draw, the second 140 to 170 ms later.
    for (int k = 0; k < 2; ++k)
        mixAt(out, woodHit(rate, random, {165.0, 410.0, 930.0, 1650.0}, 0.045, 1800.0), k == 0 ? 1.0 : 0.8,
              k * random.uniform(0.14, 0.17), rate);
    finish(out, rate);
    return out;
}

Mono cuttingBoard(double rate, Random& random)
{
    auto out = woodHit(rate, random, {780.0, 2050.0, 3400.0}, 0.03, 3000.0);
    finish(out, rate);
    return out;
}

Mono bottlePop(double rate, Random& random)
{
    // A cork leaving a bottle: a pressure burst and the neck's resonance sliding up.
    Mono out(frames(rate, 0.25), 0.0f);
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        // The pitch climbs from 480 Hz towards 1080 Hz and passes about 859 Hz after 20 ms, while
        // the level is already falling.
        phase += k_twoPi * (480.0 + 600.0 * (1.0 - std::exp(-t / 0.02))) / rate;
        out[i] = static_cast<float>(std::sin(phase) * std::exp(-t / 0.035));
    }
    mixAt(out, bandNoiseBurst(rate, random, 0.03, 0.003, 1800.0, 0.7), 1.2, 0.0, rate);
    finish(out, rate);
    return out;
}

Mono typewriter(double rate, Random& random)
{
    // The type bar hitting the platen, then the carriage's small ring.
    Mono out;
    mixAt(out, crackle(rate, random, 2500.0, 6000.0, 0.6), 1.0, 0.0, rate);
    // Starts 1 ms after the key's crackle, with the ring at 4 ms, so the three merge into one
    // stroke.
    mixAt(out, woodHit(rate, random, {320.0, 860.0}, 0.02, 2500.0), 0.7, 0.001, rate);
    mixAt(out, metalStrike(rate, random, 2480.0, 0.09, 4), 0.25, 0.004, rate);
    finish(out, rate);
    return out;
}

Mono stapler(double rate, Random& random)
{
    Mono out;
    mixAt(out, woodHit(rate, random, {140.0, 380.0}, 0.04, 900.0), 0.8, 0.0, rate);
    // The snap comes 12 ms after the body's thud and before the spring at 20 ms.
    mixAt(out, crackle(rate, random, 3000.0, 7000.0, 0.4), 0.9, 0.012, rate);
    // The spring settling back.
    mixAt(out, metalStrike(rate, random, 1150.0, 0.12, 3), 0.2, 0.02, rate);
    finish(out, rate);
    return out;
}

Mono shutter(double rate, Random& random)
{
    // Curtain release, a short whir and the second curtain.
    Mono out;
    mixAt(out, crackle(rate, random, 3000.0, 8000.0, 0.3), 1.0, 0.0, rate);
    // The 10 ms attack lets the whir swell in behind the first click instead of adding a click of
    // its own.
    auto whir = bandNoiseBurst(rate, random, 0.04, 0.02, 5200.0, 2.0, 0.01);
    mixAt(out, whir, 0.3, 0.002, rate);
    mixAt(out, crackle(rate, random, 2000.0, 6000.0, 0.4), 0.8, random.uniform(0.028, 0.035), rate);
    finish(out, rate);
    return out;
}

Mono ratchet(double rate, Random& random)
{
    // The pawl snapping over eight teeth.
    Mono out;
    for (int t = 0; t < 8; ++t)
    {
        // Teeth are an even 28 ms apart and lose 0.06 of gain each, so the eighth falls at 196 ms
        // with 0.58.
        mixAt(out, crackle(rate, random, 1800.0, 4500.0, 0.7), 1.0 - t * 0.06, t * 0.028, rate);
        mixAt(out, metalStrike(rate, random, 2900.0, 0.015, 3), 0.3, t * 0.028, rate);
    }
    finish(out, rate);
    return out;
}

Mono zip(double rate, Random& random)
{
    // Teeth parting faster and faster, through the band of the fabric.
    Mono out(frames(rate, 0.45), 0.0f);
    double at = 0.0;
    while (at < 0.38)
    {
        mixAt(out, crackle(rate, random, 2000.0, 6000.0, 0.25), random.uniform(0.5, 1.0), at, rate);
        // Gaps shrink from 14 ms at the start to about 6.4 ms at 0.25 s. The constant 2 ms
        // guarantees the loop moves on and ends.
        at += 0.012 * std::exp(-at / 0.25) + 0.002;
    }
    auto band = Biquad::peak(rate, 3200.0, 1.0, 6.0);
    band.process(out);
    finish(out, rate);
    return out;
}

Mono bagRustle(double rate, Random& random)
{
    // A plastic bag squeezed: band noise with crinkles.
    const double length = 0.5;
    Mono out(frames(rate, length), 0.0f);
    auto band = Biquad::bandPass(rate, 3500.0, 0.7);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double u = static_cast<double>(i) / static_cast<double>(out.size());
        // The half-sine swell starts at zero and returns close to it, so the rustle has no hard
        // edges.
        out[i] = band.process(random.gaussianFloat()) * static_cast<float>(0.2 * std::sin(std::numbers::pi * u));
    }
    double at = random.exponential(200.0);
    // Stopping 20 ms early leaves room for a whole 12 ms crackle, so the buffer keeps its half
    // second.
    while (at < length - 0.02)
    {
        mixAt(out, crackle(rate, random, 3000.0, 9000.0, 0.3),
              random.uniform(0.1, 0.9) * std::sin(std::numbers::pi * at / length), at, rate);
        at += random.exponential(200.0);
    }
    finish(out, rate);
    return out;
}
} // namespace Velmo::Content::Foley
