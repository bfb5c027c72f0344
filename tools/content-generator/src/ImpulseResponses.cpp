// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImpulseResponses.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Velmo::Content
{
namespace
{
// Synthesises loudspeaker impulse responses from a table of recipes. A recipe's name seeds the
// generator and its loudspeaker picks a cabinet; for each channel an excitation is then built from
// an impulse, box reflections and a noise ring, joined by a room if the recipe has one, and run
// through the cabinet's filters. The room is added before the filters, so the cabinet colours it
// too. The finished buffer is faded first and only then brought to its peak level.
struct Resonance
{
    double frequency;
    double q;
    double gainDb;
};

// A loudspeaker in its box: the driver's band with its low resonance, cone colourations, and
// the box's first reflections folded into the excitation.
struct Cabinet
{
    double lowHz;
    double lowQ;
    double highHz;
    std::vector<Resonance> resonances;
    // Delays after the direct impulse; polarity alternates in list order, starting negative.
    std::vector<double> reflectionsMs;
    double breakupHz;
    double breakupLevel;

    FilterChain chain(double rate) const
    {
        // A new chain for each call, so channels do not share filter memory. Two high-passes and
        // two low-passes at staggered corners make both edges steeper than one filter each would.
        FilterChain filters;
        filters.add(Biquad::highPass(rate, lowHz, lowQ))
            .add(Biquad::highPass(rate, lowHz * 0.7))
            .add(Biquad::lowPass(rate, highHz, 0.8))
            .add(Biquad::lowPass(rate, highHz * 1.25, 0.6));
        for (const auto& resonance : resonances)
            filters.add(Biquad::peak(rate, resonance.frequency, resonance.q, resonance.gainDb));
        return filters;
    }
};

// The excitation of one pick-up: the direct impulse, the box reflections and the cone's own
// short, rough ring.
Mono cabinetExcitation(const Cabinet& cabinet, double rate, int frames, Random& random, int delayFrames)
{
    Mono excitation(static_cast<size_t>(frames), 0.0f);
    // The index is used unchecked, so delayFrames has to be below frames; reflections and ring
    // that run past the end are dropped instead.
    excitation[static_cast<size_t>(delayFrames)] = 1.0f;
    float sign = -1.0f;
    for (const double ms : cabinet.reflectionsMs)
    {
        const auto at = static_cast<size_t>(delayFrames + ms * 0.001 * rate);
        if (at < excitation.size())
            excitation[at] += sign * random.uniformFloat(0.2f, 0.45f);
        sign = -sign;
    }
    auto ring = noiseBurst(rate, random, 0.012, 0.0015);
    auto band = Biquad::bandPass(rate, cabinet.breakupHz, 1.5);
    band.process(ring);
    for (size_t i = 0; i < ring.size() && static_cast<size_t>(delayFrames) + i < excitation.size(); ++i)
        excitation[static_cast<size_t>(delayFrames) + i] += ring[i] * static_cast<float>(cabinet.breakupLevel);
    return excitation;
}

// A room heard by a microphone: early reflections, then a diffuse tail whose highs die first.
void addRoom(Mono& excitation, double rate, Random& random, double rt60, double level, int delayFrames)
{
    const int frames = static_cast<int>(excitation.size());
    const int reflections = 14;
    for (int r = 0; r < reflections; ++r)
    {
        const double ms = random.uniform(2.5, 38.0);
        const auto at = static_cast<size_t>(delayFrames + ms * 0.001 * rate);
        if (at < excitation.size())
            excitation[at] += static_cast<float>(level * (random.chance(0.5) ? 1.0 : -1.0) * random.uniform(0.25, 0.7) *
                                                 std::exp(-ms / 40.0));
    }
    // The same white noise feeds both filters and is split at 2200 Hz, so each half can have its
    // own decay.
    auto darkTail = Biquad::lowPass(rate, 2200.0);
    auto brightTail = Biquad::highPass(rate, 2200.0);
    const double onset = 0.012;
    for (int i = delayFrames; i < frames; ++i)
    {
        const double t = (i - delayFrames) / rate;
        const double build = std::min(1.0, t / onset);
        // Ten to the power -3 is 60 dB down, reached at rt60; the highs get there at 0.45 of it,
        // 0.36 s for a room of 0.8 s. rt60 must not be zero.
        const double low = std::pow(10.0, -3.0 * t / rt60);
        const double high = std::pow(10.0, -3.0 * t / (rt60 * 0.45));
        const float white = random.gaussianFloat();
        excitation[static_cast<size_t>(i)] +=
            static_cast<float>(level * 0.12 * build *
                               (static_cast<double>(darkTail.process(white)) * low +
                                static_cast<double>(brightTail.process(white)) * high));
    }
}

Buffer finish(Buffer buffer, double rate, double soundingSeconds)
{
    const int sounding = soundingSeconds > 0.0
                             ? std::min(buffer.getNumSamples(), static_cast<int>(soundingSeconds * rate))
                             : buffer.getNumSamples();
    // A short fade so nothing ends on a step, then a healthy level for 24 bits.
    const int fade = std::min(sounding / 5, static_cast<int>(rate * 0.05));
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = sounding - fade; i < buffer.getNumSamples(); ++i)
        {
            const int into = i - (sounding - fade) + 1;
            // The comparison comes first, so a fade of zero frames is never divided by. For 3360
            // sounding frames at 48000 Hz the fade covers 672, starts at frame 2688 and holds zero
            // from frame 3359 to the buffer's end.
            const double gain = into >= fade ? 0.0 : 0.5 + 0.5 * std::cos(std::numbers::pi * into / fade);
            buffer.setSample(channel, i, buffer.getSample(channel, i) * static_cast<float>(gain));
        }
    normalisePeak(buffer, -1.0);
    return buffer;
}

Buffer renderCabinet(const Cabinet& cabinet, const ImpulseResponseRecipe& recipe, Random& random, double rt60,
                     double roomLevel)
{
    auto buffer = makeBuffer(recipe.channels, recipe.frames);
    for (int channel = 0; channel < recipe.channels; ++channel)
    {
        // Spaced microphones hear the speaker a fraction of a millisecond apart.
        const int delay = channel * static_cast<int>(recipe.rate * 0.00035);
        // The channels draw in turn from one generator, so their reflections and tails differ.
        auto excitation = cabinetExcitation(cabinet, recipe.rate, recipe.frames, random, delay);
        // Dry recipes also give a reverberation time of 0, which addRoom would divide by.
        if (roomLevel > 0.0)
            addRoom(excitation, recipe.rate, random, rt60, roomLevel, delay);
        auto chain = cabinet.chain(recipe.rate);
        chain.process(excitation);
        buffer.copyFrom(channel, 0, excitation.data(), recipe.frames);
    }
    return finish(std::move(buffer), recipe.rate, recipe.soundingSeconds);
}

// Values go by position: low corner and its Q, high corner, resonances, reflections, breakup. A
// negative third number in a resonance cuts instead of boosting, as at 3400 Hz here.
const Cabinet k_transistorRadio{
    350.0, 1.3, 4200.0, {{1000.0, 1.5, 4.0}, {2600.0, 3.0, 6.0}, {3400.0, 4.0, -5.0}}, {0.35, 0.7, 1.05}, 2800.0, 0.25};
const Cabinet k_comboCloseMic{90.0,       1.5,    5200.0, {{600.0, 1.2, -3.0}, {2200.0, 2.0, 5.0}, {3800.0, 3.0, 3.0}},
                              {1.2, 2.5}, 3000.0, 0.3};
const Cabinet k_comboRibbon{70.0,       1.2,    3800.0, {{1100.0, 1.0, 2.0}, {180.0, 1.0, 2.5}, {2900.0, 3.0, -3.0}},
                            {1.8, 3.6}, 2400.0, 0.15};
const Cabinet k_bookshelf{60.0,  0.9,    12000.0, {{120.0, 1.0, 2.0}, {3000.0, 1.5, -2.0}, {8000.0, 2.0, 2.0}},
                          {0.9}, 6000.0, 0.08};

const Cabinet& cabinetOf(Loudspeaker loudspeaker)
{
    // With no default case, compilers can warn about an unhandled new value. Bookshelf, and a
    // value outside the enum, reach the return below.
    switch (loudspeaker)
    {
        case Loudspeaker::TransistorRadio:
            return k_transistorRadio;
        case Loudspeaker::ComboCloseMic:
            return k_comboCloseMic;
        case Loudspeaker::ComboRibbonMic:
            return k_comboRibbon;
        case Loudspeaker::Bookshelf:
            break;
    }
    return k_bookshelf;
}
} // namespace

