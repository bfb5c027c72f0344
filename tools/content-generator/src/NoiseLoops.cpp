// SPDX-License-Identifier: GPL-3.0-or-later
#include "NoiseLoops.h"

#include "FoleyVoices.h"

#include <algorithm>
#include <array>
#include <functional>

namespace Velmo::Content
{
namespace
{
// Truncates towards zero, so a time before the canvas gives zero or a negative frame. Callers that
// can start early clamp the result themselves.
int frames(const LoopCanvas& canvas, double seconds)
{
    return static_cast<int>(seconds * canvas.rate);
}

// Poisson event times over the whole texture canvas.
template <typename Event>
void forEachEvent(LoopCanvas& canvas, double ratePerSecond, Event&& event)
{
    // Summing exponential gaps gives events at random with the wanted average rate: 0.8 per second
    // over a 29.3 second canvas is about 23 events. The callback usually draws from the same
    // generator, so changing what an event draws also moves the events after it. Times count from
    // the start of the canvas, before the part that is kept, so sounds begun there can ring into
    // the loop.
    double time = canvas.random.exponential(ratePerSecond);
    while (time < canvas.textureSeconds())
    {
        event(frames(canvas, time));
        time += canvas.random.exponential(ratePerSecond);
    }
}

// Mixes a shared and an independent noise per channel: correlation 0 is fully wide.
void fillNoise(LoopCanvas& canvas, Buffer& target, float correlation)
{
    // The squares of the two weights add up to 1, so the level stays the same whatever the
    // correlation. For 0.3 the weights are about 0.55 and 0.84. The value must lie between 0 and
    // 1, or one of the roots is not a number.
    const float shared = std::sqrt(correlation);
    const float own = std::sqrt(1.0f - correlation);
    for (int i = 0; i < target.getNumSamples(); ++i)
    {
        // Drawn once per frame and reused by both channels; this is the part they have in common.
        // It is drawn even at correlation 0, where its weight is zero. The result replaces what
        // the target held.
        const float common = canvas.random.gaussianFloat();
        for (int channel = 0; channel < target.getNumChannels(); ++channel)
            target.setSample(channel, i, shared * common + own * canvas.random.gaussianFloat());
    }
}

// Takes a function that builds the chain rather than a chain, because filters carry state: a chain
// reused for the second channel would start with the tail of the first.
void filterChannels(Buffer& buffer, const std::function<FilterChain()>& makeChain)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto chain = makeChain();
        float* data = buffer.getWritePointer(channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            data[i] = chain.process(data[i]);
    }
}

// Mixes over the shorter of the two lengths. The source needs at least as many channels as the
// target.
void addBuffer(Buffer& target, const Buffer& source, float gain)
{
    for (int channel = 0; channel < target.getNumChannels(); ++channel)
        target.addFrom(channel, 0, source, channel, 0, std::min(target.getNumSamples(), source.getNumSamples()), gain);
}

// Returns a separate stereo buffer as long as the texture, so the caller can shape it further
// before mixing it in with addBuffer.
Buffer hiss(LoopCanvas& canvas, float correlation, const std::function<FilterChain()>& makeChain)
{
    auto noise = makeBuffer(2, canvas.textureFrames());
    fillNoise(canvas, noise, correlation);
    filterChannels(noise, makeChain);
    return noise;
}

// Noise between two corners, with an optional presence peak {Hz, Q, dB}.
struct Presence
{
    double frequency = 1000.0;
    double q = 0.7;
    // Zero is the default and means no peak: bandHiss then leaves the filter out of the chain.
    double gainDb = 0.0;
};

// The settings are captured by value, and a fresh chain with the same settings is built for either
// channel. The corners must stay below half the sample rate.
Buffer bandHiss(LoopCanvas& canvas, float correlation, double lowHz, double highHz, Presence presence = {})
{
    const double rate = canvas.rate;
    return hiss(canvas, correlation,
                [=]
                {
                    FilterChain chain;
                    chain.add(Biquad::highPass(rate, lowHz));
                    if (presence.gainDb != 0.0)
                        chain.add(Biquad::peak(rate, presence.frequency, presence.q, presence.gainDb));
                    chain.add(Biquad::lowPass(rate, highHz));
                    return chain;
                });
}

// A periodic harmonic series whose partials all complete whole cycles in the loop.
void addHarmonics(LoopCanvas& canvas, double fundamental, const std::vector<double>& levels, float gain,
                  double stereoPhaseSpread)
{
    // Rounding the fundamental alone is enough: its multiples then also complete whole cycles.
    // Over 6.985 seconds, 50 Hz would be 349.25 cycles, so 349 are used and the tone becomes about
    // 49.96 Hz.
    const double base = canvas.loopFrequency(fundamental);
    for (size_t h = 0; h < levels.size(); ++h)
    {
        // The first level belongs to the fundamental, the second to twice its frequency and so on.
        // A level of 0 skips a partial without shifting those after it.
        const double frequency = base * static_cast<double>(h + 1);
        // Partials close to half the sample rate would alias. Frequencies rise with the index, so
        // the rest can be dropped as well.
        if (frequency > canvas.rate * 0.45)
            break;
        const double phase = canvas.random.uniform(0.0, k_twoPi);
        // The spread moves the partial's phase by opposite amounts in the two channels, up to
        // stereoPhaseSpread radians either way. Zero gives identical channels.
        const double spread = canvas.random.uniform(-stereoPhaseSpread, stereoPhaseSpread);
        for (int channel = 0; channel < 2; ++channel)
        {
            float* data = canvas.periodic.getWritePointer(channel);
            const double offset = phase + (channel == 0 ? -spread : spread);
            const double step = k_twoPi * frequency / canvas.rate;
            // Adds to what is there, so several series can be stacked on canvas.periodic. The
            // phase comes from the index rather than a running sum, which keeps rounding errors
            // from building up towards the seam.
            for (int i = 0; i < canvas.loopFrames; ++i)
                data[i] += gain * static_cast<float>(levels[h] * std::sin(step * i + offset));
        }
    }
}

Mono bandNoiseBurst(LoopCanvas& canvas, double lengthSeconds, double decaySeconds, double centre, double q,
                    double attackSeconds = 0.0)
{
    return Foley::bandNoiseBurst(canvas.rate, canvas.random, lengthSeconds, decaySeconds, centre, q, attackSeconds);
}

Mono crackle(LoopCanvas& canvas, double lowHz, double highHz, double maxDecayMs)
{
    return Foley::crackle(canvas.rate, canvas.random, lowHz, highHz, maxDecayMs);
}

// Log-uniform level between the two decibel bounds.
float levelBetween(Random& random, double lowDb, double highDb)
{
    // Drawing evenly in decibels makes quiet hits common and loud ones rare: between -30 and 0 dB
    // half the results fall below -15 dB, a gain of about 0.18.
    return decibelsToGain(random.uniform(lowDb, highDb));
}

//--------------------------------------------------------------------------------------------
void ampHiss(LoopCanvas& canvas)
{
    // The hiss goes to the texture, which is crossfaded later, and the tones to the periodic
    // layer, which is not. Gains here and in the other recipes only set the balance within a loop,
    // since renderNoiseLoop normalises the sum.
    const double rate = canvas.rate;
    auto noise = hiss(canvas, 0.3f,
                      [rate]
                      {
                          FilterChain chain;
                          chain.add(Biquad::highPass(rate, 120.0))
                              .add(Biquad::highShelf(rate, 2500.0, 5.0))
                              .add(Biquad::peak(rate, 7000.0, 0.8, 2.0))
                              .add(Biquad::lowPass(rate, 13500.0));
                          return chain;
                      });
    addBuffer(canvas.texture, noise, 1.0f);
    // A trace of the mains under the hiss, as on any real amplifier.
    addHarmonics(canvas, 50.0, {0.0, 0.02, 0.0, 0.008}, 1.0f, 0.0);
}

void ampHum(LoopCanvas& canvas)
{
    // Mains fundamental, the rectifier's strong second harmonic and a buzzy top.
    std::vector<double> levels = {1.0, 0.7, 0.45, 0.3, 0.22, 0.16, 0.12};
    // Extends the series to the 40th partial, near 2 kHz. Even partials are weighted 1.3 against
    // 0.8 for odd ones, so they stand out while the whole falls off with the power 1.2.
    for (int h = 8; h <= 40; ++h)
        levels.push_back(0.35 / std::pow(static_cast<double>(h), 1.2) * (h % 2 == 0 ? 1.3 : 0.8));
    // Must come before the swell below, which scales whatever is already in the periodic layer.
    addHarmonics(canvas, 50.0, levels, 1.0f, 0.08);

    // A slow swell that repeats with the loop.
    const double wobble = canvas.loopFrequency(0.6);
    for (int channel = 0; channel < 2; ++channel)
    {
        float* data = canvas.periodic.getWritePointer(channel);
        // The tones are scaled between 0.92 and 1.08. Both factors repeat over the loop, so their
        // product does too.
        for (int i = 0; i < canvas.loopFrames; ++i)
            data[i] *= 1.0f + 0.08f * static_cast<float>(std::sin(k_twoPi * wobble * i / canvas.rate));
    }

    auto noise = bandHiss(canvas, 0.4f, 200.0, 11000.0);
    addBuffer(canvas.texture, noise, 0.02f);
}

void beach(LoopCanvas& canvas)
{
    const double rate = canvas.rate;
    const int total = canvas.textureFrames();

    // Wave envelopes: a swell, the crash and a long wash running back.
    std::vector<float> envelope(static_cast<size_t>(total), 0.0f);
    std::vector<float> foam(static_cast<size_t>(total), 0.0f);
    // The first wave starts two to four seconds before the canvas, so the beach is already in
    // motion at frame 0.
    double start = -canvas.random.uniform(2.0, 4.0);
    while (start < canvas.textureSeconds())
    {
        const double rise = canvas.random.uniform(1.4, 2.6);
        const double wash = canvas.random.uniform(3.0, 5.5);
        const double height = canvas.random.uniform(0.55, 1.0);
        // The envelope is cut off after three wash times, when it is down to about 5 percent of
        // its height. With a rise of 2 and a wash of 4 seconds the wave lasts 14 seconds, and the
        // clamps keep it inside the canvas.
        for (int i = std::max(0, frames(canvas, start)); i < std::min(total, frames(canvas, start + rise + wash * 3.0));
             ++i)
        {
            const double t = i / rate - start;
            // The swell grows with the square of time, reaches 1 at the end of the rise and then
            // dies away exponentially. Both halves meet at 1, so there is no step at the crest.
            const double shape = t < rise ? std::pow(t / rise, 2.0) : std::exp(-(t - rise) / wash);
            // Foam sets in shortly before the crest, builds up over 0.3 seconds and fades faster
            // than the wash. With a rise of 2 and a wash of 4 seconds it starts at 1.6 seconds and
            // decays with a time constant of 2.4 seconds.
            const double fizz =
                t < rise * 0.8 ? 0.0
                               : std::exp(-(t - rise * 0.8) / (wash * 0.6)) * std::min(1.0, (t - rise * 0.8) / 0.3);
            // Waves are added because they overlap: the next one starts 4.9 to 8.6 seconds after
            // this one, usually while this wash is still running. The envelope can therefore
            // exceed 1.
            envelope[static_cast<size_t>(i)] += static_cast<float>(height * shape);
            foam[static_cast<size_t>(i)] += static_cast<float>(height * fizz);
        }
        start += rise + canvas.random.uniform(3.5, 6.0);
    }

    // Shared by both channels, which are rendered one after the other: the right channel continues
    // the drift where the left one stopped, so the two do not move together.
    Drift drift(rate, 0.15, canvas.random);
    for (int channel = 0; channel < 2; ++channel)
    {
        SweepFilter body(rate, SweepFilter::Type::lowpass, 0.6f);
        auto foamBand = Biquad::highPass(rate, 2500.0);
        auto foamTop = Biquad::lowPass(rate, 12000.0);
        auto surf = Biquad::lowPass(rate, 500.0);
        PinkNoise pink;
        float* out = canvas.texture.getWritePointer(channel);
        // Bubbles bursting in the foam: the fizz is grainy, not smooth.
        OnePole grain(rate, 40.0);
        for (int i = 0; i < total; ++i)
        {
            const float e = envelope[static_cast<size_t>(i)];
            const float white = canvas.random.gaussianFloat();
            const float pinkSample = pink.process(canvas.random.gaussianFloat());
            // The wave gets brighter as it gets higher: 250 Hz at rest, 1200 Hz at half height and
            // 4050 Hz at height 1. The square holds the opening back until close to the crest.
            const float cutoff = 250.0f + 3800.0f * e * e;
            const float wave = body.process(pinkSample, cutoff) * (0.15f + e);
            // Heavily smoothed noise is very quiet, so it is scaled up before its absolute value
            // modulates the foam. The 0.6 is a floor that keeps the foam from dropping out between
            // grains.
            const float graininess = 0.6f + 0.8f * std::abs(grain.process(canvas.random.gaussianFloat()) * 6.0f);
            const float fizz =
                foamTop.process(foamBand.process(white)) * foam[static_cast<size_t>(i)] * graininess * 0.35f;
            // A low surf that does not follow the waves, so the gaps between them are not silent.
            // It filters the same pink sample as the wave body.
            const float background = surf.process(pinkSample) * (0.25f + 0.05f * drift.next());
            out[i] = wave + fizz + background;
        }
    }
    // Runs last, on the finished mix, to take out the rumble that the pink noise leaves below 35
    // Hz.
    highPass(canvas.texture, rate, 35.0);
}

void campfire(LoopCanvas& canvas)
{
    const double rate = canvas.rate;
    const int total = canvas.textureFrames();

    // The roar of the flames: dark, slowly breathing noise.
    Drift breath(rate, 0.25, canvas.random);
    for (int channel = 0; channel < 2; ++channel)
    {
        BrownNoise brown;
        auto low = Biquad::lowPass(rate, 380.0);
        auto body = Biquad::peak(rate, 140.0, 0.8, 5.0);
        auto rumbleCut = Biquad::highPass(rate, 35.0);
        float* out = canvas.texture.getWritePointer(channel);
        for (int i = 0; i < total; ++i)
        {
            const float level = 0.5f + 0.25f * breath.next();
            // Brown noise is strongest at the very bottom, so the high pass comes after the
            // shaping to remove what is too low to hear but would use up level. The filters are
            // created per channel to keep their states apart.
            out[i] += rumbleCut.process(body.process(low.process(brown.process(canvas.random.gaussianFloat())))) *
                      level * 0.12f;
        }
    }

    // Sap hissing out of the wood now and then.
    forEachEvent(canvas, 0.12,
                 [&](int at)
                 {
                     const double length = canvas.random.uniform(0.6, 2.0);
                     // The decay and attack scale with the length, so short and long hisses have
                     // the same shape. One second of steam uses 0.4 and 0.5 seconds.
                     auto steam = noiseBurst(rate, canvas.random, length, length * 0.4, length * 0.5);
                     auto band = Biquad::highPass(rate, 3500.0);
                     band.process(steam);
                     // The burst may still be audible at its end, so the last 0.2 seconds are
                     // faded to avoid a click.
                     fadeOut(steam, frames(canvas, 0.2));
                     addPanned(canvas.texture, steam, at, 0.05f, canvas.random.bipolar() * 0.5f);
                 });

    // Crackles: many small ones and a few loud pops that ring in the wood.
    forEachEvent(canvas, 22.0,
                 [&](int at)
                 {
                     auto spike = crackle(canvas, 1200.0, 7000.0, 0.6);
                     // The decibel range spans a factor of about 32, and doubling it gives gains
                     // from 0.06 to 2. Most crackles are thus faint, with a loud one now and then.
                     addPanned(canvas.texture, spike, at, levelBetween(canvas.random, -30.0, 0.0) * 2.0f,
                               canvas.random.bipolar() * 0.7f);
                 });
    forEachEvent(canvas, 0.8,
                 [&](int at)
                 {
                     auto pop = crackle(canvas, 600.0, 2500.0, 1.5);
                     auto ring = bandNoiseBurst(canvas, 0.05, canvas.random.uniform(0.006, 0.02),
                                                canvas.random.uniform(700.0, 2200.0), 8.0);
                     // The ring is mixed in over the length the two buffers share, since either
                     // may be the longer one.
                     for (size_t i = 0; i < std::min(pop.size(), ring.size()); ++i)
                         pop[i] += ring[i] * 0.6f;
                     pop.insert(pop.end(), ring.begin() + static_cast<long>(std::min(pop.size(), ring.size())),
                                ring.end());
                     addPanned(canvas.texture, pop, at, levelBetween(canvas.random, -4.0, 0.0) * 3.0f,
                               canvas.random.bipolar() * 0.5f);
                 });
    // A log settling: a soft low thump.
    forEachEvent(canvas, 0.05,
                 [&](int at)
                 {
                     auto thump = noiseBurst(rate, canvas.random, 0.4, 0.08, 0.01);
                     auto low = Biquad::lowPass(rate, 220.0);
                     low.process(thump);
                     addPanned(canvas.texture, thump, at, 0.8f, canvas.random.bipolar() * 0.3f);
                 });
}

// Shared by the cassette and the open-reel recipe, which differ in bandwidth, presence, flutter
// and dropouts. The noise is made first, then a level curve is built for the whole canvas, and
// finally the two are multiplied into the texture.
void tapeLikeHiss(LoopCanvas& canvas, double topHz, double presenceHz, double flutterDepth, double dropoutRate)
{
    const double rate = canvas.rate;
    auto noise = hiss(canvas, 0.15f,
                      [rate, topHz, presenceHz]
                      {
                          FilterChain chain;
                          chain.add(Biquad::highPass(rate, 90.0))
                              .add(Biquad::peak(rate, presenceHz, 0.7, 4.0))
                              .add(Biquad::lowPass(rate, topHz, 0.6))
                              .add(Biquad::lowPass(rate, topHz * 1.15, 0.9));
                          return chain;
                      });

    // Modulation noise: the hiss level flutters with the tape's speed and contact.
    const int total = canvas.textureFrames();
    // Starts at unity and is used for both channels, so flutter and dropouts hit left and right
    // together, as they would on one strip of tape.
    std::vector<float> level(static_cast<size_t>(total), 1.0f);
    Drift flutter(rate, 9.0, canvas.random);
    Drift wow(rate, 0.7, canvas.random);
    for (int i = 0; i < total; ++i)
        level[static_cast<size_t>(i)] =
            1.0f + static_cast<float>(flutterDepth) * (0.6f * flutter.next() + 0.4f * wow.next());
    forEachEvent(canvas, dropoutRate,
                 [&](int at)
                 {
                     // Dropouts last 40 to 250 milliseconds. The loop also checks the canvas end,
                     // since an event near the end would otherwise write past the curve.
                     const int length = frames(canvas, canvas.random.uniform(0.04, 0.25));
                     const float depth = canvas.random.uniformFloat(0.3f, 0.8f);
                     // The half sine starts and ends at no reduction, so the dip has no edges. A
                     // depth of 0.8 leaves a gain of 0.2 in the middle; overlapping dropouts
                     // multiply, so the gain stays positive.
                     for (int i = 0; i < length && at + i < total; ++i)
                         level[static_cast<size_t>(at + i)] *=
                             1.0f - depth * static_cast<float>(std::sin(std::numbers::pi * i / length));
                 });
    for (int channel = 0; channel < 2; ++channel)
    {
        float* out = canvas.texture.getWritePointer(channel);
        const float* in = noise.getReadPointer(channel);
        for (int i = 0; i < total; ++i)
            out[i] += in[i] * level[static_cast<size_t>(i)];
    }
}

void cassetteStatic(LoopCanvas& canvas)
{
    // Narrow cassette bandwidth, audible wow and flutter and frequent dropouts.
    tapeLikeHiss(canvas, 9500.0, 4500.0, 0.18, 0.6);
    const double rate = canvas.rate;
    // The capstan motor's faint whine and the mains picked up by the deck.
    addHarmonics(canvas, 50.0, {0.03, 0.05, 0.015, 0.01}, 1.0f, 0.0);
    // Kept apart from the mains because it is no multiple of 50 Hz. The phase spread of up to 0.3
    // radians gives the whine a little width, while the mains hum stays in the centre.
    addHarmonics(canvas, 1150.0, {0.004}, 1.0f, 0.3);
    // The odd tick of the mechanism.
    forEachEvent(canvas, 0.3,
                 [&](int at)
                 {
                     auto tick = crackle(canvas, 1500.0, 4000.0, 0.3);
                     auto low = Biquad::lowPass(rate, 6000.0);
                     low.process(tick);
                     addPanned(canvas.texture, tick, at, levelBetween(canvas.random, -20.0, -10.0),
                               canvas.random.bipolar() * 0.3f);
                 });
}

void tapeStatic(LoopCanvas& canvas)
{
    // Open-reel hiss: wide, bright and steadier than a cassette.
    tapeLikeHiss(canvas, 15500.0, 6000.0, 0.07, 0.12);
    const double rate = canvas.rate;
    // Low rumble of the transport and print-through.
    for (int channel = 0; channel < 2; ++channel)
    {
        BrownNoise brown;
        auto low = Biquad::lowPass(rate, 70.0);
        auto cut = Biquad::highPass(rate, 20.0);
        float* out = canvas.texture.getWritePointer(channel);
        // The low and high pass leave a band of roughly 20 to 70 Hz. Noise states and draws are
        // separate per channel, so the rumble is wide.
        for (int i = 0; i < canvas.textureFrames(); ++i)
            out[i] += cut.process(low.process(brown.process(canvas.random.gaussianFloat()))) * 0.06f;
    }
    // Dust on the heads.
    forEachEvent(canvas, 0.5,
                 [&](int at)
                 {
                     addPanned(canvas.texture, crackle(canvas, 2000.0, 8000.0, 0.2), at,
                               levelBetween(canvas.random, -24.0, -12.0), canvas.random.bipolar() * 0.6f);
                 });
}

// Formants (Hz) of a few spoken vowels.
constexpr std::array<std::array<float, 3>, 6> k_vowels = {{
    {730.0f, 1090.0f, 2440.0f}, // a
    {530.0f, 1840.0f, 2480.0f}, // e
    {270.0f, 2290.0f, 3010.0f}, // i
    {570.0f, 840.0f, 2410.0f},  // o
    {300.0f, 870.0f, 2240.0f},  // u
    {640.0f, 1190.0f, 2390.0f}, // schwa-like
}};

// One talker: syllables of voiced sound through moving formants, with breathy consonants.
Mono talker(LoopCanvas& canvas, double pitch, double brightness)
{
    // The work is done in two passes. The first lays out phrases and syllables as curves for
    // amplitude, pitch, breath and formants; the second runs the voice through filters that follow
    // them. Outside syllables the amplitude and breath stay 0, so the talker is silent there.
    const double rate = canvas.rate;
    const int total = canvas.textureFrames();
    Mono out(static_cast<size_t>(total), 0.0f);
    std::vector<float> amplitude(static_cast<size_t>(total), 0.0f);
    std::vector<float> pitchCurve(static_cast<size_t>(total), static_cast<float>(pitch));
    std::vector<float> breath(static_cast<size_t>(total), 0.0f);
    std::vector<std::array<float, 3>> formantTargets(static_cast<size_t>(total), k_vowels[5]);

    // A random start, possibly before the canvas, keeps the talkers of a crowd from beginning
    // together.
    double time = canvas.random.uniform(-1.0, 1.5);
    while (time < canvas.textureSeconds())
    {
        const double phraseLength = canvas.random.uniform(0.8, 3.5);
        const double phraseEnd = time + phraseLength;
        const double inflection = canvas.random.uniform(-0.15, 0.25);
        // Syllables are not cut to fit, so the last one may run past phraseEnd. The pause is added
        // after it, and phrases of one talker therefore do not overlap.
        while (time < phraseEnd)
        {
            const double syllable = canvas.random.uniform(0.12, 0.28);
            const auto& vowel = k_vowels[static_cast<size_t>(canvas.random.range(0, 5))];
            const bool fricative = canvas.random.chance(0.45);
            // Syllables that lie wholly before the canvas get an empty range. One that straddles
            // the start has its shape squeezed into the part that remains, so it still fades in
            // from zero.
            const int from = std::max(0, frames(canvas, time));
            const int to = std::min(total, frames(canvas, time + syllable));
            const float stress = canvas.random.uniformFloat(0.5f, 1.0f);
            for (int i = from; i < to; ++i)
            {
                const double u = static_cast<double>(i - from) / std::max(1, to - from);
                const double phrasePosition = (i / rate - (phraseEnd - phraseLength)) / phraseLength;
                const auto index = static_cast<size_t>(i);
                // The power moves the peak of the half sine forward: it is reached at about 37
                // percent of the syllable, giving a quicker onset than release.
                amplitude[index] = stress * static_cast<float>(std::sin(std::numbers::pi * std::pow(u, 0.7)));
                // A phrase arches by the inflection and sinks by 12 percent to its end. At a pitch
                // of 120 Hz and an inflection of 0.2 it stands near 137 Hz halfway and near 106 Hz
                // at the end.
                pitchCurve[index] = static_cast<float>(
                    pitch * (1.0 + inflection * std::sin(std::numbers::pi * phrasePosition) - 0.12 * phrasePosition));
                formantTargets[index] = vowel;
                // The consonant takes up the first quarter of the syllable, overlapping the voice
                // as it swells. Its half sine returns to 0 where the condition ends.
                if (fricative && u < 0.25)
                    breath[index] = static_cast<float>(std::sin(std::numbers::pi * u / 0.25)) * 0.5f;
            }
            time += syllable;
        }
        time += canvas.random.uniform(0.25, 2.2);
    }

    // Voiced source: a band-limited sawtooth at the pitch curve.
    std::array<SweepFilter, 3> formants = {SweepFilter(rate, SweepFilter::Type::bandpass, 4.0f),
                                           SweepFilter(rate, SweepFilter::Type::bandpass, 5.0f),
                                           SweepFilter(rate, SweepFilter::Type::bandpass, 6.0f)};
    // Formant targets jump from vowel to vowel; the smoothing turns these jumps into glides, as a
    // mouth would.
    std::array<OnePole, 3> glides = {OnePole(rate, 18.0), OnePole(rate, 18.0), OnePole(rate, 18.0)};
    for (size_t f = 0; f < 3; ++f)
        glides[f].setState(k_vowels[5][f]);
    OnePole amplitudeGlide(rate, 40.0);
    auto fricativeBand = Biquad::highPass(rate, 2500.0);
    auto darkness = Biquad::lowPass(rate, 1800.0 + 3500.0 * brightness);
    const double jitterDepth = 0.01;
    Sawtooth voice(canvas.random.uniform());
    constexpr float k_formantGains[3] = {1.0f, 0.55f, 0.25f};
    for (int i = 0; i < total; ++i)
    {
        const auto index = static_cast<size_t>(i);
        // The pitch wavers by about one percent per sample, which takes the mechanical evenness
        // off the sawtooth. It is divided by the rate below because the oscillator takes cycles
        // per sample.
        const double frequency =
            static_cast<double>(pitchCurve[index]) * (1.0 + jitterDepth * canvas.random.gaussian());
        const double saw = voice.next(frequency / rate);
        const float level = amplitudeGlide.process(amplitude[index]);
        // The breath noise is scaled by the same level as the voice, so it vanishes in the pauses.
        const float source = static_cast<float>(saw) * level + 0.02f * level * canvas.random.gaussianFloat();
        float voiced = 0.0f;
        // The three band passes run side by side on the same source, with the higher formants
        // weaker.
        for (size_t f = 0; f < 3; ++f)
            voiced += k_formantGains[f] * formants[f].process(source, glides[f].process(formantTargets[index][f]));
        const float unvoiced = fricativeBand.process(canvas.random.gaussianFloat()) * breath[index] * 0.25f;
        // The cutoff runs from 1800 Hz at brightness 0 to 5300 Hz at 1. It covers voice and
        // consonants alike, so a distant talker is dull as a whole.
        out[index] = darkness.process(voiced + unvoiced);
    }
    return out;
}

// Talkers are mixed dry first, the room is then derived from that mix, and the murmur comes last
// so that it gets no reflections.
void crowd(LoopCanvas& canvas)
{
    const double rate = canvas.rate;
    const int talkers = 22;
    for (int t = 0; t < talkers; ++t)
    {
        const bool lowVoice = canvas.random.chance(0.5);
        const double pitch = lowVoice ? canvas.random.uniform(90.0, 140.0) : canvas.random.uniform(170.0, 250.0);
        // One number drives both cues of distance: at 0 a talker has full level and brightness 1,
        // at 1 a gain of 0.25 and brightness 0.
        const double distance = canvas.random.uniform(0.0, 1.0);
        auto voice = talker(canvas, pitch, 1.0 - distance);
        addPanned(canvas.texture, voice, 0, static_cast<float>(1.0 - 0.75 * distance), canvas.random.bipolar() * 0.9f);
    }

    // The room: a few dark, spread reflections of the whole crowd and a murmur bed.
    Buffer dry(canvas.texture);
    const std::array<double, 4> delays = {0.023, 0.041, 0.067, 0.093};
    for (int channel = 0; channel < 2; ++channel)
    {
        auto dark = Biquad::lowPass(rate, 2500.0);
        Mono reflected(static_cast<size_t>(canvas.textureFrames()));
        // Reflections come from the opposite channel, as from the far wall, which spreads a panned
        // talker across the room.
        const float* source = dry.getReadPointer(1 - channel);
        for (int i = 0; i < canvas.textureFrames(); ++i)
            reflected[static_cast<size_t>(i)] = dark.process(source[i]);
        float* out = canvas.texture.getWritePointer(channel);
        for (size_t d = 0; d < delays.size(); ++d)
        {
            // The right channel's delays are 13 percent longer, 26 instead of 23 milliseconds for
            // the first, so the two sides do not coincide. Gains fall as 0.45, 0.225, 0.15 and
            // 0.11.
            const int delay = frames(canvas, delays[d] * (channel == 0 ? 1.0 : 1.13));
            const float gain = 0.45f / static_cast<float>(d + 1);
            // Starting at the delay keeps the read index from going below 0.
            for (int i = delay; i < canvas.textureFrames(); ++i)
                out[i] += gain * reflected[static_cast<size_t>(i - delay)];
        }
    }
    auto murmur = bandHiss(canvas, 0.2f, 180.0, 2800.0, {600.0, 0.7, 6.0});
    addBuffer(canvas.texture, murmur, 0.08f);
    highPass(canvas.texture, rate, 80.0);
}

void interference(LoopCanvas& canvas)
{
    const double rate = canvas.rate;
    const int total = canvas.textureFrames();

    // Static: impulsive crackle over band noise that drifts in and out.
    Drift fading(rate, 0.4, canvas.random);
    for (int channel = 0; channel < 2; ++channel)
    {
        auto band = Biquad::bandPass(rate, 1800.0, 0.5);
        auto top = Biquad::lowPass(rate, 6000.0);
        float* out = canvas.texture.getWritePointer(channel);
        for (int i = 0; i < total; ++i)
        {
            const float level = 0.35f + 0.25f * fading.next();
            float x = canvas.random.gaussianFloat() * 0.3f;
            // Tested per sample: on average one sample in 250 gets a spike, far above the noise of
            // 0.3. The density in time therefore depends on the sample rate.
            if (canvas.random.chance(0.004))
                x += canvas.random.bipolar() * 6.0f;
            out[i] += top.process(band.process(x)) * level;
        }
    }

    // A phone's radio: bursts of a 217 Hz pulse buzz.
    forEachEvent(canvas, 0.35,
                 [&](int at)
                 {
                     const double length = canvas.random.uniform(0.3, 1.6);
                     Mono buzz(static_cast<size_t>(length * rate), 0.0f);
                     const double period = rate / 217.0;
                     // The pulse is on for 0.577 milliseconds of a period of about 4.6, an eighth
                     // of the time.
                     const double width = rate * 0.000577;
                     for (size_t i = 0; i < buzz.size(); ++i)
                     {
                         const double position = std::fmod(static_cast<double>(i), period);
                         // Counts steps of 4.6 milliseconds and wraps after eight. The last one
                         // stays silent, which breaks the buzz up about 27 times per second.
                         const double slot = std::fmod(static_cast<double>(i) / (rate * 0.0046), 8.0);
                         // "dit-dit" framing of the bursts
                         const bool on = position < width && slot < 7.0;
                         buzz[i] = on ? 1.0f : 0.0f;
                     }
                     auto shape = Biquad::lowPass(rate, 4500.0);
                     // The pulses run between 0 and 1 and so carry a constant offset. The high
                     // pass removes it, after the low pass has softened the edges.
                     auto cut = Biquad::highPass(rate, 150.0);
                     shape.process(buzz);
                     cut.process(buzz);
                     fadeOut(buzz, frames(canvas, 0.01));
                     addPanned(canvas.texture, buzz, at, canvas.random.uniformFloat(0.5f, 0.9f),
                               canvas.random.bipolar() * 0.3f);
                 });

    // Heterodyne whistles sliding through the band.
    forEachEvent(canvas, 0.25,
                 [&](int at)
                 {
                     const double length = canvas.random.uniform(0.8, 3.0);
                     const double from = canvas.random.uniform(800.0, 4000.0);
                     const double to = canvas.random.uniform(800.0, 4000.0);
                     Mono whistle(static_cast<size_t>(length * rate));
                     double phase = 0.0;
                     for (size_t i = 0; i < whistle.size(); ++i)
                     {
                         const double u = static_cast<double>(i) / static_cast<double>(whistle.size());
                         const double frequency =
                             from + (to - from) * u + 6.0 * std::sin(k_twoPi * 5.0 * static_cast<double>(i) / rate);
                         // The phase is summed step by step because the frequency changes.
                         // Computing it from time and the current frequency would make the tone
                         // jump around and miss its intended pitch.
                         phase += k_twoPi * frequency / rate;
                         // The half sine over the whole length lets the whistle fade in and out,
                         // so no separate fade is needed.
                         whistle[i] = static_cast<float>(std::sin(phase) * std::sin(std::numbers::pi * u));
                     }
                     addPanned(canvas.texture, whistle, at, canvas.random.uniformFloat(0.06f, 0.15f),
                               canvas.random.bipolar() * 0.5f);
                 });

    // Data bursts: two-tone frequency shift keying.
    forEachEvent(canvas, 0.3,
                 [&](int at)
                 {
                     const double length = canvas.random.uniform(0.15, 0.6);
                     Mono data(static_cast<size_t>(length * rate));
                     // The bit length is cut to whole samples, 40 at 48 kHz.
                     const int bit = static_cast<int>(rate / 1200.0);
                     double phase = 0.0;
                     double frequency = 1200.0;
                     for (size_t i = 0; i < data.size(); ++i)
                     {
                         // A new tone is picked at the bit boundary while the phase runs on, so
                         // the waveform continues without a break. Neighbouring bits may well draw
                         // the same tone.
                         if (i % static_cast<size_t>(bit) == 0)
                             frequency = canvas.random.chance(0.5) ? 1200.0 : 2200.0;
                         phase += k_twoPi * frequency / rate;
                         // The sign of the sine gives a square wave; the low pass below takes the
                         // edge off its harmonics.
                         data[i] = std::sin(phase) > 0.0 ? 0.5f : -0.5f;
                     }
                     auto shape = Biquad::lowPass(rate, 3500.0);
                     shape.process(data);
                     fadeOut(data, frames(canvas, 0.005));
                     addPanned(canvas.texture, data, at, 0.25f, canvas.random.bipolar() * 0.4f);
                 });
}

Mono metalStrike(LoopCanvas& canvas, double fundamental, double decaySeconds, int partials)
{
    return Foley::metalStrike(canvas.rate, canvas.random, fundamental, decaySeconds, partials);
}

void mechanical(LoopCanvas& canvas)
{
    const double rate = canvas.rate;
    // The motor: a low harmonic drone and the gearbox whine, both in phase with the loop.
    std::vector<double> motor;
    // Levels fall as 0.5 / h, with the fourth partial raised from 0.125 to 0.175 so that it stands
    // out of the drone.
    for (int h = 1; h <= 14; ++h)
        motor.push_back((h == 4 ? 0.7 : 0.5) / h);
    addHarmonics(canvas, 29.5, motor, 0.12f, 0.05);
    addHarmonics(canvas, 880.0, {0.05, 0.0, 0.015}, 1.0f, 0.2);

    // The machine's cycle: a clank, two ticks and a pneumatic release, eight times per loop.
    const int cycles = 8;
    // Rounds down, so up to seven frames at the end of the loop belong to no cycle, too few to be
    // heard as an uneven beat.
    const int cycleFrames = canvas.loopFrames / cycles;
    for (int c = 0; c < cycles; ++c)
    {
        const int start = c * cycleFrames;
        auto clank = metalStrike(canvas, canvas.random.uniform(310.0, 340.0), 0.12, 7);
        // The clanks go to the periodic layer, which is added to the finished loop without a
        // crossfade, so the beat stays exact across the seam. Their pitch is drawn anew for each
        // cycle to avoid a stamped repetition.
        addPanned(canvas.periodic, clank, start, 0.9f, -0.2f, true);
        for (int t = 0; t < 2; ++t)
        {
            auto tick = crackle(canvas, 2500.0, 6000.0, 0.8);
            auto body = metalStrike(canvas, 1900.0, 0.02, 4);
            // The click is added to the ringing body up to the shorter length; the sum keeps the
            // body's length.
            for (size_t i = 0; i < std::min(tick.size(), body.size()); ++i)
                body[i] += tick[i];
            // The ticks fall at one and two thirds of the cycle, with the clank on its start.
            addPanned(canvas.periodic, body, start + cycleFrames * (t + 1) / 3, 0.35f, 0.4f, true);
        }
        // Releases come on odd cycles, four in a loop. Since the number of cycles is even, the
        // alternation carries on across the seam.
        if (c % 2 == 1)
        {
            auto release = noiseBurst(rate, canvas.random, 0.35, 0.09, 0.01);
            auto air = Biquad::highPass(rate, 1800.0);
            air.process(release);
            // At three quarters of a cycle of about 1.5 seconds, 0.38 seconds remain, just enough
            // for the burst of 0.35 before the next clank.
            addPanned(canvas.periodic, release, start + cycleFrames * 3 / 4, 0.25f, 0.1f, true);
        }
    }

    // Rumble of the floor and the air of the workshop.
    for (int channel = 0; channel < 2; ++channel)
    {
        BrownNoise brown;
        auto low = Biquad::lowPass(rate, 180.0);
        auto cut = Biquad::highPass(rate, 25.0);
        float* out = canvas.texture.getWritePointer(channel);
        for (int i = 0; i < canvas.textureFrames(); ++i)
            out[i] += cut.process(low.process(brown.process(canvas.random.gaussianFloat()))) * 0.12f;
    }
    auto air = bandHiss(canvas, 0.3f, 400.0, 7000.0);
    // Floor and air go to the texture because random noise has no period and needs the crossfade
    // to close the loop.
    addBuffer(canvas.texture, air, 0.015f);
}

void metallic(LoopCanvas& canvas)
{
    const double rate = canvas.rate;
    // Scrapes: rough friction exciting a plate's modes.
    forEachEvent(
        canvas, 0.6,
        [&](int at)
        {
            const double length = canvas.random.uniform(0.8, 2.5);
            // Room after the scrape for the plate to ring out.
            const double ringOut = 1.5;
            // The buffer is longer than the scrape and stays zero after it. The filters keep
            // ringing over these zeros; without them the plate would stop dead with the scrape.
            Mono friction(static_cast<size_t>((length + ringOut) * rate), 0.0f);
            const double roughness = canvas.random.uniform(60.0, 250.0);
            const auto scrapeFrames = static_cast<size_t>(length * rate);
            for (size_t i = 0; i < scrapeFrames; ++i)
            {
                const double u = static_cast<double>(i) / static_cast<double>(scrapeFrames);
                float x = canvas.random.gaussianFloat() * 0.15f;
                // Dividing by the rate turns a density per second into a chance per sample, so a
                // scrape gets 60 to 250 catches per second at any sample rate.
                if (canvas.random.chance(roughness / rate))
                    x += canvas.random.bipolar() * 2.0f;
                friction[i] = x * static_cast<float>(std::sin(std::numbers::pi * u));
            }
            const double fundamental = canvas.random.uniform(180.0, 420.0);
            Mono body(friction.size(), 0.0f);
            // The ratios are not whole numbers, which makes the sound metallic rather than tonal.
            // A fundamental of 300 Hz puts the modes at 300, 478, 641 and so on up to 1621 Hz.
            static constexpr std::array<double, 8> k_ratios = {1.0, 1.594, 2.136, 2.653, 2.917, 3.501, 4.152, 5.404};
            for (size_t p = 0; p < k_ratios.size(); ++p)
            {
                auto mode = Biquad::bandPass(rate, fundamental * k_ratios[p], canvas.random.uniform(60.0, 180.0));
                // Filtering happens in place, so the mode works on a copy and the next one finds
                // the friction unchanged.
                Mono band(friction);
                mode.process(band);
                // Higher modes are weaker: 3 for the first, 1.5 for the second, 0.375 for the
                // eighth.
                const float gain = 3.0f / static_cast<float>(1 + p);
                for (size_t i = 0; i < body.size(); ++i)
                    body[i] += gain * band[i];
            }
            auto grit = Biquad::highPass(rate, 4000.0);
            // Alters the friction itself, so it must come after the modes have used it. The result
            // is the direct scratch, mixed with the ringing plate.
            grit.process(friction);
            for (size_t i = 0; i < body.size(); ++i)
                body[i] += friction[i] * 0.3f;
            // Covers the second half of the ring-out, 0.75 seconds, so it does not touch the
            // scrape itself.
            fadeOut(body, static_cast<int>(ringOut * rate * 0.5));
            addPanned(canvas.texture, body, at, canvas.random.uniformFloat(0.3f, 0.7f), canvas.random.bipolar() * 0.7f);
        });

    // Struck pipes and sheets ringing out.
    forEachEvent(canvas, 0.55,
                 [&](int at)
                 {
                     auto ring =
                         metalStrike(canvas, canvas.random.uniform(220.0, 900.0), canvas.random.uniform(0.6, 2.0), 8);
                     addPanned(canvas.texture, ring, at, canvas.random.uniformFloat(0.2f, 0.55f),
                               canvas.random.bipolar() * 0.8f);
                 });

    // A workshop never quite falls silent: a faint shimmer of loose metal.
    {
        auto shimmer = bandHiss(canvas, 0.2f, 1500.0, 9000.0);
        for (int channel = 0; channel < 2; ++channel)
        {
            auto ringA = Biquad::bandPass(rate, 2730.0, 40.0);
            auto ringB = Biquad::bandPass(rate, 4410.0, 60.0);
            float* data = shimmer.getWritePointer(channel);
            // The right side is evaluated before the sample is overwritten, so both resonances
            // hear the plain hiss and not each other.
            for (int i = 0; i < shimmer.getNumSamples(); ++i)
                data[i] = 0.3f * data[i] + 2.0f * ringA.process(data[i]) + 2.0f * ringB.process(data[i]);
        }
        addBuffer(canvas.texture, shimmer, 0.02f);
    }

    // Rattling chains: clusters of small bright hits.
    forEachEvent(canvas, 0.3,
                 [&](int at)
                 {
                     const int links = canvas.random.range(6, 20);
                     // Starts at the event and moves on by 10 to 60 milliseconds per link, so a
                     // rattle of 6 to 20 hits lasts up to about 1.2 seconds with an uneven rhythm.
                     int offset = at;
                     for (int l = 0; l < links; ++l)
                     {
                         auto hit = metalStrike(canvas, canvas.random.uniform(1800.0, 4200.0), 0.015, 3);
                         addPanned(canvas.texture, hit, offset, canvas.random.uniformFloat(0.1f, 0.3f),
                                   canvas.random.bipolar() * 0.6f);
                         offset += frames(canvas, canvas.random.uniform(0.01, 0.06));
                     }
                 });
}

void natureRain(LoopCanvas& canvas)
{
    const double rate = canvas.rate;
    // The wash of countless distant drops.
    Drift intensity(rate, 0.08, canvas.random);
    // Nearly independent channels make the rain surround the listener; the peak at 3500 Hz gives
    // it its patter.
    auto bed = bandHiss(canvas, 0.05f, 250.0, 9000.0, {3500.0, 0.6, 3.0});
    for (int channel = 0; channel < 2; ++channel)
    {
        PinkNoise pink;
        float* out = canvas.texture.getWritePointer(channel);
        const float* in = bed.getReadPointer(channel);
        for (int i = 0; i < canvas.textureFrames(); ++i)
        {
            // Both channels take their level from one drift in turn, so the rain swells
            // differently left and right.
            const float level = 0.22f + 0.05f * intensity.next();
            out[i] += (in[i] * 0.7f + pink.process(canvas.random.gaussianFloat()) * 0.15f) * level;
        }
    }

    // Near drops: ticks on leaves and a few bubbly plinks in puddles.
    forEachEvent(canvas, 140.0,
                 [&](int at)
                 {
                     // Of the 140 drops per second about 119 become ticks and 21 plinks.
                     if (canvas.random.chance(0.85))
                     {
                         auto tick = crackle(canvas, 2500.0, 9000.0, 0.4);
                         addPanned(canvas.texture, tick, at, levelBetween(canvas.random, -40.0, -14.0),
                                   canvas.random.bipolar());
                     }
                     else
                     {
                         const double f0 = canvas.random.uniform(1500.0, 4500.0);
                         const double decay = canvas.random.uniform(0.003, 0.01);
                         // Six time constants bring the plink down to about 0.25 percent, so it
                         // can end there without a fade.
                         Mono plink(static_cast<size_t>(decay * 6.0 * rate));
                         double phase = 0.0;
                         for (size_t i = 0; i < plink.size(); ++i)
                         {
                             const double t = static_cast<double>(i) / rate;
                             // The pitch climbs as the sound dies: 1.25 times the start after one
                             // time constant and 2.5 times at the end. The phase is summed because
                             // the frequency keeps changing.
                             phase += k_twoPi * f0 * (1.0 + t / decay * 0.25) / rate;
                             plink[i] = static_cast<float>(std::sin(phase) * std::exp(-t / decay));
                         }
                         addPanned(canvas.texture, plink, at, levelBetween(canvas.random, -36.0, -16.0),
                                   canvas.random.bipolar());
                     }
                 });
    // Drips from a gutter: slower, louder, lower.
    forEachEvent(canvas, 2.5,
                 [&](int at)
                 {
                     const double f0 = canvas.random.uniform(700.0, 1800.0);
                     const double decay = canvas.random.uniform(0.012, 0.03);
                     Mono drip(static_cast<size_t>(decay * 6.0 * rate));
                     double phase = 0.0;
                     for (size_t i = 0; i < drip.size(); ++i)
                     {
                         const double t = static_cast<double>(i) / rate;
                         // Rises more steeply than the small plinks, to 1.4 times after one time
                         // constant and about 3.4 times at the end.
                         phase += k_twoPi * f0 * (1.0 + t / decay * 0.4) / rate;
                         drip[i] = static_cast<float>(std::sin(phase) * std::exp(-t / decay));
                     }
                     addPanned(canvas.texture, drip, at, levelBetween(canvas.random, -18.0, -8.0),
                               canvas.random.bipolar() * 0.6f);
                 });

    // Distant thunder, once, well inside the loop.
    {
        const double length = 9.0;
        Mono thunder(static_cast<size_t>(length * rate));
        BrownNoise brown;
        auto low = Biquad::lowPass(rate, 140.0);
        auto cut = Biquad::highPass(rate, 25.0);
        for (size_t i = 0; i < thunder.size(); ++i)
        {
            const double t = static_cast<double>(i) / rate;
            // Builds up over 0.8 seconds, rolls by 40 percent about once a second and is down to
            // roughly 2 percent after 9 seconds.
            const double envelope =
                std::min(1.0, t / 0.8) * std::exp(-t / 2.2) * (1.0 + 0.4 * std::sin(k_twoPi * 0.9 * t));
            thunder[i] =
                cut.process(low.process(brown.process(canvas.random.gaussianFloat()))) * static_cast<float>(envelope);
        }
        // Positions in the texture count from before the loop, so the preroll is added. At a third
        // of 26.3 seconds the thunder runs from about 8.8 to 17.8 seconds and stays clear of the
        // crossfade, where such a long event could be heard to overlap.
        addPanned(canvas.texture, thunder, canvas.prerollFrames + canvas.loopFrames / 3, 0.5f, -0.2f);
    }
}

void paper(LoopCanvas& canvas)
{
    const double rate = canvas.rate;
    // Builds one gesture as a smooth rustle with sharp snaps on top and places it in the texture.
    // The density is the average number of snaps per second.
    auto crinkles = [&](int at, double length, double density, float loudness)
    {
        Mono gesture(static_cast<size_t>(length * rate), 0.0f);
        auto rustleBand = Biquad::bandPass(rate, canvas.random.uniform(1200.0, 3500.0), 0.5);
        const double bumps = canvas.random.uniform(1.0, 4.0);
        for (size_t i = 0; i < gesture.size(); ++i)
        {
            const double u = static_cast<double>(i) / static_cast<double>(gesture.size());
            // The power below 1 widens the half sine, so the rustle comes up quickly and holds.
            // One to four bumps ripple it by up to 40 percent, like a hand moving.
            const double envelope = std::pow(std::sin(std::numbers::pi * u), 0.6) *
                                    (0.6 + 0.4 * std::abs(std::sin(std::numbers::pi * bumps * u)));
            gesture[i] = rustleBand.process(canvas.random.gaussianFloat()) * static_cast<float>(envelope) * 0.25f;
        }
        double time = canvas.random.exponential(density);
        while (time < length)
        {
            auto snap = crackle(canvas, 2500.0, 8000.0, 0.35);
            const double u = time / length;
            const float envelope = static_cast<float>(std::sin(std::numbers::pi * u));
            const auto start = static_cast<size_t>(time * rate);
            // Snaps get a random level below full scale and also follow the gesture's half sine,
            // so they are loudest in the middle.
            const float gain = levelBetween(canvas.random, -24.0, 0.0) * envelope;
            // A snap that starts near the end is cut at the end of the gesture.
            for (size_t i = 0; i < snap.size() && start + i < gesture.size(); ++i)
                gesture[start + i] += snap[i] * gain;
            time += canvas.random.exponential(density);
        }
        addPanned(canvas.texture, gesture, at, loudness, canvas.random.bipolar() * 0.5f);
    };

    // Handling: rustles with crinkles, and now and then a sheet crumpled.
    forEachEvent(canvas, 1.3,
                 [&](int at)
                 {
                     // Seven in ten gestures are light handling. The others are longer on average,
                     // louder and several times denser, with a low thump for the mass of the
                     // crumpled sheet.
                     if (canvas.random.chance(0.7))
                         crinkles(at, canvas.random.uniform(0.25, 1.4), canvas.random.uniform(60.0, 250.0), 0.5f);
                     else
                     {
                         crinkles(at, canvas.random.uniform(0.6, 1.8), canvas.random.uniform(350.0, 800.0), 0.8f);
                         auto mass = noiseBurst(rate, canvas.random, 0.3, 0.06, 0.02);
                         auto low = Biquad::lowPass(rate, 350.0);
                         low.process(mass);
                         addPanned(canvas.texture, mass, at, 0.5f, 0.0f);
                     }
                 });

    // Page turns: a swoosh rising in pitch that ends in a flap.
    forEachEvent(canvas, 0.12,
                 [&](int at)
                 {
                     const double length = canvas.random.uniform(0.35, 0.6);
                     Mono swoosh(static_cast<size_t>(length * rate));
                     SweepFilter band(rate, SweepFilter::Type::bandpass, 1.2f);
                     for (size_t i = 0; i < swoosh.size(); ++i)
                     {
                         const double u = static_cast<double>(i) / static_cast<double>(swoosh.size());
                         // Multiplying by a power of 7 moves the band at an even musical speed,
                         // from 500 Hz over about 1320 Hz halfway to 3500 Hz at the end.
                         const float cutoff = static_cast<float>(500.0 * std::pow(7.0, u));
                         swoosh[i] = band.process(canvas.random.gaussianFloat(), cutoff) *
                                     static_cast<float>(std::sin(std::numbers::pi * u));
                     }
                     auto flap = crackle(canvas, 800.0, 2500.0, 1.2);
                     const size_t end = swoosh.size();
                     swoosh.resize(end + flap.size(), 0.0f);
                     // The flap begins half its length before the old end, so it overlaps the
                     // fading swoosh. The buffer was extended first to make room. The swoosh must
                     // be at least half as long as the flap, which its minimum of 0.35 seconds is
                     // there to cover.
                     for (size_t i = 0; i < flap.size(); ++i)
                         swoosh[end - flap.size() / 2 + i] += flap[i] * 0.8f;
                     addPanned(canvas.texture, swoosh, at, 0.6f, canvas.random.bipolar() * 0.4f);
                 });

    auto room = bandHiss(canvas, 0.5f, 60.0, 3000.0);
    addBuffer(canvas.texture, room, 0.004f);
}

void vinylCrackle(LoopCanvas& canvas)
{
    const double rate = canvas.rate;
    // Ten turns of the record per loop, so the rumble and the one scratch come round in step.
    const int turns = 10;
    // Ten turns in 17.125 seconds are about 0.58 turns per second, or 1.71 seconds per turn.
    const double turnFrequency = static_cast<double>(turns) / canvas.loopSeconds();

    auto surface = bandHiss(canvas, 0.35f, 300.0, 7000.0, {2500.0, 0.8, 3.0});
    addBuffer(canvas.texture, surface, 0.02f);

    for (int channel = 0; channel < 2; ++channel)
    {
        BrownNoise brown;
        auto low = Biquad::lowPass(rate, 45.0);
        auto cut = Biquad::highPass(rate, 12.0);
        float* out = canvas.texture.getWritePointer(channel);
        for (int i = 0; i < canvas.textureFrames(); ++i)
        {
            // Time is counted from the start of the loop, so the preroll is subtracted. Whole
            // turns per loop make the swell reach the same phase at both ends of the crossfade; it
            // varies the rumble between half and one and a half times its level.
            const double swell = 1.0 + 0.5 * std::sin(k_twoPi * turnFrequency * (i - canvas.prerollFrames) / rate);
            out[i] += cut.process(low.process(brown.process(canvas.random.gaussianFloat()))) *
                      static_cast<float>(0.02 * swell);
        }
    }

    // Dust: dense fine crackle, a few louder pops, each on one groove wall more than the other.
    forEachEvent(canvas, 45.0,
                 [&](int at)
                 {
                     addPanned(canvas.texture, crackle(canvas, 1500.0, 9000.0, 0.25), at,
                               levelBetween(canvas.random, -36.0, -8.0), canvas.random.bipolar() * 0.8f);
                 });
    forEachEvent(canvas, 1.3,
                 [&](int at)
                 {
                     auto pop = crackle(canvas, 500.0, 2500.0, 0.9);
                     // A very short burst of low noise gives the pop some weight, mixed in over
                     // the length both sounds share.
                     auto thump = noiseBurst(rate, canvas.random, 0.01, 0.002);
                     auto low = Biquad::lowPass(rate, 500.0);
                     low.process(thump);
                     for (size_t i = 0; i < std::min(pop.size(), thump.size()); ++i)
                         pop[i] += thump[i] * 1.5f;
                     addPanned(canvas.texture, pop, at, levelBetween(canvas.random, -6.0, 0.0) * 1.5f,
                               canvas.random.bipolar() * 0.6f);
                 });

    // The scratch that comes back every turn.
    auto scratch = crackle(canvas, 900.0, 3000.0, 0.7);
    // Half a turn into the loop, which keeps the scratch away from the seam: the first falls at
    // about 0.86 seconds, the last at 16.27.
    const int offset = canvas.loopFrames / (2 * turns);
    for (int t = 0; t < turns; ++t)
        addPanned(canvas.periodic, scratch, offset + t * canvas.loopFrames / turns, 0.5f, 0.3f, true);
}

// A bubble: a decaying sine whose pitch rises as it nears the surface.
Mono bubble(LoopCanvas& canvas, double radiusMm)
{
    // The pitch is inverse to the radius, so a bubble of 2 mm starts at 1630 Hz and one of 5 mm at
    // 652 Hz. The radius must be above zero.
    const double f0 = 3260.0 / radiusMm;
    // Larger bubbles ring longer: 12 milliseconds at 2 mm and 24 at 5 mm. The buffer holds seven
    // time constants, by which the sound is below a thousandth.
    const double decay = 0.004 + 0.004 * radiusMm;
    const double rise = canvas.random.uniform(0.1, 0.5);
    Mono out(static_cast<size_t>(decay * 7.0 * canvas.rate));
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / canvas.rate;
        phase += k_twoPi * f0 * (1.0 + rise * t / decay) / canvas.rate;
        // Ramps in over the first half cycle of the starting pitch, so the onset is soft in
        // proportion to the bubble's size.
        const double onset = std::min(1.0, t * f0 / 0.5);
        out[i] = static_cast<float>(std::sin(phase) * std::exp(-t / decay) * onset);
    }
    return out;
}

