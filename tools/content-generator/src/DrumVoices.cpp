// SPDX-License-Identifier: GPL-3.0-or-later
#include "DrumVoices.h"

#include <algorithm>
#include <array>

namespace Velmo::Content::Drums
{
namespace
{
// Builds one-shot drum sounds as mono sample buffers, computed from scratch at the caller's sample
// rate. A voice makes its layers (decaying sine modes, square-wave banks, filtered noise), adds
// them into one buffer, and in several cases bends the sum through tanh. Each public voice ends
// with the same short fade, so new layers or filters belong before that call. The random source is
// shared by reference and advances with each draw, so adding or moving a draw changes the sounds
// made after it. Durations are in seconds and are truncated to whole samples.
size_t length(double rate, double seconds)
{
    return static_cast<size_t>(rate * seconds);
}

// Adds rather than overwrites, and grows the target with silence when needed, so a voice can start
// from an empty buffer. A 50-sample source at offset 80 turns a 100-sample target into 130
// samples. The target is never shortened.
void mixInto(Mono& target, const Mono& source, double gain, size_t offset = 0)
{
    if (target.size() < source.size() + offset)
        target.resize(source.size() + offset, 0.0f);
    for (size_t i = 0; i < source.size(); ++i)
        target[offset + i] += static_cast<float>(gain) * source[i];
}

// A band-limited square, for the metallic oscillator banks.
class Square
{
public:
    // Phase is counted in cycles from 0 to 1, not radians, so the increment is cycles per sample:
    // 540 Hz at 48000 is 0.01125.
    Square(double rate, double frequency, double phase) : m_increment(frequency / rate), m_phase(phase) {}
    float next()
    {
        m_phase += m_increment;
        // One subtraction is enough only while the increment stays below 1, that is, while the
        // frequency is below the sample rate.
        if (m_phase >= 1.0)
            m_phase -= 1.0;
        double value = m_phase < 0.5 ? 1.0 : -1.0;
        // The two corrections smooth the jumps that would otherwise alias: the rising edge at
        // phase 0, then the falling edge at 0.5, which the half-cycle shift moves to 0 for the
        // same function.
        value += polyBlep(m_phase, m_increment);
        value -= polyBlep(std::fmod(m_phase + 0.5, 1.0), m_increment);
        return static_cast<float>(value);
    }

private:
    double m_increment;
    double m_phase;
};

// A pitched membrane: several modes whose pitch falls from a tensioned start.
Mono membrane(double rate, double pitchHz, const std::vector<std::array<double, 3>>& modes, double bend,
              double bendDecay, double lengthSeconds)
{
    Mono out(length(rate, lengthSeconds), 0.0f);
    // Each mode is {pitch ratio, amplitude, decay in seconds} and keeps its own phase, so modes
    // simply add up in the buffer.
    for (const auto& mode : modes)
    {
        const double ratio = mode[0], amplitude = mode[1], decay = mode[2];
        double phase = 0.0;
        for (size_t i = 0; i < out.size(); ++i)
        {
            const double t = static_cast<double>(i) / rate;
            // With a pitch of 100 Hz and a bend of 0.35, the first mode starts at 135 Hz and
            // settles towards 100. Summing phase step by step keeps the wave continuous while the
            // pitch moves.
            const double frequency = pitchHz * ratio * (1.0 + bend * std::exp(-t / bendDecay));
            // Keeps modes clear of half the sample rate, where they would alias. With a positive
            // bend the pitch is highest at the first sample, so a mode over the limit there adds
            // nothing at all.
            if (frequency >= rate * 0.45)
                break;
            phase += k_twoPi * frequency / rate;
            const double envelope = amplitude * std::exp(-t / decay);
            // The envelope only falls, so the rest of the mode would be inaudible. The snare's
            // last mode (0.2, 0.025 s) stops after about 0.3 s of its 0.6 s buffer.
            if (envelope < 1e-6)
                break;
            out[i] += static_cast<float>(std::sin(phase) * envelope);
        }
    }
    return out;
}

// Asks for eight decay times of noise, by which point an exponential is down to about 0.0003; a
// 1.5 ms decay gives 12 ms.
Mono stickNoise(double rate, Random& random, double decay, double lowHz, double highHz)
{
    return bandBurst(rate, random, decay * 8.0, decay, lowHz, highHz);
}

// Fades over 20 ms or a quarter of the voice, whichever is shorter, so a very short hit keeps its
// attack. At 48000 the quarter applies below 3840 samples.
void finishVoice(Mono& voice, double rate)
{
    fadeOut(voice, static_cast<int>(std::min(voice.size() / 4, length(rate, 0.02))));
}
} // namespace

Mono kick(double rate, Random& random, double startHz, double endHz, double pitchDecay, double ampDecay, double click,
          double drive, double velocity)
{
    // Covers the 20 ms hold plus seven decay times and a little more, so the body has fallen below
    // a thousandth before the buffer ends.
    const double lengthSeconds = ampDecay * 7.0 + 0.05;
    Mono out(length(rate, lengthSeconds), 0.0f);
    double phase = 0.0;
    const double attack = 0.0015;
    const double bright = 0.7 + 0.3 * velocity;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        // Velocity lowers only the start of the sweep. With 200 Hz falling to 50, velocity 0
        // starts at 140 Hz and reaches about 83 Hz after one pitchDecay.
        const double frequency = endHz + (startHz * bright - endHz) * std::exp(-t / pitchDecay);
        phase += k_twoPi * frequency / rate;
        // A short hold before the decay keeps the body round.
        const double envelope = std::min(1.0, t / attack) * (t < 0.02 ? 1.0 : std::exp(-(t - 0.02) / ampDecay));
        out[i] = static_cast<float>(std::sin(phase) * envelope);
    }
    // The beater: a click of filtered noise and a flash of a high sine.
    auto beater = stickNoise(rate, random, 0.0012, 1500.0, 9000.0);
    mixInto(out, beater, static_cast<float>(click * velocity * 0.9));
    auto flash = renderModes(rate, {{1700.0, click * 0.4 * velocity, 0.004}}, 0.03);
    mixInto(out, flash, 1.0f);
    // Dividing by tanh(drive) keeps a full-scale sample at 1.0 whatever the drive, while quieter
    // ones rise: at drive 2, 0.5 becomes about 0.79. Drive must not be zero, which would divide
    // zero by zero.
    for (auto& sample : out)
        sample = static_cast<float>(std::tanh(static_cast<double>(sample) * drive) / std::tanh(drive));
    finishVoice(out, rate);
    return out;
}

