// SPDX-License-Identifier: GPL-3.0-or-later
#include "TunedVoices.h"

#include <algorithm>

namespace Velmo::Content::Tuned
{
namespace
{
// Synthesises single notes into mono buffers. The struck voices sum decaying modes, mix a short
// noise burst in for the strike and end with finish, while pluck circulates noise in a delay line
// before the same ending. The held voices compute one sample at a time into a buffer longer than
// the note and let applyGate shape and trim it; wineGlass instead swells and fades by itself. Each
// voice draws from the caller's Random, so the order in which notes are rendered affects what each
// one gets. Times in seconds become sample counts by truncation.
size_t frames(double rate, double seconds)
{
    return static_cast<size_t>(rate * seconds);
}

// Adds in place. The target grows with silence when the source is longer and is never shortened,
// so a strike may outlast the body it is mixed into.
void mixInto(Mono& target, const Mono& source, float gain)
{
    if (target.size() < source.size())
        target.resize(source.size(), 0.0f);
    for (size_t i = 0; i < source.size(); ++i)
        target[i] += gain * source[i];
}

// The low-pass works in place on the burst, so a lower cutoff gives a softer strike.
Mono malletNoise(double rate, Random& random, double decay, double cutoff)
{
    auto noise = noiseBurst(rate, random, decay * 8.0, decay);
    auto low = Biquad::lowPass(rate, cutoff);
    low.process(noise);
    return noise;
}

// A note's gate: a short attack, held, and a release after the note's length.
void applyGate(Mono& voice, double rate, double attack, double lengthSeconds, double release)
{
    const double end = lengthSeconds + release;
    // The min means this can only shorten the voice. An electricPiano note of 1 s arrives as 1.6 s
    // and leaves as 1.36 s: the note, 0.35 s of release and 10 ms of silence. Callers must
    // allocate at least the note plus its release, or the tail ends before it reaches zero.
    voice.resize(std::min(voice.size(), frames(rate, end + 0.01)), 0.0f);
    for (size_t i = 0; i < voice.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        // The attack must be above zero, as the first sample would otherwise divide zero by zero.
        double gain = std::min(1.0, t / attack);
        // The release falls exponentially with a quarter of its length as time constant, so after
        // the full release the exponential is exp(-4). Subtracting that value and dividing by 1 -
        // exp(-4) makes the gain start at exactly 1 and land on 0, without a click at either end.
        // The max holds the last 10 ms at zero, where the difference turns negative.
        if (t > lengthSeconds)
            gain *= std::max(0.0, std::exp(-(t - lengthSeconds) / (release * 0.25)) - std::exp(-4.0)) /
                    (1.0 - std::exp(-4.0));
        voice[i] *= static_cast<float>(gain);
    }
}

// A ringing voice is damped over its last stretch instead of being cut while it still sounds.
void finish(Mono& voice)
{
    // Multiplying before dividing keeps the integer arithmetic from losing more than a fraction of
    // a sample. This has to follow the last mixInto, which can lengthen the buffer and would add
    // sound behind the fade.
    fadeOut(voice, static_cast<int>(voice.size() * 3 / 10));
}
} // namespace

// Equal temperament around note 69 at 440 Hz: note 57 gives 220 Hz and note 60 about 261.6 Hz. The
// 12.0 keeps the division from being an integer one.
double noteFrequency(int midiNote)
{
    return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0);
}

Mono marimba(double rate, Random& random, double frequency, double velocity)
{
    // The bar's tuned overtones (about 4 and 10 times the fundamental), dying faster the higher they are.
    const double decay = std::clamp(0.9 * std::pow(220.0 / frequency, 0.5), 0.25, 1.4);
    // Velocity scales the overtones but not the fundamental, so a harder hit sounds brighter more
    // than louder. The mallet's cutoff follows it too, from 2000 to 5000 Hz.
    auto out = renderModes(rate,
                           {{frequency, 1.0, decay},
                            {frequency * 3.99, 0.35 * velocity, decay * 0.25},
                            {frequency * 10.2, 0.12 * velocity, decay * 0.08}},
                           decay * 5.0);
    mixInto(out, malletNoise(rate, random, 0.002, 2000.0 + 3000.0 * velocity), 0.25f);
    finish(out);
    return out;
}

