// SPDX-License-Identifier: GPL-3.0-or-later
#include "Kits.h"

#include "DefaultKit.h"
#include "DrumVoices.h"
#include "FoleyVoices.h"
#include "TunedVoices.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>

namespace Velmo::Content
{
namespace
{

// Defines sound kits as data plus deferred render functions, renders their samples and writes
// their JSON documents. The kit builders fill lists of samples through small helpers that set the
// key, tempo and percussive fields and wrap a voice in a function; these voices run only when
// renderKitSample calls them. That call seeds a generator from the sample's file name and id, so a
// sample's sound does not depend on the others. Drum loops are placed from step patterns and
// melodic ones from note lists, and both wrap tails past the end back to the start.
Buffer toBuffer(const Mono& mono, double peakDb)
{
    Buffer buffer(1, static_cast<int>(mono.size()));
    buffer.copyFrom(0, 0, mono.data(), static_cast<int>(mono.size()));
    normalisePeak(buffer, peakDb);
    return buffer;
}

// Id 7 and "Open Hat" give "07 Open Hat.flac". The result also seeds the generator in
// renderKitSample, so renaming or renumbering a sample changes its audio as well as its file.
std::string audioName(int id, const std::string& name)
{
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%02d ", id);
    return prefix + name + ".flac";
}

KitSample oneShot(int id, std::string name, std::string category, double peakDb, std::function<Mono(Random&)> voice)
{
    KitSample sample{id, name, audioName(id, name), std::move(category), {}, {}, {}, true, {}};
    // The lambda owns the voice, since it runs after this call has returned. peakDb is the level
    // before the common gain in renderKitSample, so differences between samples survive as the
    // kit's balance.
    sample.render = [voice = std::move(voice), peakDb](Random& random) { return toBuffer(voice(random), peakDb); };
    return sample;
}

// The counterpart of oneShot for pitched sounds: percussive is false, and root and scale are set.
// The render function has to deliver a finished buffer at its own peak level, as monoVoice and
// chord do.
KitSample tuned(int id, std::string name, std::string category, std::string root, std::string scale,
                std::function<Buffer(Random&)> render)
{
    KitSample sample{id,    name, audioName(id, name), std::move(category), {}, std::move(root), std::move(scale),
                     false, {}};
    sample.render = std::move(render);
    return sample;
}

std::function<Buffer(Random&)> monoVoice(std::function<Mono(Random&)> voice, double peakDb = -1.5)
{
    return [voice = std::move(voice), peakDb](Random& random) { return toBuffer(voice(random), peakDb); };
}

// A chord spread across the stereo field, one voice per note.
std::function<Buffer(Random&)> chord(std::vector<int> notes, std::function<Mono(Random&, double frequency)> voice)
{
    return [notes = std::move(notes), voice = std::move(voice)](Random& random)
    {
        // All notes are rendered before the buffer is made, because its length is that of the
        // longest voice.
        std::vector<Mono> voices;
        size_t longest = 0;
        for (const int note : notes)
        {
            voices.push_back(voice(random, Tuned::noteFrequency(note)));
            longest = std::max(longest, voices.back().size());
        }
        auto buffer = makeBuffer(2, static_cast<int>(longest));
        for (size_t v = 0; v < voices.size(); ++v)
        {
            // Spreads the notes evenly: four land on -0.6, -0.2, 0.2 and 0.6. A single note stays
            // in the centre, which also avoids dividing by zero.
            const float pan =
                notes.size() > 1 ? -0.6f + 1.2f * static_cast<float>(v) / static_cast<float>(notes.size() - 1) : 0.0f;
            addPanned(buffer, voices[v], 0, 1.0f, pan);
        }
        normalisePeak(buffer, -1.5);
        return buffer;
    };
}

//--------------------------------------------------------------------------------------------
// Loops: two bars of 4/4 whose tails wrap round to the start, so each repeats seamlessly.

constexpr int k_bars = 2;

int loopFrames(int bpm)
{
    // Two bars of four beats last 480 / bpm seconds, 4 s at 120 bpm, rounded to whole frames. This
    // has to agree with stepSeconds, which spaces the hits within that length: 32 steps of 0.125
    // s.
    return static_cast<int>(std::lround(k_bars * 4 * 60.0 / bpm * k_kitSampleRate));
}

double stepSeconds(int bpm)
{
    return 60.0 / bpm / 4.0;
}

// One line of a drum loop. Gain and pan matter relative to the other tracks, because drumLoop
// normalises the sum.
struct Track
{
    // One character per sixteenth over both bars: 'X' accent, 'x' normal, 'o' ghost,
    // 'r' a roll of two thirty-seconds, '.' rest. A one-bar pattern repeats.
    std::string pattern;
    std::function<Mono(Random&, float velocity)> voice;
    float gain;
    float pan;
};

// Unknown characters count as rests. A roll's first hit gets 0.6 and its second 0.42 before random
// variation, as drumLoop plays the second at 70 percent.
float velocityOf(char step)
{
    switch (step)
    {
        case 'X':
            return 1.0f;
        case 'x':
            return 0.8f;
        case 'o':
            return 0.45f;
        case 'r':
            return 0.6f;
        default:
            return 0.0f;
    }
}

// The tracks share one generator and draw from it in list order, so adding, removing or moving a
// track alters the timing and level variations of those after it.
Buffer drumLoop(int bpm, double swing, const std::vector<Track>& tracks, Random& random)
{
    const int frames = loopFrames(bpm);
    auto buffer = makeBuffer(2, frames);
    const double step = stepSeconds(bpm);
    for (const auto& track : tracks)
    {
        for (int s = 0; s < k_bars * k_stepsPerBar; ++s)
        {
            // The pattern wraps by its own length: with 16 characters, step 20 reads character 4.
            // It must not be empty, since its length is the divisor.
            const char symbol = track.pattern[static_cast<size_t>(s) % track.pattern.size()];
            const float velocity = velocityOf(symbol);
            if (velocity <= 0.0f)
                continue;
            // Off-beat sixteenths are pushed late by the swing; a player is never exactly on the grid.
            const double swung = (s % 2 == 1) ? swing * step : 0.0;
            // Up to 2 ms either way, drawn once per step, so both hits of a roll shift together.
            const double humanised = random.uniform(-0.002, 0.002);
            const int hits = symbol == 'r' ? 2 : 1;
            for (int h = 0; h < hits; ++h)
            {
                // Swing is a fraction of a step: 0.12 at 90 bpm, where a step is 166.7 ms, delays
                // odd steps by 20 ms. The floor at zero matters for the first step, which a
                // negative variation would put before the buffer's start.
                const double time = std::max(0.0, s * step + swung + humanised + h * step / hits);
                const float played = velocity * random.uniformFloat(0.9f, 1.0f) * (h == 0 ? 1.0f : 0.7f);
                // The played velocity goes to the voice as well as into the gain. The last
                // argument wraps the tail round the loop's end.
                addPanned(buffer, track.voice(random, played), static_cast<int>(time * k_kitSampleRate),
                          track.gain * played, track.pan, true);
            }
        }
    }
    normalisePeak(buffer, -1.5);
    return buffer;
}

// One note of a melodic loop, timed in sixteenths from the loop's start; the steps are doubles, so
// a note may lie off the grid.
struct Note
{
    double step;
    double lengthSteps;
    int midi;
    float velocity;
};

// Feedback echoes of the circular loop, alternating sides.
void addPingPongEcho(Buffer& buffer, double delaySeconds, float feedback, int repeats)
{
    const Buffer dry(buffer);
    const int frames = buffer.getNumSamples();
    const int delay = static_cast<int>(delaySeconds * k_kitSampleRate);
    auto tone = Biquad::lowPass(k_kitSampleRate, 3500.0);
    // Filled completely before the first echo is written, so echoes are taken from the dry sound
    // and do not feed one another.
    Mono mono(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        mono[static_cast<size_t>(i)] = tone.process(0.5f * (dry.getSample(0, i) + dry.getSample(1, i)));
    float gain = feedback;
    for (int r = 1; r <= repeats; ++r)
    {
        // Odd repeats go to channel 1 and even ones to channel 0, so the buffer needs two
        // channels. With a feedback of 0.35, four repeats play at 0.35, 0.12, 0.043 and 0.015.
        float* out = buffer.getWritePointer(r % 2 == 1 ? 1 : 0);
        // The second remainder keeps the index in range, as % gives a negative result for a
        // negative left side: with 100 frames and a delay of 30, frame 10 gives -20 and reads
        // frame 80. Echoes of the loop's end thus sound at its start.
        for (int i = 0; i < frames; ++i)
            out[i] += gain * mono[static_cast<size_t>(((i - r * delay) % frames + frames) % frames)];
        gain *= feedback;
    }
}

Buffer melodicLoop(int bpm, const std::vector<Note>& notes,
                   const std::function<Mono(Random&, double frequency, double seconds, float velocity)>& voice,
                   float spread, Random& random)
{
    const int frames = loopFrames(bpm);
    auto buffer = makeBuffer(2, frames);
    const double step = stepSeconds(bpm);
    for (size_t n = 0; n < notes.size(); ++n)
    {
        const auto& note = notes[n];
        const auto rendered = voice(random, Tuned::noteFrequency(note.midi), note.lengthSteps * step, note.velocity);
        // Neighbours in the list go to opposite sides, at 30 to 100 percent of spread; a spread of
        // 0 keeps the line in the centre. The side depends on list position, so inserting a note
        // flips those after it.
        const float pan = spread * (n % 2 == 0 ? -1.0f : 1.0f) * random.uniformFloat(0.3f, 1.0f);
        addPanned(buffer, rendered, static_cast<int>(note.step * step * k_kitSampleRate), note.velocity, pan, true);
    }
    // The level is left to the caller, which may add echoes first and has to normalise after them.
    return buffer;
}

// The one bpm serves as the sample's metadata and drives the render, so the document's tempo
// matches the audio.
KitSample rhythmicLoop(int id, std::string name, int bpm, double swing, std::vector<Track> tracks)
{
    KitSample sample{id, name, audioName(id, name), "Rhythmic Loops", bpm, {}, {}, true, {}};
    sample.render = [bpm, swing, tracks = std::move(tracks)](Random& random)
    { return drumLoop(bpm, swing, tracks, random); };
    return sample;
}

// Here bpm is only metadata: the render function has to use the same tempo itself, or the sample's
// label and its length disagree.
KitSample melodic(int id, std::string name, int bpm, std::string root, std::string scale,
                  std::function<Buffer(Random&)> render)
{
    KitSample sample{id, name, audioName(id, name), "Melodic Loops", bpm, std::move(root), std::move(scale), false, {}};
    sample.render = std::move(render);
    return sample;
}

// The drum voices the loops are played with.
Track kickTrack(std::string pattern, double startHz = 160.0, double endHz = 50.0, double decay = 0.28)
{
    // Centred and at gain 1.0, the kick is the reference for a loop's balance: the other helpers
    // default to 0.7 or lower.
    return {std::move(pattern),
            [=](Random& random, float velocity)
            { return Drums::kick(k_kitSampleRate, random, startHz, endHz, 0.035, decay, 0.5, 1.6, velocity); },
            1.0f, 0.0f};
}

Track snareTrack(std::string pattern, double toneHz = 190.0, float pan = 0.05f)
{
    return {std::move(pattern),
            [=](Random& random, float velocity)
            { return Drums::snare(k_kitSampleRate, random, toneHz, 0.12, 0.8, velocity); },
            0.7f, pan};
}

Track clapTrack(std::string pattern)
{
    return {std::move(pattern),
            [](Random& random, float velocity) { return Drums::clap(k_kitSampleRate, random, 0.1, velocity); }, 0.55f,
            -0.05f};
}

// Decay separates closed from open hats: the kit's one-shots use 0.035 and 0.33, the loops values
// from 0.03 to 0.3. Gain and pan are parameters so that two hats can share a loop and stay
// distinct.
Track hatTrack(std::string pattern, double decay = 0.04, float gain = 0.3f, float pan = 0.3f)
{
    return {std::move(pattern),
            [=](Random& random, float velocity) { return Drums::hat(k_kitSampleRate, random, decay, velocity); }, gain,
            pan};
}

Track shakerTrack(std::string pattern)
{
    return {std::move(pattern),
            [](Random& random, float velocity) { return Drums::shaker(k_kitSampleRate, random, velocity); }, 0.35f,
            -0.35f};
}

Track congaTrack(std::string pattern, double pitchHz, bool slap, float pan)
{
    return {std::move(pattern),
            [=](Random& random, float velocity)
            { return Drums::conga(k_kitSampleRate, random, pitchHz, slap, velocity); },
            0.5f, pan};
}

Track rimTrack(std::string pattern)
{
    return {std::move(pattern),
            [](Random& random, float velocity) { return Drums::rim(k_kitSampleRate, random, velocity); }, 0.4f, 0.25f};
}

Track cowbellTrack(std::string pattern)
{
    return {std::move(pattern),
            [](Random& random, float velocity) { return Drums::cowbell(k_kitSampleRate, random, velocity); }, 0.3f,
            0.4f};
}

//--------------------------------------------------------------------------------------------
Kit drumKit()
{
    using namespace Drums;
    // The uuid is derived from the name given here, so a renamed kit gets a new identity.
    Kit kit{"Foundry Drums", "Foundry Drums", uuidFromName("Foundry Drums"), k_factoryFormat, {}};
    auto& s = kit.samples;
    // The peak levels set the balance between the samples, from -1 dB for the kicks to -9 dB for
    // the shaker. The ids become part of the file names and have to be distinct within the kit for
    // the names to sort in order.
    s.push_back(oneShot(1, "Kick Deep", "Drums", -1.0,
                        [](Random& r) { return kick(k_kitSampleRate, r, 140.0, 45.0, 0.045, 0.38, 0.35, 1.4); }));
    s.push_back(oneShot(2, "Kick Punch", "Drums", -1.0,
                        [](Random& r) { return kick(k_kitSampleRate, r, 230.0, 58.0, 0.025, 0.18, 0.9, 2.4); }));
    s.push_back(oneShot(3, "Snare Tight", "Drums", -2.0,
                        [](Random& r) { return snare(k_kitSampleRate, r, 230.0, 0.09, 0.7); }));
    s.push_back(
        oneShot(4, "Snare Fat", "Drums", -2.0, [](Random& r) { return snare(k_kitSampleRate, r, 170.0, 0.2, 1.0); }));
    s.push_back(oneShot(5, "Clap", "Drums", -3.0, [](Random& r) { return clap(k_kitSampleRate, r, 0.12); }));
    s.push_back(oneShot(6, "Closed Hat", "Drums", -6.0, [](Random& r) { return hat(k_kitSampleRate, r, 0.035); }));
    s.push_back(oneShot(7, "Open Hat", "Drums", -7.0, [](Random& r) { return hat(k_kitSampleRate, r, 0.33); }));
    s.push_back(oneShot(8, "Low Tom", "Drums", -2.0, [](Random& r) { return tom(k_kitSampleRate, r, 82.0, 0.35); }));
    s.push_back(oneShot(9, "Mid Tom", "Drums", -2.0, [](Random& r) { return tom(k_kitSampleRate, r, 120.0, 0.28); }));
    s.push_back(oneShot(10, "High Tom", "Drums", -2.0, [](Random& r) { return tom(k_kitSampleRate, r, 165.0, 0.22); }));
    s.push_back(oneShot(11, "Rim", "Drums", -4.0, [](Random& r) { return rim(k_kitSampleRate, r); }));
    s.push_back(oneShot(12, "Cowbell", "Drums", -6.0, [](Random& r) { return cowbell(k_kitSampleRate, r); }));
    s.push_back(oneShot(13, "Shaker", "Drums", -9.0, [](Random& r) { return shaker(k_kitSampleRate, r); }));
    s.push_back(oneShot(14, "Conga", "Drums", -4.0, [](Random& r) { return conga(k_kitSampleRate, r, 330.0, false); }));
    return kit;
}

Kit tunedKit()
{
    using namespace Tuned;
    Kit kit{"Glass Garden", "Glass Garden", uuidFromName("Glass Garden"), k_factoryFormat, {}};
    auto& s = kit.samples;
    // The lambdas copy f, since they run after this function has returned. Note numbers and root
    // labels are written separately and have to agree: 57 is nine semitones above the C at 48,
    // hence A.
    const auto f = noteFrequency;
    s.push_back(tuned(1, "Marimba C", "Instruments", "C", "major",
                      monoVoice([f](Random& r) { return marimba(k_kitSampleRate, r, f(60)); })));
    s.push_back(tuned(2, "Marimba A", "Instruments", "A", "minor",
                      monoVoice([f](Random& r) { return marimba(k_kitSampleRate, r, f(57)); })));
    s.push_back(tuned(3, "Vibraphone F", "Instruments", "F", "major",
                      monoVoice([f](Random& r) { return vibraphone(k_kitSampleRate, r, f(65)); })));
    s.push_back(tuned(4, "Bell E", "Instruments", "E", "minor",
                      monoVoice([f](Random& r) { return bell(k_kitSampleRate, r, f(76)); })));
    s.push_back(tuned(5, "Kalimba D", "Instruments", "D", "minor",
                      monoVoice([f](Random& r) { return kalimba(k_kitSampleRate, r, f(62)); })));
    s.push_back(tuned(6, "Pluck G", "Instruments", "G", "major",
                      monoVoice([f](Random& r) { return pluck(k_kitSampleRate, r, f(55), 0.7, 2.5); })));
    s.push_back(tuned(7, "Sub Bass A", "Instruments", "A", "minor",
                      monoVoice([f](Random& r) { return subBass(k_kitSampleRate, r, f(33), 1.2); })));
    s.push_back(tuned(8, "FM Bass E", "Instruments", "E", "minor",
                      monoVoice([f](Random& r) { return fmBass(k_kitSampleRate, r, f(40), 0.8); })));
    s.push_back(tuned(9, "Steel Drum C", "Instruments", "C", "major",
                      monoVoice([f](Random& r) { return steelDrum(k_kitSampleRate, r, f(72)); })));
    s.push_back(tuned(10, "Bottle F", "Tuned Foley", "F", "major",
                      monoVoice([f](Random& r) { return glassBottle(k_kitSampleRate, r, f(77)); })));
    s.push_back(tuned(11, "Wine Glass D", "Tuned Foley", "D", "minor",
                      monoVoice([f](Random& r) { return wineGlass(k_kitSampleRate, r, f(74), 3.0); })));
    s.push_back(tuned(12, "Pipe G", "Tuned Foley", "G", "major",
                      monoVoice([f](Random& r) { return pipe(k_kitSampleRate, r, f(67)); })));
    // The notes are C, C, E flat and G: a C minor triad with its root doubled an octave below.
    s.push_back(
        tuned(13, "Saw Chord Cm", "Instruments", "C", "minor",
              chord({48, 60, 63, 67}, [](Random& r, double hz) { return sawStab(k_kitSampleRate, r, hz, 0.5); })));
    s.push_back(tuned(14, "EP Chord Dm", "Instruments", "D", "minor",
                      chord({62, 65, 69, 72},
                            [](Random& r, double hz) { return electricPiano(k_kitSampleRate, r, hz, 1.2, 0.7f); })));
    return kit;
}

Kit loopKit()
{
    using namespace Tuned;
    Kit kit{"Block Party Loops", "Block Party Loops", uuidFromName("Block Party Loops"), k_factoryFormat, {}};
    auto& s = kit.samples;
    // Thirty-two characters spell out both bars, so the second can differ from the first; the
    // sixteen-character patterns in other loops simply repeat.
    s.push_back(rhythmicLoop(1, "Boom Bap 90", 90, 0.12,
                             {kickTrack("X.....x...x.....X.....x.......o.", 150.0, 48.0, 0.2),
                              snareTrack("....X.......X.......X.......X..o", 180.0),
                              hatTrack("x.x.x.x.x.x.x.x.x.x.x.x.x.xox.x.", 0.045, 0.28f)}));
    s.push_back(rhythmicLoop(2, "House Groove 124", 124, 0.04,
                             {kickTrack("X...X...X...X...", 170.0, 52.0, 0.25), clapTrack("....X.......X..."),
                              hatTrack("..x...x...x...x.", 0.16, 0.3f),
                              hatTrack("x.o.x.o.x.o.x.o.", 0.03, 0.18f, -0.3f), shakerTrack("oxoxoxoxoxoxoxox")}));
    // The long hat falls on the last sixteenth of each bar, so its second hit can ring past the
    // loop's end and be heard at the start.
    s.push_back(
        rhythmicLoop(3, "Breakbeat 110", 110, 0.06,
                     {kickTrack("X.........X.....X.x.......o.....", 190.0, 55.0, 0.22),
                      snareTrack("....X..o.o..X.......X..o....X.o.", 210.0), hatTrack("x.x.x.x.x.x.x.x.", 0.05, 0.25f),
                      hatTrack("...............x", 0.3, 0.25f, -0.2f)}));
    // No swing, so the rolls stay even: at 140 bpm a step is 107 ms and the two hits of a roll are
    // 54 ms apart. The closing rrr gives six hits in a row.
    s.push_back(rhythmicLoop(4, "Trap Hats 140", 140, 0.0,
                             {kickTrack("X......X..X.....X.........X..x..", 110.0, 42.0, 0.5),
                              clapTrack("........X...............X......."),
                              hatTrack("x.x.x.x.xrx.x.x.x.x.rrx.x.x.xrrr", 0.03, 0.3f)}));
    s.push_back(rhythmicLoop(5, "Shaker Groove 100", 100, 0.1,
                             {shakerTrack("XoxoXoxoXoxoXoxo"), kickTrack("X.......X.x.....", 130.0, 50.0, 0.3),
                              rimTrack("....x.......x..o")}));
    s.push_back(rhythmicLoop(6, "Conga Groove 118", 118, 0.08,
                             {congaTrack("x..x..x...x.x...", 330.0, false, -0.4f),
                              congaTrack("....X.......X..o", 250.0, true, 0.4f),
                              congaTrack("..o.....o.o...o.", 200.0, false, 0.1f), cowbellTrack("x.x..x.x..x.x..."),
                              shakerTrack("oxoxoxoxoxoxoxox")}));
    s.push_back(rhythmicLoop(7, "Hat Shuffle 128", 128, 0.16,
                             {hatTrack("xoxoXoxoxoxoXoxo", 0.035, 0.35f),
                              hatTrack("......x.......x.", 0.25, 0.3f, -0.3f), rimTrack("...o......o..o..")}));
    // The tom has no track helper, so its Track is written out in place as pattern, voice, gain
    // and pan.
    s.push_back(rhythmicLoop(
        8, "Downtempo 85", 85, 0.1,
        {kickTrack("X.........x.....X.......x.x.....", 120.0, 45.0, 0.25),
         snareTrack("....x.......x.......x.......x...", 160.0),
         hatTrack("x.o.x.o.x.o.x.ox", 0.06, 0.22f),
         {"..............x.", [](Random& r, float v) { return Drums::tom(k_kitSampleRate, r, 120.0, 0.28, v); }, 0.5f,
          -0.3f}}));

    s.push_back(melodic(9, "Bass Line Am 124", 124, "A", "minor",
                        [](Random& r)
                        {
                            std::vector<Note> notes = {{0, 2, 33, 1.0f},  {3, 1, 45, 0.6f},  {4, 2, 33, 0.9f},
                                                       {7, 1, 36, 0.7f},  {8, 2, 38, 0.9f},  {11, 1, 40, 0.7f},
                                                       {12, 3, 33, 1.0f}, {16, 2, 33, 1.0f}, {19, 1, 45, 0.6f},
                                                       {20, 2, 31, 0.9f}, {24, 2, 29, 0.9f}, {27, 1, 31, 0.7f},
                                                       {28, 2, 28, 0.9f}, {30, 1, 40, 0.6f}};
                            auto buffer = melodicLoop(
                                124, notes,
                                [](Random& rr, double hz, double seconds, float v)
                                { return fmBass(k_kitSampleRate, rr, hz, seconds, v); },
                                0.0f, r);
                            normalisePeak(buffer, -1.5);
                            return buffer;
                        }));
    s.push_back(melodic(10, "Pluck Arp Cm 128", 128, "C", "minor",
                        [](Random& r)
                        {
                            // Eight steps per chord: C minor, B flat, A flat and G, whose G leads
                            // back to the C minor at the loop's start.
                            const int pattern[] = {60, 63, 67, 72, 67, 63, 60, 63, 58, 62, 65, 70, 65, 62, 58, 62,
                                                   56, 60, 63, 68, 63, 60, 56, 60, 55, 59, 62, 67, 62, 59, 55, 59};
                            std::vector<Note> notes;
                            // One note per step fills the two bars exactly, with an accent on each
                            // beat.
                            for (int i = 0; i < 32; ++i)
                                notes.push_back({static_cast<double>(i), 1.0, pattern[i], i % 4 == 0 ? 1.0f : 0.7f});
                            auto buffer = melodicLoop(
                                128, notes,
                                [](Random& rr, double hz, double, float v)
                                { return pluck(k_kitSampleRate, rr, hz, 0.55, 0.5, v); },
                                0.3f, r);
                            // Three sixteenths, 0.35 s at 128 bpm, so the first echo of a beat
                            // falls between beats. Normalising has to follow, as the echoes can
                            // raise the peak.
                            addPingPongEcho(buffer, stepSeconds(128) * 3.0, 0.35f, 4);
                            normalisePeak(buffer, -1.5);
                            return buffer;
                        }));
    s.push_back(melodic(
        11, "Marimba Riff F 100", 100, "F", "major",
        [](Random& r)
        {
            std::vector<Note> notes = {{0, 1, 65, 1.0f},  {2, 1, 69, 0.7f},  {3, 1, 72, 0.8f},  {6, 1, 70, 0.7f},
                                       {8, 1, 69, 0.9f},  {10, 1, 67, 0.7f}, {11, 1, 65, 0.8f}, {14, 1, 62, 0.6f},
                                       {16, 1, 65, 1.0f}, {18, 1, 69, 0.7f}, {19, 1, 72, 0.8f}, {22, 1, 74, 0.8f},
                                       {24, 1, 72, 0.9f}, {26, 1, 70, 0.7f}, {27, 1, 67, 0.7f}, {30, 1, 64, 0.6f}};
            auto buffer = melodicLoop(
                100, notes, [](Random& rr, double hz, double, float v) { return marimba(k_kitSampleRate, rr, hz, v); },
                0.4f, r);
            normalisePeak(buffer, -1.5);
            return buffer;
        }));
    s.push_back(melodic(12, "EP Chords Dm 90", 90, "D", "minor",
                        [](Random& r)
                        {
                            std::vector<Note> notes;
                            // The chords at steps 0 and 16 open the bars and last 9 steps, those
                            // at 10 and 26 last 5, which leaves one step free before each next
                            // chord.
                            const std::vector<std::pair<double, std::vector<int>>> chords = {
                                {0, {50, 62, 65, 69, 72}},
                                {10, {50, 62, 65, 69, 72}},
                                {16, {46, 62, 65, 69, 70}},
                                {26, {48, 60, 64, 67, 70}}};
                            // Five notes per chord is an odd count, so the alternating sides in
                            // melodicLoop start each chord opposite to the one before: the repeat
                            // of the first chord is mirrored.
                            for (const auto& [step, pitches] : chords)
                                for (const int pitch : pitches)
                                    notes.push_back({step, step == 0 || step == 16 ? 9.0 : 5.0, pitch, 0.75f});
                            auto buffer = melodicLoop(
                                90, notes,
                                [](Random& rr, double hz, double seconds, float v)
                                { return electricPiano(k_kitSampleRate, rr, hz, seconds, v); },
                                0.5f, r);
                            normalisePeak(buffer, -1.5);
                            return buffer;
                        }));
    s.push_back(melodic(13, "Bell Melody Em 110", 110, "E", "minor",
                        [](Random& r)
                        {
                            std::vector<Note> notes = {{0, 4, 76, 1.0f},  {4, 2, 79, 0.8f},  {6, 2, 78, 0.7f},
                                                       {8, 4, 74, 0.9f},  {12, 4, 71, 0.7f}, {16, 4, 76, 1.0f},
                                                       {20, 2, 83, 0.8f}, {22, 2, 81, 0.7f}, {24, 6, 79, 0.9f},
                                                       {30, 2, 78, 0.6f}};
                            auto buffer = melodicLoop(
                                110, notes,
                                [](Random& rr, double hz, double, float v) { return bell(k_kitSampleRate, rr, hz, v); },
                                0.35f, r);
                            addPingPongEcho(buffer, stepSeconds(110) * 3.0, 0.3f, 3);
                            normalisePeak(buffer, -1.5);
                            return buffer;
                        }));
    s.push_back(melodic(14, "Sub Line Gm 140", 140, "G", "minor",
                        [](Random& r)
                        {
                            // Written as a single line: no note is longer than the gap to the
                            // next, and the last ends exactly at step 32, the loop's end.
                            std::vector<Note> notes = {{0, 6, 31, 1.0f},  {7, 1, 31, 0.7f},  {10, 4, 34, 0.9f},
                                                       {16, 6, 31, 1.0f}, {23, 1, 31, 0.7f}, {26, 3, 29, 0.9f},
                                                       {29, 3, 27, 0.9f}};
                            auto buffer = melodicLoop(
                                140, notes,
                                [](Random& rr, double hz, double seconds, float v)
                                { return subBass(k_kitSampleRate, rr, hz, seconds, v); },
                                0.0f, r);
                            normalisePeak(buffer, -1.5);
                            return buffer;
                        }));
    return kit;
}
Kit householdKit()
{
    using namespace Foley;
    Kit kit{"Kitchen Drawer", "Kitchen Drawer", uuidFromName("Kitchen Drawer"), k_factoryFormat, {}};
    auto& s = kit.samples;
    // These voices take only the rate and the generator, so their character is set inside them;
    // this list decides just name, category and level.
    s.push_back(oneShot(1, "Pot Lid", "Household", -3.0, [](Random& r) { return potLid(k_kitSampleRate, r); }));
    s.push_back(oneShot(2, "Glass Tap", "Household", -4.0, [](Random& r) { return glassTap(k_kitSampleRate, r); }));
    s.push_back(oneShot(3, "Cutlery", "Household", -4.0, [](Random& r) { return cutlery(k_kitSampleRate, r); }));
    s.push_back(oneShot(4, "Box Thump", "Household", -1.5, [](Random& r) { return boxThump(k_kitSampleRate, r); }));
    s.push_back(oneShot(5, "Keys", "Household", -6.0, [](Random& r) { return keys(k_kitSampleRate, r); }));
    s.push_back(oneShot(6, "Door Knock", "Household", -2.0, [](Random& r) { return knock(k_kitSampleRate, r); }));
    s.push_back(
        oneShot(7, "Cutting Board", "Household", -3.0, [](Random& r) { return cuttingBoard(k_kitSampleRate, r); }));
    s.push_back(oneShot(8, "Bottle Pop", "Household", -3.0, [](Random& r) { return bottlePop(k_kitSampleRate, r); }));
    s.push_back(oneShot(9, "Typewriter", "Mechanical", -3.0, [](Random& r) { return typewriter(k_kitSampleRate, r); }));
    s.push_back(oneShot(10, "Stapler", "Mechanical", -3.0, [](Random& r) { return stapler(k_kitSampleRate, r); }));
    s.push_back(oneShot(11, "Shutter", "Mechanical", -4.0, [](Random& r) { return shutter(k_kitSampleRate, r); }));
    s.push_back(oneShot(12, "Ratchet", "Mechanical", -4.0, [](Random& r) { return ratchet(k_kitSampleRate, r); }));
    s.push_back(oneShot(13, "Zip", "Textures", -5.0, [](Random& r) { return zip(k_kitSampleRate, r); }));
    s.push_back(oneShot(14, "Bag Rustle", "Textures", -6.0, [](Random& r) { return bagRustle(k_kitSampleRate, r); }));
    return kit;
}
} // namespace

const std::vector<Kit>& factoryKits()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The builders above only store render functions, so listing their kits costs no
    // synthesis.
    static const std::vector<Kit> kits = {defaultKit(), drumKit(), tunedKit(), loopKit(), householdKit()};
    return kits;
}

Buffer renderKitSample(const KitSample& sample)
{
    auto random = Random::forName(sample.audio, static_cast<std::uint64_t>(sample.id));
    auto buffer = sample.render(random);
    // The common gain comes after the sample's own peak level: one normalised to -1.5 dB ends up
    // k_kitLevelDb away from that.
    buffer.applyGain(decibelsToGain(k_kitLevelDb));
    return buffer;
}

std::string bankDocument(const Kit& kit)
{
    // The ordered type keeps keys as inserted, so the order of the assignments below is the order
    // in the document.
    nlohmann::ordered_json samples = nlohmann::ordered_json::array();
    for (const auto& sample : kit.samples)
    {
        nlohmann::ordered_json entry;
        entry["id"] = sample.id;
        entry["name"] = sample.name;
        entry["audio"] = sample.audio;
        if (sample.bpm)
            entry["bpm"] = *sample.bpm;
        // Root and scale are written as a pair; one without the other gives no key.
        if (sample.keyRoot && sample.keyScale)
            entry["key"] = {{"root", *sample.keyRoot}, {"scale", *sample.keyScale}};
        // Tests whether a value is present, not whether it is true, so tuned samples are written
        // with percussive false.
        if (sample.percussive)
            entry["percussive"] = *sample.percussive;
        // Read by nothing in the engine; kept for the browser and for people reading the kit.
        entry["category"] = sample.category;
        samples.push_back(std::move(entry));
    }
    nlohmann::ordered_json document;
    document["uuid"] = kit.uuid;
    document["format"] = kit.format;
    document["name"] = kit.name;
    document["samples"] = std::move(samples);
    return document.dump(4) + "\n";
}

void writeBankDocument(const Kit& kit, const std::filesystem::path& path)
{
    // Binary mode keeps line ends the same on all platforms. The directory has to exist already,
    // as opening a stream does not create it.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bankDocument(kit);
    // A failed open is caught here too: it leaves the stream in a failed state, and the write
    // after it does nothing.
    if (!file)
        throw std::runtime_error("Cannot write " + path.string());
}

// Repeatable, not random: the same name gives the same uuid, so kits need distinct names. The
// fixed second seed value is part of the result; changing it would give the kits new identities.
std::string uuidFromName(const std::string& name)
{
    auto random = Random::forName(name, 0x5eed);
    std::uint32_t words[4] = {random.nextUInt(), random.nextUInt(), random.nextUInt(), random.nextUInt()};
    // Marked as a version 4, variant 1 identifier.
    words[1] = (words[1] & 0xffff0fffu) | 0x00004000u;
    // The top two bits become 10, so the fourth group starts with 8, 9, a or b: 0xffffffff turns
    // into 0xbfffffff.
    words[2] = (words[2] & 0x3fffffffu) | 0x80000000u;
    // Thirty-two digits, four dashes and the terminator.
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%04x%08x", words[0], words[1] >> 16, words[1] & 0xffffu,
                  words[2] >> 16, words[2] & 0xffffu, words[3]);
    return text;
}
} // namespace Velmo::Content