Mono snare(double rate, Random& random, double toneHz, double wireDecay, double toneLevel, double velocity)
{
    // Shell and head: the first modes of a circular membrane.
    auto body = membrane(
        rate, toneHz, {{1.0, 1.0, 0.06}, {1.59, 0.6, 0.045}, {2.14, 0.4, 0.035}, {2.30, 0.3, 0.03}, {2.65, 0.2, 0.025}},
        0.08, 0.015, 0.6);
    // Snare wires: bright noise with a rattle that outlasts the head.
    Mono wires = noiseBurst(rate, random, wireDecay * 6.0, wireDecay, 0.0008);
    auto high = Biquad::highPass(rate, 1800.0);
    // A harder hit opens the wires from 7 kHz up to 10 kHz; the stick noise below also scales with
    // velocity, but the body does not.
    auto low = Biquad::lowPass(rate, 7000.0 + 3000.0 * velocity);
    auto crack = Biquad::peak(rate, 4500.0, 1.0, 4.0);
    high.process(wires);
    low.process(wires);
    crack.process(wires);
    Mono out;
    mixInto(out, body, static_cast<float>(toneLevel));
    mixInto(out, wires, 0.9f);
    mixInto(out, stickNoise(rate, random, 0.0015, 800.0, 8000.0), 0.8 * velocity);
    for (auto& sample : out)
        sample = std::tanh(sample * 1.5f);
    finishVoice(out, rate);
    return out;
}

Mono clap(double rate, Random& random, double tail, double velocity)
{
    // Several hands a few milliseconds apart, then the room.
    Mono out;
    const int hands = 4;
    for (int h = 0; h < hands; ++h)
    {
        // The last hand takes the long tail and full gain, standing in for the room; the others
        // die within milliseconds.
        const double decay = h == hands - 1 ? tail : random.uniform(0.004, 0.007);
        auto burst = noiseBurst(rate, random, decay * 6.0, decay, 0.0005);
        mixInto(out, burst, h == hands - 1 ? 1.0f : random.uniformFloat(0.7f, 1.0f),
                length(rate, h * random.uniform(0.009, 0.013)));
    }
    auto band = Biquad::bandPass(rate, 1150.0 + 300.0 * velocity, 1.3);
    auto body = Biquad::peak(rate, 2600.0, 1.0, 3.0);
    auto cut = Biquad::highPass(rate, 500.0);
    band.process(out);
    body.process(out);
    cut.process(out);
    finishVoice(out, rate);
    return out;
}

Mono hat(double rate, Random& random, double decay, double velocity)
{
    // Six detuned squares at inharmonic ratios make the cymbal's metallic cluster.
    static constexpr std::array<double, 6> k_frequencies = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    // One draw scales all six squares, so their ratios stay fixed and only the overall pitch
    // varies between hits.
    const double scale = random.uniform(1.6, 1.7);
    std::vector<Square> bank;
    for (const double frequency : k_frequencies)
        bank.emplace_back(rate, frequency * scale, random.uniform());
    Mono out(length(rate, decay * 7.0 + 0.01), 0.0f);
    auto band = Biquad::bandPass(rate, 10000.0, 0.9);
    auto high = Biquad::highPass(rate, 7000.0);
    auto high2 = Biquad::highPass(rate, 6000.0);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        float metal = 0.0f;
        for (auto& square : bank)
            metal += square.next();
        const float air = random.gaussianFloat() * 0.8f;
        const double envelope = std::min(1.0, t / 0.0005) * std::exp(-t / decay);
        // The envelope multiplies after the filters, so their ringing cannot blur the attack or
        // lengthen the decay.
        out[i] = high2.process(
                     high.process(band.process((metal * 0.25f + air * static_cast<float>(0.5 + 0.3 * velocity))))) *
                 static_cast<float>(envelope);
    }
    finishVoice(out, rate);
    return out;
}