void waterBubbles(LoopCanvas& canvas)
{
    const double rate = canvas.rate;
    // Streams of bubbles from an aquarium stone, coming and going.
    forEachEvent(
        canvas, 0.35,
        [&](int at)
        {
            const double length = canvas.random.uniform(1.0, 4.0);
            const double density = canvas.random.uniform(8.0, 30.0);
            // Drawn once per stream, like the pan, so its bubbles sound as if they came from one
            // stone; single bubbles vary around these values.
            const double size = canvas.random.uniform(1.5, 5.0);
            const float pan = canvas.random.bipolar() * 0.7f;
            double time = 0.0;
            while (time < length)
            {
                // The stream swells and fades as a half sine. Its first bubble, at time 0, is
                // therefore silent.
                const double envelope = std::sin(std::numbers::pi * time / length);
                const double radius = size * canvas.random.uniform(0.6, 1.5);
                addPanned(canvas.texture, bubble(canvas, radius), at + frames(canvas, time),
                          static_cast<float>(envelope * std::pow(radius / 5.0, 1.2) * canvas.random.uniform(0.4, 1.0)),
                          pan + canvas.random.bipolar() * 0.15f);
                time += canvas.random.exponential(density);
            }
        });
    // Single larger bubbles and plops.
    forEachEvent(canvas, 3.0,
                 [&](int at)
                 {
                     const double radius = canvas.random.uniform(2.0, 9.0);
                     addPanned(canvas.texture, bubble(canvas, radius), at,
                               static_cast<float>(std::pow(radius / 5.0, 1.2) * 0.8), canvas.random.bipolar() * 0.8f);
                 });
    // Water moving: a soft low gurgle.
    Drift movement(rate, 0.5, canvas.random);
    for (int channel = 0; channel < 2; ++channel)
    {
        auto band = Biquad::bandPass(rate, 350.0, 0.8);
        auto low = Biquad::lowPass(rate, 900.0);
        float* out = canvas.texture.getWritePointer(channel);
        for (int i = 0; i < canvas.textureFrames(); ++i)
        {
            // The drift moves the level around 0.05. It runs on from the left channel into the
            // right, so the gurgle wanders independently on both sides.
            const float level = 0.05f * (1.0f + movement.next());
            out[i] += low.process(band.process(canvas.random.gaussianFloat())) * level;
        }
    }
}