const std::vector<ImpulseResponseRecipe>& impulseResponseRecipes()
{
    // Speaker 0 B and Speaker 2 B share engine 1 and a length of 49386 frames; the final 0.07
    // silences the first after 3360 frames, so their trimmed lengths differ. Renaming an entry
    // changes its random draws and so its sound.
    static const std::vector<ImpulseResponseRecipe> recipes = {
        {"Speaker 0 A", 0, 0, 48000.0, 1, 1446, Loudspeaker::TransistorRadio, 0.0, 0.0},
        {"Speaker 0 B", 0, 1, 48000.0, 2, 49386, Loudspeaker::TransistorRadio, 0.45, 0.7, 0.07},
        {"Speaker 1 A", 1, 0, 44100.0, 1, 21989, Loudspeaker::ComboCloseMic, 0.0, 0.0},
        {"Speaker 1 B", 1, 1, 96000.0, 1, 13914, Loudspeaker::ComboRibbonMic, 0.12, 0.35},
        {"Speaker 2 A", 2, 0, 48000.0, 2, 49386, Loudspeaker::Bookshelf, 0.35, 0.25},
        {"Speaker 2 B", 2, 1, 48000.0, 2, 49386, Loudspeaker::Bookshelf, 0.8, 1.0},
    };
    return recipes;
}

Buffer renderImpulseResponse(const ImpulseResponseRecipe& recipe)
{
    auto random = Random::forName(recipe.name);
    return renderCabinet(cabinetOf(recipe.loudspeaker), recipe, random, recipe.roomSeconds, recipe.roomLevel);
}
} // namespace Velmo::Content