Mono tom(double rate, Random& random, double pitchHz, double decay, double velocity)
{
    // Velocity deepens the pitch drop: a 100 Hz tom starts at 124.5 Hz at velocity 0 and at 135 Hz
    // at 1.
    auto out =
        membrane(rate, pitchHz,
                 {{1.0, 1.0, decay}, {1.5, 0.35, decay * 0.5}, {1.98, 0.2, decay * 0.35}, {2.44, 0.1, decay * 0.25}},
                 0.35 * (0.7 + 0.3 * velocity), 0.04, decay * 6.0 + 0.05);
    mixInto(out, stickNoise(rate, random, 0.002, 300.0, 5000.0), 0.5 * velocity);
    for (auto& sample : out)
        sample = std::tanh(sample * 1.3f);
    finishVoice(out, rate);
    return out;
}

Mono rim(double rate, Random& random, double velocity)
{
    // The rim's two ringing bands, struck hard and clipped.
    Mono impulse = {1.0f, -0.5f};
    // The silence gives the narrow filters room to ring; without it they would return just two
    // samples.
    impulse.resize(length(rate, 0.12), 0.0f);
    Mono low(impulse), high(impulse);
    auto lowBand = Biquad::bandPass(rate, 455.0, 12.0);
    auto highBand = Biquad::bandPass(rate, 1667.0, 18.0);
    lowBand.process(low);
    highBand.process(high);
    Mono out;
    mixInto(out, low, 6.0f);
    mixInto(out, high, 9.0f);
    mixInto(out, stickNoise(rate, random, 0.0008, 2000.0, 12000.0), 0.6 * velocity);
    for (auto& sample : out)
        sample = std::tanh(sample * 2.5f);
    // Cutting the lows after the clipping also catches what the clipping adds there.
    auto cut = Biquad::highPass(rate, 200.0);
    cut.process(out);
    finishVoice(out, rate);
    return out;
}

Mono cowbell(double rate, Random& random, double velocity)
{
    Square first(rate, 540.0, random.uniform()), second(rate, 800.0, random.uniform());
    Mono out(length(rate, 0.6), 0.0f);
    auto band = Biquad::bandPass(rate, 2640.0, 0.8);
    auto body = Biquad::peak(rate, 800.0, 2.0, 6.0);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        // A bright strike, then the bell's longer ring.
        const double envelope = std::min(1.0, t / 0.0007) * (0.6 * std::exp(-t / 0.012) + 0.4 * std::exp(-t / 0.11));
        // After 50 ms the strike part of the envelope is down to about 0.01 while the ring is
        // still near 0.25.
        out[i] = body.process(band.process((first.next() + second.next()) * 0.5f)) * static_cast<float>(envelope);
    }
    mixInto(out, stickNoise(rate, random, 0.001, 3000.0, 10000.0), 0.3 * velocity);
    finishVoice(out, rate);
    return out;
}

Mono shaker(double rate, Random& random, double velocity)
{
    // Beads: a swarm of tiny clicks whose density swells and falls with the shake.
    const double lengthSeconds = 0.22;
    Mono out(length(rate, lengthSeconds), 0.0f);
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        // The clamp keeps the sine from going negative, since a negative base raised to 1.5 is not
        // a number.
        const double density =
            std::pow(std::sin(std::numbers::pi * std::min(1.0, t / lengthSeconds)), 1.5) * std::exp(-t / 0.09);
        // Density sets both the chance and the size of a click: at 0.5 a sample has a 17.5%
        // chance, at half size.
        if (random.chance(density * 0.35))
            out[i] += random.bipolar() * static_cast<float>(density);
        out[i] += random.gaussianFloat() * static_cast<float>(density) * 0.08f;
    }
    auto band = Biquad::bandPass(rate, 7000.0 + 1500.0 * velocity, 1.2);
    auto high = Biquad::highPass(rate, 3500.0);
    band.process(out);
    high.process(out);
    finishVoice(out, rate);
    return out;
}

Mono conga(double rate, Random& random, double pitchHz, bool slap, double velocity)
{
    // The buffer follows the decay: about 0.53 s for a slap and 1.37 s for an open tone.
    const double decay = slap ? 0.08 : 0.22;
    auto out =
        membrane(rate, pitchHz,
                 {{1.0, 1.0, decay}, {1.58, slap ? 0.6 : 0.25, decay * 0.4}, {2.14, slap ? 0.4 : 0.1, decay * 0.3}},
                 0.04, 0.02, decay * 6.0 + 0.05);
    mixInto(out, stickNoise(rate, random, slap ? 0.004 : 0.0015, slap ? 1200.0 : 400.0, 7000.0),
            (slap ? 0.9 : 0.35) * velocity);
    for (auto& sample : out)
        sample = std::tanh(sample * 1.2f);
    finishVoice(out, rate);
    return out;
}
} // namespace Velmo::Content::Drums