void whiteNoise(LoopCanvas& canvas)
{
    // Written straight into the texture, with no filters and nothing in the periodic layer.
    // Correlation 0 gives fully independent channels.
    fillNoise(canvas, canvas.texture, 0.0f);
}
} // namespace

double LoopCanvas::loopFrequency(double wanted) const
{
    // Picks the nearest whole number of cycles per loop, but at least one, so a very low request
    // does not turn into a constant. The result may differ from the wanted frequency by up to half
    // a cycle per loop.
    const double cycles = std::max(1.0, std::round(wanted * loopSeconds()));
    return cycles / loopSeconds();
}

const std::vector<NoiseLoopRecipe>& noiseLoopRecipes()
{
    // Fields are the name, the length in seconds, the level and the function that fills the
    // canvas. The name also seeds the generator, so renaming a loop changes its sound as well as
    // its file name. The list is static because callers keep references to its entries.
    static const std::vector<NoiseLoopRecipe> recipes = {
        {"Amp Hiss", 4.000, -36.0, ampHiss},
        {"Amp Hum", 6.985, -30.0, ampHum},
        {"Beach", 21.016, -24.0, beach},
        {"Campfire", 27.589, -27.0, campfire},
        {"Cassette Static", 14.396, -34.0, cassetteStatic},
        {"Crowd", 25.380, -26.0, crowd},
        {"Interference", 11.294, -27.0, interference},
        {"Mechanical", 12.152, -24.0, mechanical},
        {"Metallic", 9.395, -27.0, metallic},
        {"Nature Rain", 26.306, -25.0, natureRain},
        {"Paper", 23.415, -28.0, paper},
        {"Tape Static", 12.628, -34.0, tapeStatic},
        {"Vinyl Crackle", 17.125, -32.0, vinylCrackle},
        {"Water Bubbles", 29.652, -27.0, waterBubbles},
        {"White Noise", 18.000, -32.0, whiteNoise},
    };
    return recipes;
}