Mono vibraphone(double rate, Random& random, double frequency, double velocity)
{
    const double decay = 2.2;
    auto out = renderModes(rate,
                           {{frequency, 1.0, decay},
                            {frequency * 4.0, 0.25 * velocity, decay * 0.3},
                            {frequency * 10.0, 0.06 * velocity, decay * 0.1}},
                           decay * 3.5);
    // The motor's rotating discs.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] *= 1.0f - 0.3f * static_cast<float>(0.5 + 0.5 * std::sin(k_twoPi * 5.5 * static_cast<double>(i) / rate));
    mixInto(out, malletNoise(rate, random, 0.0015, 4000.0), 0.12f);
    finish(out);
    return out;
}

Mono bell(double rate, Random& random, double frequency, double velocity)
{
    // A tuned bell's partials: hum, prime, minor third, fifth, nominal and above.
    const std::vector<std::pair<double, double>> partials = {{0.5, 0.6},    {1.0, 1.0},    {1.183, 0.55},
                                                             {1.506, 0.35}, {2.0, 0.5},    {2.514, 0.2},
                                                             {2.662, 0.25}, {3.011, 0.15}, {4.166, 0.1}};
    std::vector<Mode> modes;
    // Each partial is mistuned by up to 0.1 %. Partials above 1.5 follow the velocity, which
    // begins with the fifth at 1.506; the three below keep their level. The decay shortens with
    // the ratio: 3.5 for the prime, about 2.0 for the nominal, and the hum's 6.1 is capped at 4.0.
    for (const auto& [ratio, amplitude] : partials)
        modes.push_back({frequency * ratio * random.uniform(0.999, 1.001), amplitude * (ratio > 1.5 ? velocity : 1.0),
                         std::min(4.0, 3.5 / std::pow(ratio, 0.8))});
    auto out = renderModes(rate, modes, 7.0);
    mixInto(out, malletNoise(rate, random, 0.001, 9000.0), 0.08f);
    finish(out);
    return out;
}

Mono kalimba(double rate, Random& random, double frequency, double velocity)
{
    auto out = renderModes(
        rate, {{frequency, 1.0, 1.3}, {frequency * 5.9, 0.25 * velocity, 0.12}, {frequency * 13.6, 0.08, 0.04}}, 5.0);
    // The box resonance under the tines.
    auto box = renderModes(rate, {{frequency * 0.5 + 90.0, 0.15, 0.06}}, 0.4);
    mixInto(out, box, 1.0f);
    mixInto(out, malletNoise(rate, random, 0.0008, 6000.0), 0.15f);
    finish(out);
    return out;
}

Mono pluck(double rate, Random& random, double frequency, double brightness, double decaySeconds, double velocity)
{
    // A plucked string: a noise-filled delay line with a damping average and an all-pass
    // that tunes the fractional part of the period.
    const double period = rate / frequency;
    // One trip round the loop lasts the whole samples of the line, half a sample from the
    // averaging and the fraction from the all-pass. At 48000 Hz and 440 Hz the period is 109.09,
    // which gives a line of 108, a fraction of 0.59 and a coefficient of about 0.257. The period
    // must be at least 1.5 samples, so that the line is not empty and the modulo below has a
    // divisor.
    const auto delay = static_cast<size_t>(std::floor(period - 0.5));
    const double fraction = period - 0.5 - static_cast<double>(delay);
    const double allpass = (1.0 - fraction) / (1.0 + fraction);
    std::vector<float> line(delay);
    auto colour = Biquad::lowPass(rate, 1500.0 + 8000.0 * brightness * velocity);
    for (auto& sample : line)
        sample = colour.process(random.bipolar());
    const double lengthSeconds = std::min(3.0, decaySeconds * 1.2 + 0.1);
    Mono out(frames(rate, lengthSeconds));
    size_t position = 0;
    float previous = 0.0f, allpassState = 0.0f, allpassInput = 0.0f;
    // The loss per trip round the string that makes it fall by 60 dB in the decay time.
    const auto damping = static_cast<float>(std::pow(10.0, -3.0 / (decaySeconds * frequency)));
    for (size_t i = 0; i < out.size(); ++i)
    {
        const float current = line[position];
        const float averaged = damping * 0.5f * (current + previous);
        previous = current;
        // First-order all-pass: it delays by the fraction without changing any level, so tuning
        // does not alter the decay.
        const float tuned = static_cast<float>(allpass) * (averaged - allpassState) + allpassInput;
        allpassInput = averaged;
        allpassState = tuned;
        // The processed sample replaces the one just read and comes round again after a full pass
        // of the line.
        line[position] = tuned;
        out[i] = current;
        position = (position + 1) % delay;
    }
    // The averaging lets a constant through untouched, so any offset in the noise fill would keep
    // circulating; this removes it from the output.
    auto cut = Biquad::highPass(rate, 40.0);
    cut.process(out);
    finish(out);
    return out;
}

