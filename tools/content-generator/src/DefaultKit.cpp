// SPDX-License-Identifier: GPL-3.0-or-later
#include "DefaultKit.h"

#include "DrumVoices.h"
#include "HandVoices.h"
#include "TunedVoices.h"

#include <cstdio>
#include <map>
#include <stdexcept>

namespace Velmo::Content
{
namespace
{
// Kept under -0.3 dBFS with room for the encoder's rounding.
constexpr double k_peakDb = -1.0;

using Voice = std::function<Mono(Random&, double velocity)>;
using PitchedVoice = std::function<Mono(Random&, double frequency, double velocity)>;

// What is known of a sample before it has an id: how to render it, and the labels it carries into
// the kit. The helpers below fill it by position, so a moved or added field has to be matched in
// each of them. No sound is made until render is called.
struct Recipe
{
    // Owns its voice or parts by value, so a copy still works after the recipe map is gone.
    std::function<Buffer(Random&)> render;
    // Set for loops; one-shots and single notes leave it empty.
    std::optional<int> bpm;
    // Root and scale come as a pair, from tunedNote and tunedLoop.
    std::optional<std::string> root;
    std::optional<std::string> scale;
    bool percussive = true;
};

// Puts one rendered voice into a single channel and sets its level. As normalising comes after
// synthesis, a soft hit peaks as high as a hard one, and its velocity is heard in the character of
// the sound rather than in its loudness.
Buffer monoBuffer(const Mono& mono)
{
    Buffer buffer(1, static_cast<int>(mono.size()));
    buffer.copyFrom(0, 0, mono.data(), static_cast<int>(mono.size()));
    normalisePeak(buffer, k_peakDb);
    return buffer;
}

// Binds a voice to one fixed velocity for later rendering. The default of 1.0 equals an 'X' in a
// loop pattern, and the 0.4 of Conga Open Soft equals an 'o'.
Recipe oneShot(Voice voice, double velocity = 1.0)
{
    return {[voice = std::move(voice), velocity](Random& random) { return monoBuffer(voice(random, velocity)); },
            {},
            {},
            {},
            true};
}

// A single note sounding the root of its key.
Recipe tunedNote(int midi, std::string root, std::string scale, PitchedVoice voice)
{
    // The pitch comes from midi alone, while root is just a label, so the caller has to keep them
    // in agreement: 72 goes with C, 70 with BFlat. Unlike a one-shot, the result is marked as not
    // percussive.
    return {[midi, voice = std::move(voice)](Random& random)
            { return monoBuffer(voice(random, Tuned::noteFrequency(midi), 1.0)); },
            {},
            std::move(root),
            std::move(scale),
            false};
}

//--------------------------------------------------------------------------------------------
// The voices, by articulation.

Voice head(Hand::HeadSpec spec)
{
    // The spec is fixed when the voice is built, so what varies between calls is the generator and
    // the velocity.
    return [spec = std::move(spec)](Random& r, double v) { return Hand::handDrum(k_kitSampleRate, r, spec, v); };
}

// The four conga strokes take the pitch of the open drum and derive their own from it: given 330,
// the open tone and the mute use 330, the slap 363 and the heel 181.5. Giving them the same number
// keeps them on one drum.
Voice congaOpen(double pitch)
{
    return head({pitch, 0.22, {{1.58, 0.25}, {2.14, 0.1}}, 0.04, 0.02, 0.0, 1500.0, 0.0});
}
Voice congaSlap(double pitch)
{
    return head({pitch * 1.1, 0.07, {{1.58, 0.6}, {2.14, 0.4}}, 0.05, 0.01, 1.0, 1300.0, 0.0});
}
Voice congaMute(double pitch)
{
    return head({pitch, 0.045, {{1.58, 0.3}}, 0.02, 0.01, 0.3, 1200.0, 0.0});
}
Voice congaHeel(double pitch)
{
    return head({pitch * 0.55, 0.05, {{1.5, 0.2}}, 0.1, 0.01, 0.05, 800.0, 0.8});
}
// Takes a pitch because it serves both drums, at 440 and 640. The slap and the mute below have
// theirs built in.
Voice bongoOpen(double pitch)
{
    return head({pitch, 0.12, {{1.6, 0.3}, {2.3, 0.15}}, 0.03, 0.01, 0.1, 2000.0, 0.0});
}
Voice bongoSlap()
{
    return head({680.0, 0.05, {{1.6, 0.5}, {2.3, 0.4}}, 0.04, 0.008, 1.0, 2000.0, 0.0});
}
Voice bongoMute()
{
    return head({620.0, 0.03, {{1.6, 0.3}}, 0.02, 0.008, 0.35, 1800.0, 0.0});
}
Voice djembeBass()
{
    return head({75.0, 0.18, {{1.5, 0.2}}, 0.4, 0.03, 0.0, 1000.0, 0.6});
}
Voice djembeTone()
{
    return head({290.0, 0.14, {{1.59, 0.35}, {2.14, 0.2}}, 0.03, 0.01, 0.2, 1500.0, 0.0});
}
Voice djembeSlap()
{
    return head({420.0, 0.06, {{1.59, 0.5}, {2.3, 0.4}}, 0.05, 0.01, 1.2, 1800.0, 0.0});
}
// Bass and slap share one synthesis function; the flag is the sole difference between them.
Voice cajonBass()
{
    return [](Random& r, double v) { return Hand::cajon(k_kitSampleRate, r, false, v); };
}
Voice cajonSlap()
{
    return [](Random& r, double v) { return Hand::cajon(k_kitSampleRate, r, true, v); };
}
Voice frameLow()
{
    return head({105.0, 0.35, {{1.59, 0.3}, {2.14, 0.15}}, 0.06, 0.03, 0.05, 800.0, 0.4});
}
Voice frameRim()
{
    return head({560.0, 0.06, {{1.7, 0.4}}, 0.02, 0.01, 0.6, 2000.0, 0.0});
}
Voice frameFinger()
{
    return head({380.0, 0.04, {{1.6, 0.3}}, 0.0, 0.01, 0.4, 2500.0, 0.0});
}
Voice tablaNa()
{
    return head({520.0, 0.35, {{2.0, 0.6}, {3.0, 0.4}, {4.0, 0.2}, {5.0, 0.1}}, 0.0, 0.01, 0.3, 3000.0, 0.0});
}
Voice tablaTin()
{
    return head({520.0, 0.15, {{2.0, 0.3}, {3.0, 0.15}}, 0.0, 0.01, 0.15, 3000.0, 0.0});
}
Voice tablaGe()
{
    return head({95.0, 0.35, {{2.0, 0.2}}, 0.15, 0.05, 0.0, 800.0, 0.3});
}
Voice tablaGeBend()
{
    return [](Random& r, double v) { return Hand::bendingDrum(k_kitSampleRate, r, 80.0, 140.0, 0.15, 0.5, v); };
}
Voice tablaKa()
{
    return head({130.0, 0.03, {{1.5, 0.3}}, 0.0, 0.01, 0.5, 900.0, 0.6});
}
Voice clave()
{
    return [](Random& r, double v) { return Hand::woodStrike(k_kitSampleRate, r, 2500.0, 0.05, v); };
}
Voice woodblock(double pitch)
{
    return [pitch](Random& r, double v) { return Hand::woodStrike(k_kitSampleRate, r, pitch, 0.035, v); };
}
// A muted bell is the same bell with a shorter ring: Cowbell High and Cowbell Muted share 587 and
// 845 and differ in 0.12 against 0.025.
Voice cowbell(double low, double high, double ring)
{
    return [=](Random& r, double v) { return Hand::metalBell(k_kitSampleRate, r, low, high, ring, v); };
}
Voice agogo(double pitch)
{
    return [pitch](Random& r, double v) { return Hand::agogo(k_kitSampleRate, r, pitch, v); };
}
Voice timbale(double pitch, bool rimshot)
{
    return [=](Random& r, double v) { return Hand::timbale(k_kitSampleRate, r, pitch, rimshot, v); };
}
Voice paila()
{
    return [](Random& r, double v) { return Hand::shellHit(k_kitSampleRate, r, v); };
}
Voice rimClick()
{
    return [](Random& r, double v) { return Drums::rim(k_kitSampleRate, r, v); };
}
Voice clap()
{
    return [](Random& r, double v) { return Drums::clap(k_kitSampleRate, r, 0.09, v); };
}
Voice clapGroup()
{
    return [](Random& r, double v) { return Hand::clapGroup(k_kitSampleRate, r, 5, v); };
}
Voice snap()
{
    return [](Random& r, double v) { return Hand::snap(k_kitSampleRate, r, v); };
}
// Shaker, cabasa, egg shaker and seed rattle are this one voice with different numbers, and
// maracas calls the same function directly, so a change in Hand::beads is heard in all of them.
Voice beads(double seconds, double band, double density)
{
    return [=](Random& r, double v) { return Hand::beads(k_kitSampleRate, r, seconds, band, density, v); };
}
Voice shaker()
{
    return beads(0.12, 7500.0, 0.35);
}
Voice cabasa()
{
    return beads(0.18, 9500.0, 0.6);
}
Voice maracas()
{
    return [](Random& r, double v)
    {
        // Two gourds, a hair apart.
        auto out = Hand::beads(k_kitSampleRate, r, 0.1, 6500.0, 0.5, v);
        // Drawn from the same generator after the first gourd, so it gets random numbers of its
        // own. At velocity 0.75 it plays at 0.6.
        const auto second = Hand::beads(k_kitSampleRate, r, 0.1, 6000.0, 0.5, v * 0.8);
        const auto offset = static_cast<size_t>(0.012 * k_kitSampleRate);
        // Makes room for the later tail and pads it with silence: two gourds of n samples need n
        // plus offset. Without this the loop below would write past the end. The max keeps the
        // full first gourd when that is the longer one.
        out.resize(std::max(out.size(), second.size() + offset), 0.0f);
        for (size_t i = 0; i < second.size(); ++i)
            out[i + offset] += second[i];
        // The sum is not scaled back here; monoBuffer and groove both normalise after the voice
        // has run.
        return out;
    };
}
Voice guiro(double seconds)
{
    return [seconds](Random& r, double v) { return Hand::guiro(k_kitSampleRate, r, seconds, v); };
}
Voice tambourine(double seconds, bool struck)
{
    return [=](Random& r, double v) { return Hand::tambourine(k_kitSampleRate, r, seconds, struck, v); };
}

// Note 93 is the A of the tuned triangles, fixed here so that the sound fits a plain Voice and can
// sit in a percussive part. Its 0.3 lies between the 1.6 of Triangle A and the 0.12 of the muted
// one.
Voice triangleHit()
{
    return [](Random& r, double v) { return Hand::triangle(k_kitSampleRate, r, Tuned::noteFrequency(93), 0.3, v); };
}

// The pitched voices bind the sample rate but leave the frequency open, so tunedNote can ask for
// one note and groove for a whole series.
PitchedVoice kalimba()
{
    return [](Random& r, double f, double v) { return Tuned::kalimba(k_kitSampleRate, r, f, v); };
}
PitchedVoice marimba()
{
    return [](Random& r, double f, double v) { return Tuned::marimba(k_kitSampleRate, r, f, v); };
}
PitchedVoice steelPan()
{
    return [](Random& r, double f, double v) { return Tuned::steelDrum(k_kitSampleRate, r, f, v); };
}

//--------------------------------------------------------------------------------------------
// Loops: whole bars of sixteenths at a whole-number tempo; what rings past the end wraps round
// to the start, so each repeats seamlessly.

struct Part
{
    // One character per sixteenth: 'X' accent, 'x' normal, 'o' ghost, 'r' a roll of two
    // thirty-seconds, '.' rest. A shorter pattern repeats.
    std::string pattern;
    // Empty in a pitched part. groove looks at pitched first, so the empty function is not called,
    // but a part must supply one of the two.
    Voice voice;
    // Counts only in relation to the other parts, because groove normalises the finished mix. A
    // part on its own comes out at the same level with 1.0 or 0.5.
    float gain = 1.0f;
    float pan = 0.0f;
    // A pitched part takes its notes in turn, one per hit.
    PitchedVoice pitched = {};
    // Read in a circle. It advances per hit and not per step, so rests use up no note and a roll
    // uses one.
    std::vector<int> notes = {};
};

// Sets the strength a voice is rendered at and also scales its level in the mix. Any character
// other than the four hit symbols gives 0.0, which groove takes as a rest.
double velocityOf(char symbol)
{
    switch (symbol)
    {
        case 'X':
            return 1.0;
        case 'x':
            return 0.75;
        case 'o':
            return 0.4;
        case 'r':
            return 0.6;
        default:
            return 0.0;
    }
}

// Adds the hits of each part into one shared buffer, then filters and levels the whole. Takes,
// timing, choice of take and level all draw from the one generator in loop order, so moving a part
// or adding a hit changes the draws that follow. A pattern must not be empty, since its length is
// used as a divisor.
Buffer groove(int bpm, int bars, double swing, int channels, const std::vector<Part>& parts, Random& random)
{
    // The length of a sixteenth in seconds, a quarter of a beat: 0.15 at 100 bpm.
    const double step = 60.0 / bpm / 4.0;
    // Rounded once, for the loop as a whole. Hits are placed from s * step and not by adding up
    // frame counts, so rounding errors do not pile up. At sixteen steps a bar, two bars at 100 bpm
    // last 32 times 0.15, or 4.8 seconds.
    const int frames = static_cast<int>(std::lround(bars * k_stepsPerBar * step * k_kitSampleRate));
    auto buffer = makeBuffer(channels, frames);
    for (const auto& part : parts)
    {
        // Every stroke of a part comes from a few takes per note and strength, so a loop costs
        // a handful of voices, not one per hit.
        std::map<std::pair<int, char>, std::vector<Mono>> takes;
        // Lives as long as the part, so a melody runs on across the bar line even where the
        // pattern starts again.
        size_t nextNote = 0;
        for (int s = 0; s < bars * k_stepsPerBar; ++s)
        {
            // Over 32 steps a pattern of 16 characters plays twice, while one of 32, as in Djembe
            // Call 90, fills both bars once.
            const char symbol = part.pattern[static_cast<size_t>(s) % part.pattern.size()];
            const double velocity = velocityOf(symbol);
            // Leaving before nextNote moves makes the melody wait for the next hit.
            if (velocity <= 0.0)
                continue;
            // An unpitched part uses 0, which then serves only as a cache key. Otherwise the notes
            // wrap: Kalimba Riff C 100 has 16 hits for 12 notes, so its last four hits start the
            // tune again from 72.
            const int note = part.notes.empty() ? 0 : part.notes[nextNote++ % part.notes.size()];
            // The symbol is part of the key because a voice is rendered at its strength, not
            // merely turned down. The lookup creates an empty list the first time, and the test
            // below fills it.
            auto& variants = takes[{note, symbol}];
            if (variants.empty())
                for (int take = 0; take < 2; ++take)
                    variants.push_back(part.pitched ? part.pitched(random, Tuned::noteFrequency(note), velocity)
                                                    : part.voice(random, velocity));
            // Only odd steps are delayed, by a fraction of a step: a swing of 0.2 at 96 bpm puts
            // them 0.2 times 156.25, or 31.25 ms, late.
            const double swung = (s % 2 == 1) ? swing * step : 0.0;
            const int hits = symbol == 'r' ? 2 : 1;
            // The second stroke of a roll comes half a step after the first, 62.5 ms at 120 bpm.
            // Each stroke draws its own shift of up to 2 ms either way. On step 0 that could fall
            // before the start of the buffer, which the max prevents.
            for (int h = 0; h < hits; ++h)
            {
                // A player is never exactly on the grid.
                const double time = std::max(0.0, s * step + swung + random.uniform(-0.002, 0.002) + h * step / hits);
                // The bounds name the two takes made above, so they and the take count have to
                // change together.
                const auto& take = variants[static_cast<size_t>(random.range(0, 1))];
                // Velocity acts a second time here, on top of the rendering. An 'o' in a part with
                // gain 0.6 gets 0.6 times 0.4, or 0.24, less up to a tenth at random. The second
                // stroke of a roll is weakened further to 0.7 of its level.
                const float level =
                    part.gain * static_cast<float>(velocity) * random.uniformFloat(0.9f, 1.0f) * (h == 0 ? 1.0f : 0.7f);
                // The last argument asks for wrapping: a hit near the end rings on over the start
                // of the loop, which is what hides the seam.
                addPanned(buffer, take, static_cast<int>(time * k_kitSampleRate), level, part.pan, true);
            }
        }
    }
    // The filter alters the peak, so it has to run before normalising; in the other order the loop
    // could miss k_peakDb.
    highPass(buffer, k_kitSampleRate, 25.0);
    normalisePeak(buffer, k_peakDb);
    return buffer;
}

// One instrument: mono. Several together: stereo.
Recipe singleLoop(int bpm, double swing, std::vector<Part> parts)
{
    // The parts are copied into the lambda, and each render builds the two bars afresh from the
    // generator it is given, so a different generator state gives a different performance.
    return {[=](Random& random) { return groove(bpm, 2, swing, 1, parts, random); }, bpm, {}, {}, true};
}
Recipe mixedLoop(int bpm, double swing, std::vector<Part> parts)
{
    // Differs from singleLoop in having two channels, which is why the parts given to it carry a
    // pan as their fourth value.
    return {[=](Random& random) { return groove(bpm, 2, swing, 2, parts, random); }, bpm, {}, {}, true};
}
Recipe tunedLoop(int bpm, std::string root, std::string scale, int channels, std::vector<Part> parts)
{
    // Swing is fixed at 0.0, so tuned loops run straight. The caller picks the channels: 1 for a
    // riff alone, 2 when percussion joins it. These recipes carry a tempo as well as a root and
    // scale.
    return {[=](Random& random) { return groove(bpm, 2, 0.0, channels, parts, random); }, bpm, std::move(root),
            std::move(scale), false};
}

// Follows the field order of Part and leaves voice empty. Parts written as bare braces do the
// opposite: they stop at gain or pan, and pitched keeps its empty default.
Part pitchedPart(std::string pattern, PitchedVoice voice, std::vector<int> notes, float gain = 1.0f, float pan = 0.0f)
{
    return {std::move(pattern), {}, gain, pan, std::move(voice), std::move(notes)};
}

//--------------------------------------------------------------------------------------------
std::map<std::string, Recipe> recipes()
{
    // The keys must equal the names in defaultKitIds letter for letter, as defaultKit joins the
    // two and throws if either side has a name the other lacks. A key assigned twice would keep
    // just the later recipe. The tempo in a loop's name is plain text; the number passed to the
    // helper sets the real one, so the two are changed together.
    std::map<std::string, Recipe> r;
    // Hand and struck.
    r["Conga Open Low"] = oneShot(congaOpen(220.0));
    r["Conga Open High"] = oneShot(congaOpen(330.0));
    r["Conga Slap"] = oneShot(congaSlap(330.0));
    r["Conga Mute"] = oneShot(congaMute(330.0));
    r["Conga Heel"] = oneShot(congaHeel(330.0));
    r["Conga Open Soft"] = oneShot(congaOpen(300.0), 0.4);
    r["Bongo Macho"] = oneShot(bongoOpen(440.0));
    r["Bongo Hembra"] = oneShot(bongoOpen(640.0));
    r["Bongo Slap"] = oneShot(bongoSlap());
    r["Bongo Mute"] = oneShot(bongoMute());
    r["Djembe Bass"] = oneShot(djembeBass());
    r["Djembe Tone"] = oneShot(djembeTone());
    r["Djembe Slap"] = oneShot(djembeSlap());
    r["Cajon Bass"] = oneShot(cajonBass());
    r["Cajon Slap"] = oneShot(cajonSlap());
    // The cajon slap again at velocity 0.3; the recipe is a separate sample because velocity is
    // fixed when oneShot is called.
    r["Cajon Ghost"] = oneShot(cajonSlap(), 0.3);
    r["Frame Drum Low"] = oneShot(frameLow());
    r["Frame Drum Rim"] = oneShot(frameRim());
    r["Frame Drum Finger"] = oneShot(frameFinger());
    r["Tabla Na"] = oneShot(tablaNa());
    r["Tabla Tin"] = oneShot(tablaTin());
    r["Tabla Ge"] = oneShot(tablaGe());
    r["Tabla Ge Bend"] = oneShot(tablaGeBend());
    r["Tabla Ka"] = oneShot(tablaKa());
    r["Clave"] = oneShot(clave());
    r["Clave Soft"] = oneShot(clave(), 0.35);
    r["Woodblock High"] = oneShot(woodblock(1100.0));
    r["Woodblock Low"] = oneShot(woodblock(750.0));
    r["Cowbell High"] = oneShot(cowbell(587.0, 845.0, 0.12));
    r["Cowbell Low"] = oneShot(cowbell(420.0, 620.0, 0.14));
    r["Cowbell Muted"] = oneShot(cowbell(587.0, 845.0, 0.025));
    r["Agogo High"] = oneShot(agogo(940.0));
    r["Agogo Low"] = oneShot(agogo(690.0));
    r["Timbale High"] = oneShot(timbale(430.0, false));
    r["Timbale Low"] = oneShot(timbale(330.0, false));
    r["Timbale Rimshot"] = oneShot(timbale(430.0, true));
    r["Timbale Shell"] = oneShot(paila());
    r["Rim Click"] = oneShot(rimClick());
    r["Clap"] = oneShot(clap());
    r["Clap Group"] = oneShot(clapGroup());
    r["Finger Snap"] = oneShot(snap());
    r["Finger Snap Soft"] = oneShot(snap(), 0.4);

    // Shakers and scrapers.
    r["Shaker Short"] = oneShot(shaker());
    r["Shaker Long"] = oneShot(beads(0.4, 7000.0, 0.3));
    r["Shaker Soft"] = oneShot(beads(0.2, 6000.0, 0.25), 0.5);
    r["Egg Shaker"] = oneShot(beads(0.16, 5200.0, 0.4));
    r["Cabasa"] = oneShot(cabasa());
    r["Cabasa Turn"] = oneShot(beads(0.6, 9000.0, 0.5));
    r["Guiro Short"] = oneShot(guiro(0.12));
    r["Guiro Long"] = oneShot(guiro(0.45));
    r["Maracas"] = oneShot(maracas());
    r["Tambourine Hit"] = oneShot(tambourine(0.1, true));
    r["Tambourine Shake"] = oneShot(tambourine(0.3, false));
    r["Tambourine Roll"] = oneShot(tambourine(1.0, false));
    // The velocity parameter is unnamed because the sound ignores it; it is there so that the
    // lambda fits Voice.
    r["Rainstick"] = oneShot([](Random& rr, double) { return Hand::rainstick(k_kitSampleRate, rr, 2.5); });
    r["Seed Rattle"] = oneShot(beads(0.3, 3200.0, 0.2));

    // Misc and tuned.
    r["Kalimba C"] = tunedNote(72, "C", "major", kalimba());
    r["Kalimba A"] = tunedNote(69, "A", "minor", kalimba());
    r["Marimba F"] = tunedNote(65, "F", "major", marimba());
    r["Marimba D"] = tunedNote(62, "D", "minor", marimba());
    r["Steel Pan G"] = tunedNote(67, "G", "major", steelPan());
    r["Steel Pan E"] = tunedNote(64, "E", "minor", steelPan());
    r["Bell C"] = tunedNote(72, "C", "major",
                            [](Random& rr, double f, double v) { return Tuned::bell(k_kitSampleRate, rr, f, v); });
    r["Bell A"] = tunedNote(69, "A", "minor",
                            [](Random& rr, double f, double v) { return Tuned::bell(k_kitSampleRate, rr, f, v); });
    r["Glockenspiel E"] = tunedNote(
        88, "E", "major", [](Random& rr, double f, double v) { return Hand::glockenspiel(k_kitSampleRate, rr, f, v); });
    r["Triangle A"] =
        tunedNote(93, "A", "major",
                  [](Random& rr, double f, double v) { return Hand::triangle(k_kitSampleRate, rr, f, 1.6, v); });
    r["Triangle Muted A"] =
        tunedNote(93, "A", "major",
                  [](Random& rr, double f, double v) { return Hand::triangle(k_kitSampleRate, rr, f, 0.12, v); });
    // The name writes Bb but the root label is spelled BFlat; note 70 is that pitch.
    r["Vibraphone Bb"] =
        tunedNote(70, "BFlat", "major",
                  [](Random& rr, double f, double v) { return Tuned::vibraphone(k_kitSampleRate, rr, f, v); });
    r["Tongue Drum D"] = tunedNote(
        62, "D", "minor", [](Random& rr, double f, double v) { return Hand::tongueDrum(k_kitSampleRate, rr, f, v); });
    // The same wood voice as the clave and woodblock, but tuned from its note and given 0.25 where
    // the woodblock has 0.035.
    r["Log Drum G"] =
        tunedNote(55, "G", "minor",
                  [](Random& rr, double f, double v) { return Hand::woodStrike(k_kitSampleRate, rr, f, 0.25, v); });

    // Single loops: one instrument each.
    r["Conga Tumbao 100"] = singleLoop(100, 0.05,
                                       {{"X.......X.......", congaHeel(330.0), 0.8f},
                                        {"..x...x...x.....", congaMute(330.0), 0.6f},
                                        {"....X...........", congaSlap(330.0), 0.9f},
                                        {"............X.X.", congaOpen(220.0), 1.0f}});
    r["Conga Groove 118"] = singleLoop(118, 0.08,
                                       {{"x..x..x...x.x...", congaOpen(330.0), 0.9f},
                                        {"....X.......X..o", congaSlap(330.0), 0.8f},
                                        {"..o.....o.o...o.", congaOpen(220.0), 1.0f}});
    // The four lines interlock so that no step holds two strokes. Counting from 0, the 640 drum
    // takes steps 1, 9 and 15, which the others leave free.
    r["Bongo Martillo 96"] = singleLoop(96, 0.04,
                                        {{"X...............", bongoOpen(440.0), 1.0f},
                                         {"..x.x.x...x.x.x.", bongoMute(), 0.6f},
                                         {"........X.......", bongoSlap(), 0.8f},
                                         {".o.......o.....X", bongoOpen(640.0), 0.8f}});
    // The 440 drum plays steps 1, 3, 7, 9 and 11, exactly the rests of the 640 drum, so together
    // they fill all sixteen. Editing one line means editing the other.
    r["Bongo Fill 120"] = singleLoop(
        120, 0.0, {{"x.x.xxx.x.x.xrxr", bongoOpen(640.0), 0.8f}, {".x.x...x.x.x....", bongoOpen(440.0), 1.0f}});
    r["Djembe Pattern 105"] = singleLoop(105, 0.1,
                                         {{"X.....X.........", djembeBass(), 1.0f},
                                          {"..x.x.....x.x...", djembeTone(), 0.8f},
                                          {"........X.....X.", djembeSlap(), 0.7f}});
    // These patterns are 32 characters long and so cover both bars, with the busier ending heard
    // once per loop. All three need the same length to stay aligned.
    r["Djembe Call 90"] = singleLoop(90, 0.06,
                                     {{"X.......X.......X...............", djembeBass(), 1.0f},
                                      {"....x.x.....x.x.....x.x.x.x.x...", djembeTone(), 0.8f},
                                      {"..X.......X.......X.......X.XrX.", djembeSlap(), 0.7f}});
    r["Cajon Groove 90"] =
        singleLoop(90, 0.08, {{"X.......x.X.....", cajonBass(), 1.0f}, {"....X..o....X.o.", cajonSlap(), 0.8f}});
    // Swing moves odd steps only, and here just the final 'o', on step 15, is on one. It lands
    // 0.18 times 178.6, about 32 ms, late.
    r["Cajon Shuffle 84"] =
        singleLoop(84, 0.18, {{"X.....x.X.....x.", cajonBass(), 1.0f}, {"..o.X.o...o.X.oo", cajonSlap(), 0.7f}});
    r["Frame Drum 100"] = singleLoop(100, 0.05,
                                     {{"X.......X..x....", frameLow(), 1.0f},
                                      {"....x.......x...", frameRim(), 0.7f},
                                      {"..o.o.o...o.o.oo", frameFinger(), 0.5f}});
    r["Tabla Theka 96"] = singleLoop(96, 0.04,
                                     {{"X.....X.X.......", tablaGe(), 1.0f},
                                      {"..x.......x.....", tablaNa(), 0.8f},
                                      {"....x.......x.x.", tablaTin(), 0.7f},
                                      {"...............X", tablaGeBend(), 0.7f}});
    // The first two lines use the same rhythm as Bongo Fill 120, with rolls on steps 13 and 15,
    // and the low drum marks steps 0 and 8 over them.
    r["Tabla Run 112"] = singleLoop(112, 0.0,
                                    {{"x.x.xxx.x.x.xrxr", tablaNa(), 0.7f},
                                     {".o.o...o.o.o....", tablaKa(), 0.6f},
                                     {"X.......X.......", tablaGe(), 1.0f}});
    r["Clave Son 3-2 100"] = singleLoop(100, 0.0, {{"X..X...X....X.X.", clave(), 1.0f}});
    r["Clave Rumba 2-3 105"] = singleLoop(105, 0.0, {{"..X.X...X..X...X", clave(), 1.0f}});
    r["Woodblock Pulse 120"] = singleLoop(
        120, 0.0, {{"X...x...X...x.x.", woodblock(1100.0), 1.0f}, {"..o...o...o.....", woodblock(750.0), 0.8f}});
    r["Cowbell Pattern 112"] = singleLoop(112, 0.0,
                                          {{"X...X...X...X...", cowbell(420.0, 620.0, 0.14), 1.0f},
                                           {"..x.x.x...x.x.x.", cowbell(587.0, 845.0, 0.12), 0.7f}});
    r["Agogo Pattern 120"] =
        singleLoop(120, 0.05, {{"X.x...x.X...x...", agogo(940.0), 1.0f}, {"...x.x.....x.x.x", agogo(690.0), 0.9f}});
    r["Timbale Cascara 100"] = singleLoop(100, 0.0,
                                          {{"X.x.xX.xX.x.Xx.x", paila(), 0.8f},
                                           {"............X...", timbale(430.0, true), 1.0f},
                                           {"..............xx", timbale(330.0, false), 0.8f}});
    r["Claps 98"] = singleLoop(98, 0.1, {{"....X.......X...", clapGroup(), 1.0f}, {"..........o....o", clap(), 0.6f}});
    r["Finger Snaps 90"] =
        singleLoop(90, 0.12, {{"....X.......X...", snap(), 1.0f}, {"......o.......o.", snap(), 0.5f}});
    r["Shaker 16ths 100"] = singleLoop(100, 0.02, {{"XoxoXoxoXoxoXoxo", shaker(), 1.0f}});
    // Uses the numbers of the Egg Shaker one-shot. Six of the seven rendered 'o' and 'x' pairs
    // aside, it is the hits on odd steps that carry the swing.
    r["Shaker Swing 96"] = singleLoop(96, 0.2, {{"Xox.XoxoXox.Xoxo", beads(0.16, 5200.0, 0.4), 1.0f}});
    r["Cabasa 112"] = singleLoop(112, 0.04, {{"x.X.x.X.x.X.x.Xo", cabasa(), 1.0f}});
    // A step lasts about 143 ms at 105 bpm, so the 0.2 scrape covers nearly one and a half steps
    // and the 0.06 one stays within its own.
    r["Guiro 105"] =
        singleLoop(105, 0.0, {{"X.......X.......", guiro(0.2), 1.0f}, {"....x.x.....x.x.", guiro(0.06), 0.8f}});
    r["Tambourine 120"] = singleLoop(
        120, 0.05,
        {{"....X.......X...", tambourine(0.1, true), 1.0f}, {"x.o.x.o.x.o.x.ox", tambourine(0.08, false), 0.6f}});
    r["Maracas 126"] = singleLoop(126, 0.06, {{"XoxoXoxoXoxoXoxx", maracas(), 1.0f}});
    r["Kalimba Riff C 100"] =
        tunedLoop(100, "C", "major", 1,
                  {pitchedPart("X.x.x.X.x.x.X.x.", kalimba(), {72, 76, 79, 84, 79, 76, 72, 74, 77, 81, 77, 74})});
    // Nine hits a bar make 18 for 14 notes. The second bar therefore opens on the tenth note, 67,
    // and the last four hits return to 57, 60, 64 and 69.
    r["Marimba Riff Am 112"] = tunedLoop(
        112, "A", "minor", 1,
        {pitchedPart("X.xx.x.xX.x..x.x", marimba(), {57, 60, 64, 69, 64, 60, 55, 59, 62, 67, 64, 60, 57, 64})});
    // Six hits a bar make 12 for 10 notes, so the last two hits are 67 and 71 again, leading back
    // into the loop.
    r["Steel Pan Riff G 120"] = tunedLoop(
        120, "G", "major", 1, {pitchedPart("X..x..x.X.x.x...", steelPan(), {67, 71, 74, 72, 71, 69, 67, 74, 79, 78})});

    // Mixed loops: several instruments together.
    r["Salsa Groove 100"] = mixedLoop(100, 0.0,
                                      {{"X..X...X....X.X.", clave(), 0.6f, 0.3f},
                                       {"X.x.xX.xX.x.Xx.x", paila(), 0.4f, 0.5f},
                                       {"X.......X.......", congaHeel(330.0), 0.6f, -0.3f},
                                       {"..x...x...x.....", congaMute(330.0), 0.5f, -0.3f},
                                       {"....X...........", congaSlap(330.0), 0.7f, -0.3f},
                                       {"............X.X.", congaOpen(220.0), 0.8f, -0.5f},
                                       {"XoxoXoxoXoxoXoxo", maracas(), 0.3f, 0.6f}});
    // Both agogo parts share one pan value, so the two bells are heard as one instrument in one
    // place.
    r["Samba Groove 105"] = mixedLoop(105, 0.08,
                                      {{"X...X...X...X...", djembeBass(), 0.9f, 0.0f},
                                       {"x.xxx.xxx.xxx.xx", tambourine(0.08, false), 0.4f, 0.5f},
                                       {"X.x..x.x.X.x..x.", agogo(940.0), 0.4f, -0.4f},
                                       {"...x.x.....x.x.x", agogo(690.0), 0.4f, -0.4f},
                                       {"XoxoXoxoXoxoXoxo", shaker(), 0.3f, 0.3f}});
    // The rattle is asked for 0.3 seconds, while a step at 112 bpm lasts 134 ms, so its hits
    // overlap into a steady bed, kept low by the 0.3 gain.
    r["Afro Groove 112"] = mixedLoop(112, 0.1,
                                     {{"X.....X.........", djembeBass(), 1.0f, 0.0f},
                                      {"..x.x.....x.x...", djembeTone(), 0.7f, -0.2f},
                                      {"........X.....X.", djembeSlap(), 0.6f, -0.2f},
                                      {"X.X.XX.X.X.XX.X.", cowbell(587.0, 845.0, 0.12), 0.35f, 0.5f},
                                      {"xoxoxoxoxoxoxoxo", beads(0.3, 3200.0, 0.2), 0.3f, -0.5f}});
    r["Rumba 96"] = mixedLoop(96, 0.04,
                              {{"..X.X...X..X...X", clave(), 0.6f, 0.3f},
                               {"X.......X..x....", congaOpen(220.0), 0.8f, -0.4f},
                               {"...X..x....X..x.", congaSlap(330.0), 0.7f, 0.2f},
                               {"x.o.x.o.x.o.x.o.", rimClick(), 0.3f, 0.5f}});
    r["Bossa Percussion 126"] = mixedLoop(126, 0.02,
                                          {{"X..X..X...X..X..", rimClick(), 0.5f, 0.2f},
                                           {"XoxoXoxoXoxoXoxo", shaker(), 0.4f, -0.3f},
                                           {"X.....X.X.....X.", frameLow(), 0.8f, 0.0f},
                                           {"......x.......x.", triangleHit(), 0.15f, 0.6f}});
    // The cajon lines and their gains are those of Cajon Groove 90; the shaker part and a slightly
    // larger swing are what this loop adds.
    r["Cajon & Shaker 90"] = mixedLoop(90, 0.1,
                                       {{"X.......x.X.....", cajonBass(), 1.0f, 0.0f},
                                        {"....X..o....X.o.", cajonSlap(), 0.8f, 0.0f},
                                        {"XoxoXoxoXoxoXoxo", beads(0.16, 5200.0, 0.4), 0.35f, 0.4f}});
    r["Tabla & Bells 84"] = mixedLoop(84, 0.04,
                                      {{"X.....X.X.......", tablaGe(), 1.0f, -0.1f},
                                       {"..x.......x.....", tablaNa(), 0.8f, 0.2f},
                                       {"....x.......x.x.", tablaTin(), 0.6f, 0.2f},
                                       {"x.......x.......", cowbell(587.0, 845.0, 0.025), 0.3f, 0.6f},
                                       {"....x.......x...", snap(), 0.4f, -0.5f}});
    // Combines the bass and tone lines of Djembe Pattern 105 with two lines of Conga Groove 118,
    // set on opposite sides at -0.5 and 0.5.
    r["Hand Drum Circle 108"] = mixedLoop(108, 0.08,
                                          {{"X.....X.........", djembeBass(), 0.9f, 0.0f},
                                           {"..x.x.....x.x...", djembeTone(), 0.6f, -0.5f},
                                           {"x..x..x...x.x...", congaOpen(330.0), 0.6f, 0.5f},
                                           {"....X.......X..o", congaSlap(330.0), 0.5f, 0.5f},
                                           {"X.......X..x....", frameLow(), 0.6f, -0.2f},
                                           {"..x.x.x...x.x.x.", bongoMute(), 0.3f, 0.3f}});
    r["Shaker & Conga 108"] = mixedLoop(108, 0.06,
                                        {{"x..x..x...x.x...", congaOpen(330.0), 0.8f, -0.3f},
                                         {"....X.......X..o", congaSlap(330.0), 0.7f, -0.3f},
                                         {"XoxoXoxoXoxoXoxo", shaker(), 0.4f, 0.4f}});
    // The closing 'rrr' gives six strokes about 59.5 ms apart, half of the 119 ms step at 126 bpm,
    // with every second one weaker.
    r["Timbale Break 126"] = mixedLoop(126, 0.0,
                                       {{"X.x.xX.xX.x.Xx.x", paila(), 0.5f, 0.4f},
                                        {"....X.....X.X...", timbale(430.0, true), 0.8f, 0.2f},
                                        {"..x..x.x..x..rrr", timbale(330.0, false), 0.7f, -0.2f},
                                        {"X...X...X...X...", cowbell(420.0, 620.0, 0.14), 0.35f, -0.5f}});
    // The two tambourine lines repeat Tambourine 120 at lower gains, and the group clap falls on
    // the same steps, 4 and 12, as the struck tambourine.
    r["Tambourine Groove 120"] = mixedLoop(120, 0.05,
                                           {{"....X.......X...", tambourine(0.1, true), 0.8f, 0.3f},
                                            {"x.o.x.o.x.o.x.ox", tambourine(0.08, false), 0.4f, 0.3f},
                                            {"....X.......X...", clapGroup(), 0.7f, -0.2f},
                                            {"X.......X.x.....", cajonBass(), 1.0f, 0.0f}});
    // The riff is that of Kalimba Riff C 100, note for note. The shaker is an unpitched part in a
    // tuned loop, which works because groove chooses between voice and pitched for each part.
    r["Kalimba & Shaker C 100"] = tunedLoop(
        100, "C", "major", 2,
        {pitchedPart("X.x.x.X.x.x.X.x.", kalimba(), {72, 76, 79, 84, 79, 76, 72, 74, 77, 81, 77, 74}, 1.0f, -0.2f),
         {"XoxoXoxoXoxoXoxo", shaker(), 0.3f, 0.5f}});
    // Sixteen hits share ten notes, so the last six hits repeat the first six notes.
    r["Marimba & Congas F 105"] =
        tunedLoop(105, "F", "major", 2,
                  {pitchedPart("X.x..x.xX.x..x.x", marimba(), {65, 69, 72, 77, 72, 69, 67, 70, 74, 72}, 1.0f, 0.2f),
                   {"x..x..x...x.x...", congaOpen(330.0), 0.5f, -0.5f},
                   {"....X.......X..o", congaSlap(330.0), 0.4f, -0.5f}});
    // Plays the riff of Steel Pan Riff G 120 at 126 bpm, so a change to the tune has to be made in
    // both places.
    r["Steel Pan Party G 126"] =
        tunedLoop(126, "G", "major", 2,
                  {pitchedPart("X..x..x.X.x.x...", steelPan(), {67, 71, 74, 72, 71, 69, 67, 74, 79, 78}, 1.0f, 0.1f),
                   {"X.......X.......", djembeBass(), 0.7f, 0.0f},
                   {"XoxoXoxoXoxoXoxo", maracas(), 0.3f, -0.5f},
                   {"..x...x...x...x.", cowbell(587.0, 845.0, 0.12), 0.25f, 0.5f}});
    return r;
}
} // namespace

// The id settles more than the order: defaultKit puts it in the file name, and defaultKitCategory
// derives the row from it. Giving a sample a new number therefore renames its file and can move it
// to another category.
const std::vector<DefaultKitId>& defaultKitIds()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const std::vector<DefaultKitId> table = {
        {1, "Conga Open Low"},
        {2, "Conga Open High"},
        {3, "Conga Slap"},
        {4, "Conga Mute"},
        {5, "Conga Heel"},
        {6, "Conga Open Soft"},
        {7, "Bongo Macho"},
        {8, "Bongo Hembra"},
        {9, "Bongo Slap"},
        {10, "Bongo Mute"},
        {11, "Djembe Bass"},
        {12, "Djembe Tone"},
        {13, "Djembe Slap"},
        {14, "Cajon Bass"},
        {15, "Cajon Slap"},
        {16, "Cajon Ghost"},
        {17, "Frame Drum Low"},
        {18, "Frame Drum Rim"},
        {19, "Frame Drum Finger"},
        {20, "Tabla Na"},
        {21, "Tabla Tin"},
        {22, "Tabla Ge"},
        {23, "Tabla Ge Bend"},
        {24, "Tabla Ka"},
        {25, "Clave"},
        {26, "Clave Soft"},
        {27, "Woodblock High"},
        {28, "Woodblock Low"},
        {29, "Cowbell High"},
        {30, "Cowbell Low"},
        {31, "Cowbell Muted"},
        {32, "Agogo High"},
        {33, "Agogo Low"},
        {34, "Timbale High"},
        {35, "Timbale Low"},
        {36, "Timbale Rimshot"},
        {37, "Timbale Shell"},
        {38, "Rim Click"},
        {39, "Clap"},
        {40, "Clap Group"},
        {41, "Finger Snap"},
        {42, "Finger Snap Soft"},
        {43, "Shaker Short"},
        {44, "Shaker Long"},
        {45, "Shaker Soft"},
        {46, "Egg Shaker"},
        {47, "Cabasa"},
        {48, "Cabasa Turn"},
        {49, "Guiro Short"},
        {50, "Guiro Long"},
        {51, "Maracas"},
        {52, "Tambourine Hit"},
        {53, "Tambourine Shake"},
        {54, "Tambourine Roll"},
        {55, "Rainstick"},
        {56, "Seed Rattle"},
        {57, "Kalimba C"},
        {58, "Kalimba A"},
        {59, "Marimba F"},
        {60, "Marimba D"},
        {61, "Steel Pan G"},
        {62, "Steel Pan E"},
        {63, "Bell C"},
        {64, "Bell A"},
        {65, "Glockenspiel E"},
        {66, "Triangle A"},
        {67, "Triangle Muted A"},
        {68, "Vibraphone Bb"},
        {69, "Tongue Drum D"},
        {70, "Log Drum G"},
        {71, "Conga Tumbao 100"},
        {72, "Conga Groove 118"},
        {73, "Bongo Martillo 96"},
        {74, "Bongo Fill 120"},
        {75, "Djembe Pattern 105"},
        {76, "Djembe Call 90"},
        {77, "Cajon Groove 90"},
        {78, "Cajon Shuffle 84"},
        {79, "Frame Drum 100"},
        {80, "Tabla Theka 96"},
        {81, "Tabla Run 112"},
        {82, "Clave Son 3-2 100"},
        {83, "Clave Rumba 2-3 105"},
        {84, "Woodblock Pulse 120"},
        {85, "Cowbell Pattern 112"},
        {86, "Agogo Pattern 120"},
        {87, "Timbale Cascara 100"},
        {88, "Claps 98"},
        {89, "Finger Snaps 90"},
        {90, "Shaker 16ths 100"},
        {91, "Shaker Swing 96"},
        {92, "Cabasa 112"},
        {93, "Guiro 105"},
        {94, "Tambourine 120"},
        {95, "Maracas 126"},
        {96, "Kalimba Riff C 100"},
        {97, "Marimba Riff Am 112"},
        {98, "Steel Pan Riff G 120"},
        {99, "Salsa Groove 100"},
        {100, "Samba Groove 105"},
        {101, "Afro Groove 112"},
        {102, "Rumba 96"},
        {103, "Bossa Percussion 126"},
        {104, "Cajon & Shaker 90"},
        {105, "Tabla & Bells 84"},
        {106, "Hand Drum Circle 108"},
        {107, "Shaker & Conga 108"},
        {108, "Timbale Break 126"},
        {109, "Tambourine Groove 120"},
        {110, "Kalimba & Shaker C 100"},
        {111, "Marimba & Congas F 105"},
        {112, "Steel Pan Party G 126"},
    };
    return table;
}