Buffer renderNoiseLoop(const NoiseLoopRecipe& recipe)
{
    const double rate = k_noiseLoopRate;
    const int loopFrames = static_cast<int>(std::lround(recipe.seconds * rate));
    // One second is rendered ahead and thrown away, so filters have settled and earlier events are
    // already ringing when the loop begins.
    const int preroll = static_cast<int>(rate);
    // The quarter limit takes over for loops shorter than three seconds; longer ones use 0.75
    // seconds.
    const int crossfade = std::min(static_cast<int>(rate * 0.75), loopFrames / 4);
    LoopCanvas canvas{rate,
                      loopFrames,
                      preroll,
                      crossfade,
                      makeBuffer(2, preroll + loopFrames + crossfade),
                      makeBuffer(2, loopFrames),
                      Random::forName(recipe.name)};
    recipe.render(canvas);

    Buffer trimmed(2, loopFrames + crossfade);
    // Drops the preroll but keeps the extra frames after the loop, which makeSeamlessLoop needs to
    // close the seam.
    for (int channel = 0; channel < 2; ++channel)
        trimmed.copyFrom(channel, 0, canvas.texture, channel, preroll, loopFrames + crossfade);
    Buffer loop = makeSeamlessLoop(trimmed, loopFrames);
    for (int channel = 0; channel < 2; ++channel)
        loop.addFrom(channel, 0, canvas.periodic, channel, 0, loopFrames);
    // Comes last so that the level is measured on the complete mix of both layers.
    normalise(loop, recipe.rmsDb, -1.0);
    return loop;
}
} // namespace Velmo::Content