Mono subBass(double rate, Random& random, double frequency, double lengthSeconds, double velocity)
{
    Mono out(frames(rate, lengthSeconds + 0.3));
    double phase = 0.0;
    // Analogue oscillators are never quite on pitch.
    frequency *= 1.0 + random.uniform(-0.0005, 0.0005);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        // A small drop into the note gives it a thump.
        phase += k_twoPi * frequency * (1.0 + 0.06 * std::exp(-t / 0.012)) / rate;
        const double body = std::sin(phase) + 0.18 * std::sin(2.0 * phase) + 0.06 * std::sin(3.0 * phase);
        // The tanh rounds the peaks and stays within 1; velocity raises the drive from 1.2 to 1.8,
        // adding harmonics more than level.
        out[i] = static_cast<float>(std::tanh(body * (1.2 + 0.6 * velocity)) * std::exp(-t / 2.5));
    }
    applyGate(out, rate, 0.003, lengthSeconds, 0.12);
    return out;
}

Mono fmBass(double rate, Random& random, double frequency, double lengthSeconds, double velocity)
{
    Mono out(frames(rate, lengthSeconds + 0.3));
    double carrier = 0.0, modulator = 0.0;
    frequency *= 1.0 + random.uniform(-0.0005, 0.0005);
    auto tone = Biquad::lowPass(rate, 2500.0 + 2500.0 * velocity, 0.9);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        // The modulation depth starts at 4.3 for full velocity and settles at 0.8, so the note
        // opens bright and darkens.
        const double index = (0.8 + 3.5 * velocity * std::exp(-t / 0.12));
        modulator += k_twoPi * frequency / rate;
        // Carrier and modulator advance equally, which keeps the sidebands on harmonics of the
        // note.
        carrier += k_twoPi * frequency / rate;
        const double value = std::sin(carrier + index * std::sin(modulator)) + 0.5 * std::sin(carrier);
        out[i] = tone.process(static_cast<float>(value * 0.6 * std::exp(-t / 1.5)));
    }
    applyGate(out, rate, 0.002, lengthSeconds, 0.08);
    return out;
}

Mono steelDrum(double rate, Random& random, double frequency, double velocity)
{
    // A pan's note area is tuned to the fundamental, octave and twelfth.
    auto out = renderModes(rate,
                           {{frequency, 1.0, 0.9},
                            {frequency * 2.0 * 1.002, 0.55 * velocity, 0.6},
                            {frequency * 3.0 * 0.998, 0.3 * velocity, 0.35},
                            {frequency * 4.0, 0.1, 0.2}},
                           3.5);
    // The rubber mallet's soft onset.
    for (size_t i = 0; i < out.size() && i < frames(rate, 0.004); ++i)
        out[i] *= static_cast<float>(static_cast<double>(i) / (rate * 0.004));
    mixInto(out, malletNoise(rate, random, 0.003, 1500.0), 0.15f);
    finish(out);
    return out;
}

Mono glassBottle(double rate, Random& random, double frequency, double velocity)
{
    auto out = renderModes(rate,
                           {{frequency, 1.0, 0.7},
                            {frequency * 2.32, 0.4 * velocity, 0.35},
                            {frequency * 4.25, 0.2 * velocity, 0.15},
                            {frequency * 6.63, 0.1, 0.07}},
                           2.8);
    // The strike is high-passed here rather than sent through malletNoise, whose low-pass would
    // remove the bright part that makes the clink.
    auto clink = noiseBurst(rate, random, 0.01, 0.0008);
    auto high = Biquad::highPass(rate, 4000.0);
    high.process(clink);
    mixInto(out, clink, 0.3f);
    finish(out);
    return out;
}