// Ids count from 1, so one is taken off before dividing: the first k_samplesPerRow ids give row 0,
// and the next id begins row 1.
const std::string& defaultKitCategory(int id)
{
    // Rejects 0 as well, which the truncating division would otherwise place in the first row when
    // a row holds several samples.
    if (id < 1 || id > k_defaultKitSize)
        throw std::out_of_range("No row holds sample " + std::to_string(id));
    return k_defaultKitRowCategories[static_cast<size_t>((id - 1) / k_samplesPerRow)];
}

// Joins the id table with the recipes, in table order. Nothing is rendered here: each sample takes
// a copy of its render function for later use. A name found on one side only ends in
// std::logic_error, so a kit is returned only when the two lists match.
Kit defaultKit()
{
    // Serves as a checklist: each recipe is erased once used, so whatever remains at the end was
    // given no id. For the same reason a name listed twice in the table fails at its second
    // lookup.
    auto byName = recipes();
    Kit kit{k_defaultKitName, k_defaultKitName, uuidFromName(k_defaultKitName), k_factoryFormat, {}};
    for (const auto& [id, name] : defaultKitIds())
    {
        const auto recipe = byName.find(name);
        if (recipe == byName.end())
            throw std::logic_error("No sound for \"" + name + "\"");
        // Three digits, a space and the closing null take 5 of the 8 bytes. Id 7 gives "007 " and
        // so the file name "007 Bongo Macho.flac"; the padding makes files sort by id.
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%03d ", id);
        // Filled by position, like Recipe. An id beyond k_defaultKitSize stops here, because
        // defaultKitCategory throws.
        KitSample sample{id,
                         name,
                         prefix + name + ".flac",
                         defaultKitCategory(id),
                         recipe->second.bpm,
                         recipe->second.root,
                         recipe->second.scale,
                         recipe->second.percussive,
                         recipe->second.render};
        kit.samples.push_back(std::move(sample));
        // Has to come last, since erasing invalidates the iterator that the sample was filled
        // from.
        byName.erase(recipe);
    }
    // The map is sorted by name, so the message gives the alphabetically first of the recipes left
    // over.
    if (!byName.empty())
        throw std::logic_error("\"" + byName.begin()->first + "\" has no id");
    return kit;
}
} // namespace Velmo::Content