Mono wineGlass(double rate, Random& random, double frequency, double lengthSeconds)
{
    // A rubbed rim: the two slightly split halves of the ring mode beat slowly.
    Mono out(frames(rate, lengthSeconds));
    // The split is in Hz, so the beat period is 1.1 to 1.7 s whatever the note.
    const double split = random.uniform(0.6, 0.9);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double swell = std::min(1.0, t / 0.5);
        const double value = std::sin(k_twoPi * frequency * t) + std::sin(k_twoPi * (frequency + split) * t) +
                             0.12 * std::sin(k_twoPi * frequency * 2.0 * t) +
                             0.04 * std::sin(k_twoPi * frequency * 3.0 * t);
        out[i] = static_cast<float>(value * 0.5 * swell);
    }
    // The fade lies inside the requested length, unlike applyGate's release, which follows it.
    fadeOut(out, static_cast<int>(rate * 0.6));
    return out;
}

Mono pipe(double rate, Random& random, double frequency, double velocity)
{
    // A free metal tube rings with the overtones of a free-free beam.
    auto out = renderModes(rate,
                           {{frequency, 1.0, 2.2},
                            {frequency * 2.756, 0.5 * velocity, 1.2},
                            {frequency * 5.404, 0.25 * velocity, 0.6},
                            {frequency * 8.933, 0.1, 0.3}},
                           8.0);
    mixInto(out, malletNoise(rate, random, 0.0008, 9000.0), 0.1f);
    finish(out);
    return out;
}

Mono electricPiano(double rate, Random& random, double frequency, double lengthSeconds, double velocity)
{
    // Two operator pairs: the tone bar (1:1) and the tine's bright bark (1:14) that fades fast.
    Mono out(frames(rate, lengthSeconds + 0.6));
    // The detuning is in Hz, so it is a smaller interval on high notes than on low ones. It is
    // constant through the note, which lets the phase be computed straight from t.
    const double detune = random.uniform(-0.3, 0.3);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        const double w = k_twoPi * (frequency + detune) * t;
        const double body = std::sin(w + (0.6 + 1.2 * velocity) * std::exp(-t / 0.6) * std::sin(w));
        // Velocity scales the bark to nothing at 0, leaving the body alone.
        const double bark = std::sin(w + 1.5 * std::exp(-t / 0.02) * std::sin(14.0 * w)) * std::exp(-t / 0.05);
        out[i] = static_cast<float>((body * std::exp(-t / 1.8) + 0.25 * velocity * bark) * 0.6);
    }
    applyGate(out, rate, 0.002, lengthSeconds, 0.35);
    return out;
}

Mono sawStab(double rate, Random& random, double frequency, double lengthSeconds, double velocity)
{
    Mono out(frames(rate, lengthSeconds + 0.4), 0.0f);
    const int voices = 3;
    for (int v = 0; v < voices; ++v)
    {
        // The voices lie 9 cents below, on and 9 cents above the note: about 437.7, 440 and 442.3
        // Hz.
        const double detuned = frequency * std::pow(2.0, (v - 1) * 0.09 / 12.0);
        const double increment = detuned / rate;
        // A random start phase for each saw keeps the three from beginning in step.
        Sawtooth saw(random.uniform());
        for (size_t i = 0; i < out.size(); ++i)
            out[i] += static_cast<float>(saw.next(increment) / voices);
    }
    SweepFilter filter(rate, SweepFilter::Type::lowpass, 1.4f);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        // At full velocity the cutoff falls from 7500 Hz through about 3075 Hz at 0.18 s towards
        // 500 Hz. One filter runs over the summed saws, so they darken together.
        const auto cutoff = static_cast<float>(500.0 + (3000.0 + 4000.0 * velocity) * std::exp(-t / 0.18));
        out[i] = filter.process(out[i], cutoff);
    }
    applyGate(out, rate, 0.004, lengthSeconds, 0.25);
    return out;
}
} // namespace Velmo::Content::Tuned
