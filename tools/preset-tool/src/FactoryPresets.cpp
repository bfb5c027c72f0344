// SPDX-License-Identifier: GPL-3.0-or-later
#include "FactoryPresets.h"

#include "Core/Constants.h"
#include "Core/Sampler/SampleBank.h"
#include "Core/Sampler/SampleBankManager.h"
#include "Plugin/Processor/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <stdexcept>

namespace Velmo::FactoryPresets
{
namespace
{
using Core::NoteName;
using Params = ::SequencerParamSet::Params;

// These names are compared exactly with the names of the loaded banks in findBank, so a kit that
// is renamed must be renamed here too, or applyPreset throws.
const std::string E = "Ruvavirore Essentials";
const std::string Drums = "Foundry Drums";
const std::string Glass = "Glass Garden";
const std::string Loops = "Block Party Loops";
const std::string Kitchen = "Kitchen Drawer";

// Fourteen samples of one kit.
std::array<KeySpec, 14> keysOf(const std::string& kit, std::array<int, 14> ids)
{
    // Only the kit and the sample id are filled in, so the volume and pan that applyPreset writes
    // for these keys are the defaults of KeySpec.
    std::array<KeySpec, 14> keys;
    for (std::size_t k = 0; k < keys.size(); ++k)
        keys[k] = {kit, ids[k]};
    return keys;
}

// One browser row of the default kit.
std::array<KeySpec, 14> row(int first)
{
    // The ids run on from the first one: row(15) gives samples 15 to 28, so key 0 plays sample 15
    // and key 13 plays sample 28.
    std::array<int, 14> ids{};
    for (int k = 0; k < 14; ++k)
        ids[static_cast<std::size_t>(k)] = first + k;
    return keysOf(E, ids);
}

// The curve climbs from low to high at the middle of the cycle and falls back. It ends on the
// value it began with, so a repeat has no jump.
ModulationSpec hiCutSweep(float low, float high)
{
    return {Plugin::Constants::LFO_HICUT, "hicut_modulation_", {{0.0f, low}, {0.5f, high}, {1.0f, low}}};
}
// Takes three quarters of the cycle to climb to the top and the last quarter to come down. It
// starts and ends at 0.
ModulationSpec loCutRise(float top)
{
    return {Plugin::Constants::LFO_LOCUT, "locut_modulation_", {{0.0f, 0.0f}, {0.75f, top}, {1.0f, 0.0f}}};
}
// Alternates between full and 0.6 at each quarter of the cycle. Unlike the other curves it has no
// node at 1.0; its last one is at 0.75.
ModulationSpec volumePulse()
{
    return {
        Plugin::Constants::LFO_VOL, "velocity_modulation_", {{0.0f, 1.0f}, {0.25f, 0.6f}, {0.5f, 1.0f}, {0.75f, 0.6f}}};
}
ModulationSpec reverbSwell()
{
    return {Plugin::Constants::LFO_REVERB, "reverb_modulation_", {{0.0f, 0.1f}, {0.9f, 0.8f}, {1.0f, 0.1f}}};
}
// Stays at 0.5 for most of the cycle, dips slightly to 0.42 at 0.95 and is back at 0.5 by the end,
// so the bend falls just before the repeat.
ModulationSpec pitchDip()
{
    return {
        Plugin::Constants::LFO_PITCH, "pitch_modulation_", {{0.0f, 0.5f}, {0.85f, 0.5f}, {0.95f, 0.42f}, {1.0f, 0.5f}}};
}

// Returns pairs of parameter id and value that applyPreset sets one by one. The ids must match
// exactly, including the mix of upper and lower case, because setParameter throws on an id it
// cannot find. The mode is a choice index held as a float.
std::vector<std::pair<std::string, float>> reverb(float mix, float size, int mode = 0)
{
    return {
        {"Reverb_power", 1.0f}, {"Reverb_mix", mix}, {"Reverb_mode", static_cast<float>(mode)}, {"reverb_size", size}};
}
std::vector<std::pair<std::string, float>> noise(int source, float mix, float gainDb)
{
    return {{"Noise_power", 1.0f},
            {"Noise_mix", mix},
            {"noise_source", static_cast<float>(source)},
            {"noise_gain", gainDb}};
}
// The mix is fixed at 100, so the presets differ only in how much they compress.
std::vector<std::pair<std::string, float>> dynamics(float compression)
{
    return {{"Dynamic_power", 1.0f}, {"Dynamic_mix", 100.0f}, {"dynamics_compression", compression}};
}
// Appends the lists in the order given and keeps duplicates. As applyPreset sets the pairs in that
// order, a later list wins where two name the same parameter. A caller can also pass a list
// written in place, as Dusty Bongos does for global_lo_pass.
std::vector<std::pair<std::string, float>> join(std::initializer_list<std::vector<std::pair<std::string, float>>> parts)
{
    std::vector<std::pair<std::string, float>> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Noise sources in the order of the source choice.
constexpr int k_cassetteStatic = 4;
// These are positions in a list, so adding or moving a source in the source choice means changing
// the numbers here; nothing in this code would notice a wrong one.
constexpr int k_tapeStatic = 11;
constexpr int k_vinylCrackle = 12;
constexpr int k_natureRain = 9;

// Each preset's output level: playing its phrases, each preset peaks near -3.5 dBFS, as the headroom
// test prints it, with room for its chance steps.
const std::map<std::string, float> k_outputLevelsDb = {
    {"Hand Drums", 3.0f},           {"Frames & Tabla", 3.0f},      {"Bells & Timbales", 4.0f},
    {"Shakers & Scrapers", 7.5f},   {"Tuned Percussion", 4.0f},    {"Boom Bap Congas", 3.0f},
    {"House Shaker Groove", 1.5f},  {"Breakbeat Hands", -0.5f},    {"Trap Tabla", 0.0f},
    {"Downtempo Frame Drum", 3.5f}, {"Salsa Clave Session", 2.0f}, {"Bossa Rim & Shaker", 4.0f},
    {"Samba Street", 0.5f},         {"Rumba Night", 3.5f},         {"Cumbia Guiro", 4.0f},
    {"Dusty Bongos", 3.5f},         {"Tape Kalimba", 5.0f},        {"Cassette Cajon", 2.5f},
    {"Vinyl Tabla", 4.5f},          {"Rainstick Drift", 8.5f},     {"Kitchen Percussion", 5.0f},
    {"Glass Garden Bells", 9.0f},   {"Metal Shimmer", 10.5f},      {"Desert Djembe", 3.0f},
    {"Tabla Bazaar", 6.0f},         {"Steel Pan Beach", 1.5f},     {"Log Drum Village", 4.5f},
};

// Looks the level up by the exact preset name. A new or renamed preset needs an entry in the table
// above; without one this throws from applyPreset, and writeFactoryPresets stops there.
float outputLevelDb(const PresetSpec& preset)
{
    const auto found = k_outputLevelsDb.find(preset.name);
    if (found == k_outputLevelsDb.end())
        throw std::invalid_argument("No output level for the preset \"" + preset.name + "\"");
    return found->second;
}

// The three orders hold the same names in a different sequence. An effect stays in the order even
// when a preset does not switch it on: Cassette Cajon lists Reverb but has no reverb settings.
const std::vector<std::string> k_defaultOrder = {"Noise", "Dynamic", "Reverb"};
const std::vector<std::string> k_reverbFirst = {"Reverb", "Noise", "Dynamic"};
const std::vector<std::string> k_dynamicsLast = {"Noise", "Reverb", "Dynamic"};

// Each entry reads: category, name, fourteen keys, phrases, insert order, settings, four macros,
// root note and major or minor. A phrase reads: steps, rate, swing, swing type, lanes and
// modulations. A lane reads: key index, pattern, then optional pairs of step and cents, and an
// optional timing. The entries are positional, so a field added to one of these types in the
// middle shifts everything behind it.
std::vector<PresetSpec> makePresets()
{
    // The order of the entries is the order in which writeFactoryPresets writes the files. A lane
    // names a key from 0 to 13 and not a sample id: with row(1), lane 10 of Hand Drums plays
    // sample 11.
    std::vector<PresetSpec> p;
    // Basic: each row of the default kit with a groove that shows it off.
    p.push_back({"Basic",
                 "Hand Drums",
                 row(1),
                 {{16,
                   4,
                   10.0f,
                   0,
                   {{0, "X.....x...x....."},
                    {2, "....X.......X..."},
                    {3, "..o...o...o...o?"},
                    {6, "x.......x..?...."},
                    {10, "X.......X......."}}}},
                 k_defaultOrder,
                 reverb(20.0f, 40.0f),
                 {0.0f, 0.0f, 0.0f, 0.0f},
                 NoteName::C,
                 true});
    // With row(15), lane 8 plays sample 23. Its pattern has one hit, on step 15, and the pair {15,
    // 300} raises that hit by 300 cents. Steps count from 0, so 15 is the last of the 16.
    p.push_back({"Basic",
                 "Frames & Tabla",
                 row(15),
                 {{16,
                   4,
                   5.0f,
                   0,
                   {{2, "X.......X..x...."},
                    {3, "....x.......x..."},
                    {5, "..x...x...x...x?"},
                    {7, "X.....X.X......."},
                    {8, "...............x", {{15, 300.0f}}},
                    {10, "X..X...X....X.X."}}}},
                 k_defaultOrder,
                 reverb(25.0f, 50.0f),
                 {0.0f, 0.0f, 0.0f, 0.0f},
                 NoteName::C,
                 true});
    // Lane 5 closes the bar with two r symbols, on steps 14 and 15, which stepFor turns into Roll2
    // hits at velocity 0.8.
    p.push_back({"Basic",
                 "Bells & Timbales",
                 row(29),
                 {{16,
                   4,
                   0.0f,
                   0,
                   {{0, "X.x.X.x.X.x.X.x."},
                    {3, "..x...x...x...x."},
                    {5, "....X.......X.rr"},
                    {8, "X.x.xX.xX.x.Xx.x"},
                    {11, "....X.......X..."}}}},
                 k_defaultOrder,
                 reverb(15.0f, 35.0f, 1),
                 {0.0f, 0.0f, 0.0f, 0.0f},
                 NoteName::C,
                 true});
    // XoxoXoxo fills all 16 steps and shapes them by velocity alone: X keeps the default, x is
    // 0.75 and o is 0.4, so the strongest hit comes every four steps. Lane 10 has only chance
    // hits, each played half of the time.
    p.push_back(
        {"Basic",
         "Shakers & Scrapers",
         row(43),
         {{16,
           4,
           12.0f,
           0,
           {{0, "XoxoXoxoXoxoXoxo"}, {6, "X.......X......."}, {9, "....X.......X..."}, {10, "..?...?...?...?."}}}},
         k_defaultOrder,
         reverb(15.0f, 30.0f),
         {0.0f, 0.0f, 0.0f, 0.0f},
         NoteName::C,
         true});
    // The pitches turn single samples into short tunes. Lane 0 hits steps 0, 4, 8 and 12 at 0,
    // 400, 700 and 400 cents, which is a major chord going up and back. In lane 2, steps 2 and 10
    // have no pair and keep the default pitch.
    p.push_back({"Basic",
                 "Tuned Percussion",
                 row(57),
                 {{16,
                   4,
                   0.0f,
                   0,
                   {{0, "X...x...X...x...", {{4, 400.0f}, {8, 700.0f}, {12, 400.0f}}},
                    {2, "..x...x...x...x.", {{6, -500.0f}, {14, 200.0f}}},
                    {9, "x.......x......."},
                    {12, "........X......."}}}},
                 k_defaultOrder,
                 reverb(35.0f, 60.0f),
                 {0.0f, 0.0f, 0.0f, 0.0f},
                 NoteName::C,
                 true});

    // Grooves: drum-kit beats with hand percussion on top.
    p.push_back({"Grooves",
                 "Boom Bap Congas",
                 {{{Drums, 1},
                   {Drums, 4},
                   {Drums, 6},
                   {Drums, 7},
                   {E, 1},
                   {E, 3},
                   {E, 4},
                   {E, 7},
                   {E, 43},
                   {E, 52},
                   {E, 40},
                   {E, 38},
                   {Loops, 1},
                   {E, 71}}},
                 {{16,
                   4,
                   18.0f,
                   4,
                   {{0, "X.....x...x....."},
                    {1, "....X.......X..o"},
                    {2, "x.x.x.x.x.x.x.x?"},
                    {4, "..o.....o.o....."},
                    {5, "...........X...."},
                    {6, ".o...o.......o.."}}},
                  {32,
                   4,
                   18.0f,
                   4,
                   {{0, "X.....x...x.....X.....x.x.x....."},
                    {1, "....X.......X.......X.......X.rr"},
                    {2, "x.x.x.x.x.x.x.x.x.x.x.x.x.x.x?x?"},
                    {5, "...........X...............X...."}}}},
                 k_defaultOrder,
                 join({dynamics(40.0f), reverb(10.0f, 30.0f)}),
                 {0.0f, 0.0f, 0.0f, 20.0f},
                 NoteName::A,
                 false});
    // The keys mix kits, so keys 0 to 3 come from the drum kit and key 4 is sample 43 of the
    // default kit. Keys without a lane, such as 5, 6 and 7 here, still get their sample from
    // applyPreset; the phrase just does not play them.
    p.push_back({"Grooves",
                 "House Shaker Groove",
                 {{{Drums, 2},
                   {Drums, 5},
                   {Drums, 6},
                   {Drums, 7},
                   {E, 43},
                   {E, 52},
                   {E, 90},
                   {E, 29},
                   {E, 1},
                   {E, 3},
                   {E, 38},
                   {E, 53},
                   {Loops, 2},
                   {E, 109}}},
                 {{16,
                   4,
                   6.0f,
                   0,
                   {{0, "X...X...X...X..."},
                    {1, "....X.......X..."},
                    {3, "..x...x...x...x."},
                    {4, "oxoxoxoxoxoxoxo?"},
                    {8, "...x.....x..x..."},
                    {9, "......x.......?."}},
                   {hiCutSweep(0.45f, 1.0f)}}},
                 k_defaultOrder,
                 join({dynamics(30.0f), reverb(12.0f, 45.0f, 1)}),
                 {0.0f, 10.0f, 0.0f, 10.0f},
                 NoteName::F,
                 false});
    // Lane 5 ends in a fill: a Roll3 on step 14 and a Roll2 on step 15. Lane 9 runs under
    // everything at velocity 0.4 on every step. The compression of 55 is the highest among the
    // presets.
    p.push_back({"Grooves",
                 "Breakbeat Hands",
                 {{{Drums, 2},
                   {Drums, 3},
                   {Drums, 6},
                   {E, 9},
                   {E, 7},
                   {E, 8},
                   {E, 3},
                   {E, 13},
                   {E, 40},
                   {E, 46},
                   {E, 52},
                   {E, 36},
                   {Loops, 3},
                   {E, 74}}},
                 {{16,
                   4,
                   8.0f,
                   0,
                   {{0, "X.........X....."},
                    {1, "....X..o.o..X..."},
                    {2, "x.x.x.x.x.x.x.x."},
                    {3, "..........r....."},
                    {4, ".x.....x.....x.."},
                    {5, "...o.....o....tr"},
                    {9, "oooooooooooooooo"}}}},
                 k_defaultOrder,
                 join({dynamics(55.0f), reverb(10.0f, 25.0f)}),
                 {0.0f, 0.0f, 0.0f, 35.0f},
                 NoteName::E,
                 false});
    // One phrase of 32 steps, so the patterns are written out in full and the pairs count up to
    // 31. Lane 2 breaks its even hits with a Roll2 on step 9 and Roll3 hits on steps 20, 21 and 29
    // to 31. This is the one preset that puts Dynamic after Reverb, so the compression also acts
    // on the reverb.
    p.push_back({"Grooves",
                 "Trap Tabla",
                 {{{Drums, 2},
                   {Drums, 5},
                   {Drums, 6},
                   {E, 20},
                   {E, 21},
                   {E, 22},
                   {E, 23},
                   {E, 24},
                   {Glass, 7},
                   {E, 41},
                   {E, 31},
                   {E, 47},
                   {Loops, 4},
                   {E, 81}}},
                 {{32,
                   4,
                   0.0f,
                   0,
                   {{0, "X......X..X.....X.........X..x.."},
                    {1, "........X...............X......."},
                    {2, "x.x.x.x.xrx.x.x.x.x.ttx.x.x.xttt"},
                    {3, "..x...x.....x.x...x...x.....x.x.", {{12, 500.0f}, {14, 700.0f}, {28, -200.0f}}},
                    {6, "...............X...............X", {{31, -300.0f}}},
                    {8, "X...............X.........X....."}}}},
                 k_dynamicsLast,
                 join({dynamics(50.0f), reverb(8.0f, 30.0f)}),
                 {0.0f, 0.0f, 15.0f, 25.0f},
                 NoteName::A,
                 false});
    // The melody is in lane 5: steps 0, 6 and 12 play at 0, 300 and -200 cents. The volume pulse
    // belongs to the phrase, so it is listed after the lanes and not in one of them.
    p.push_back({"Grooves",
                 "Downtempo Frame Drum",
                 {{{E, 17},
                   {E, 18},
                   {E, 19},
                   {E, 45},
                   {E, 57},
                   {E, 58},
                   {Glass, 7},
                   {E, 38},
                   {E, 44},
                   {E, 67},
                   {E, 79},
                   {E, 96},
                   {Loops, 8},
                   {E, 110}}},
                 {{16,
                   4,
                   14.0f,
                   3,
                   {{0, "X.......X..x...."},
                    {1, "....x.......x..."},
                    {2, "..o.o.o...o.o.o?"},
                    {3, "xoxoxoxoxoxoxoxo"},
                    {5, "x.....x.....x...", {{6, 300.0f}, {12, -200.0f}}},
                    {6, "X.........x....."}},
                   {volumePulse()}}},
                 k_defaultOrder,
                 reverb(40.0f, 70.0f),
                 {0.0f, 15.0f, 0.0f, 0.0f},
                 NoteName::A,
                 false});

    // Latin.
    p.push_back(
        {"Latin",
         "Salsa Clave Session",
         {{{E, 25},
           {E, 5},
           {E, 4},
           {E, 3},
           {E, 2},
           {E, 1},
           {E, 37},
           {E, 29},
           {E, 49},
           {E, 51},
           {E, 7},
           {E, 36},
           {E, 82},
           {E, 99}}},
         {{16,
           4,
           0.0f,
           0,
           {{0, "X..X...X....X.X."},
            {1, "X.......X......."},
            {2, "..x...x...x....."},
            {3, "....X..........."},
            {4, "............X.X."},
            {6, "X.x.xX.xX.x.Xx.x"},
            {9, "XoxoXoxoXoxoXoxo"}}},
          {16,
           4,
           0.0f,
           0,
           {{0, "X..X...X....X.X."}, {7, "X...X...X...X..."}, {10, "x.x.x.x.xrx.x.x."}, {11, "............X.XX"}}}},
         k_defaultOrder,
         reverb(15.0f, 40.0f, 1),
         {0.0f, 0.0f, 0.0f, 0.0f},
         NoteName::C,
         true});
    // Lane 0 is the bossa nova clave, with hits on steps 0, 3, 6, 10 and 13. The % hits of lane 3
    // have a chance of one in four, so the phrase varies from one pass to the next. Reverb comes
    // first in the chain here.
    p.push_back({"Latin",
                 "Bossa Rim & Shaker",
                 {{{E, 38},
                   {E, 43},
                   {E, 17},
                   {E, 66},
                   {Glass, 14},
                   {E, 60},
                   {E, 46},
                   {E, 26},
                   {E, 6},
                   {E, 45},
                   {E, 19},
                   {Glass, 1},
                   {E, 103},
                   {E, 90}}},
                 {{16,
                   4,
                   5.0f,
                   1,
                   {{0, "X..X..X...X..X.."},
                    {1, "XoxoXoxoXoxoXoxo"},
                    {2, "X.....X.X.....X."},
                    {3, "......%.......%."},
                    {4, "X..............."},
                    {5, "..x.....x.....x.", {{8, 500.0f}, {14, 300.0f}}}}}},
                 k_reverbFirst,
                 reverb(30.0f, 55.0f),
                 {0.0f, 0.0f, 10.0f, 0.0f},
                 NoteName::D,
                 false});
    // Lanes 2 and 3 play two different samples that mostly answer each other and meet only on
    // steps 5 and 11. Lane 8 is silent until the two rolls on steps 14 and 15 that lead back to
    // the start.
    p.push_back({"Latin",
                 "Samba Street",
                 {{{E, 11},
                   {E, 53},
                   {E, 32},
                   {E, 33},
                   {E, 43},
                   {E, 40},
                   {E, 52},
                   {E, 12},
                   {E, 36},
                   {E, 35},
                   {E, 51},
                   {E, 13},
                   {E, 100},
                   {E, 86}}},
                 {{16,
                   4,
                   8.0f,
                   1,
                   {{0, "X...X...X...X..."},
                    {1, "x.xxx.xxx.xxx.xx"},
                    {2, "X.x..x.x.X.x..x."},
                    {3, "...x.x.....x.x.x"},
                    {4, "XoxoXoxoXoxoXoxo"},
                    {8, "..............rr"}}}},
                 k_defaultOrder,
                 join({dynamics(35.0f), reverb(12.0f, 40.0f)}),
                 {0.0f, 0.0f, 0.0f, 15.0f},
                 NoteName::G,
                 true});
    // Lane 0 is the rumba clave with its two-hit side first: steps 2, 4, 8, 11 and 15. Lane 2 is
    // the only lane with a timing offset. The empty braces before the 5.0 stand for no pitches and
    // must stay, because the timing is the fourth value of a lane; applyPhrase gives it to each
    // hit of the lane.
    p.push_back({"Latin",
                 "Rumba Night",
                 {{{E, 25},
                   {E, 1},
                   {E, 3},
                   {E, 4},
                   {E, 14},
                   {E, 15},
                   {E, 38},
                   {E, 2},
                   {E, 5},
                   {E, 26},
                   {E, 42},
                   {E, 44},
                   {E, 83},
                   {E, 102}}},
                 {{16,
                   4,
                   4.0f,
                   0,
                   {{0, "..X.X...X..X...X"},
                    {1, "X.......X..x...."},
                    {2, "...X..x....X..x.", {}, 5.0f},
                    {4, "X.......X.x....."},
                    {5, "....X.......X..o"},
                    {6, "x.o.x.o.x.o.x.o?"}},
                   {reverbSwell()}}},
                 k_defaultOrder,
                 reverb(28.0f, 65.0f, 1),
                 {0.0f, 0.0f, 0.0f, 0.0f},
                 NoteName::D,
                 false});
    // Lane 4 departs from the usual XoxoXoxo pattern in its last step, which is an x, so step 15
    // plays at 0.75 and not at 0.4 and pushes into the next bar.
    p.push_back({"Latin",
                 "Cumbia Guiro",
                 {{{E, 49},
                   {E, 50},
                   {E, 1},
                   {E, 3},
                   {E, 51},
                   {E, 30},
                   {Drums, 1},
                   {E, 4},
                   {E, 2},
                   {E, 26},
                   {E, 52},
                   {E, 48},
                   {E, 93},
                   {E, 95}}},
                 {{16,
                   4,
                   6.0f,
                   0,
                   {{0, "....x.x.....x.x."},
                    {1, "X.......X......."},
                    {2, "X.....x.X.....x."},
                    {3, "....X.......X..."},
                    {4, "XoxoXoxoXoxoXoxx"},
                    {5, "..x...x...x...x?"}}}},
                 k_defaultOrder,
                 reverb(15.0f, 35.0f),
                 {0.0f, 0.0f, 0.0f, 0.0f},
                 NoteName::A,
                 false});

    // Lo-Fi: worn, noisy and saturated.
    p.push_back({"Lo-Fi",
                 "Dusty Bongos",
                 {{{Drums, 1},
                   {Drums, 4},
                   {Drums, 6},
                   {E, 7},
                   {E, 8},
                   {E, 9},
                   {E, 10},
                   {E, 45},
                   {E, 38},
                   {E, 41},
                   {E, 73},
                   {E, 88},
                   {Loops, 1},
                   {Loops, 8}}},
                 {{16,
                   4,
                   22.0f,
                   3,
                   {{0, "X.....x...x....."},
                    {1, "....X.......X..."},
                    {2, "x.x.x.x.x.x.x.x."},
                    {3, "X.......X......."},
                    {4, ".o.......o.....X"},
                    {6, "..x.x.x...x.x.x?"}}}},
                 k_defaultOrder,
                 join({noise(k_vinylCrackle, 100.0f, -18.0f), reverb(12.0f, 30.0f), {{"global_lo_pass", 9000.0f}}}),
                 {55.0f, 0.0f, 0.0f, 20.0f},
                 NoteName::C,
                 false});
    // Lane 0 plays one sample as a tune: steps 0, 3, 6, 10 and 13 at 0, 400, 700, 900 and 700
    // cents. The pitch dip adds a bend close to the end of its cycle, and the tape noise runs at
    // full mix with its gain at -20 dB.
    p.push_back({"Lo-Fi",
                 "Tape Kalimba",
                 {{{E, 57},
                   {E, 58},
                   {E, 59},
                   {E, 45},
                   {E, 38},
                   {Drums, 1},
                   {E, 42},
                   {E, 69},
                   {E, 63},
                   {E, 16},
                   {E, 96},
                   {E, 110},
                   {Glass, 6},
                   {Glass, 5}}},
                 {{16,
                   4,
                   16.0f,
                   2,
                   {{0, "X..x..x...x..x..", {{3, 400.0f}, {6, 700.0f}, {10, 900.0f}, {13, 700.0f}}},
                    {2, "x.......x.......", {{8, -200.0f}}},
                    {3, "oxoxoxoxoxoxoxo?"},
                    {4, "....x.......x..."},
                    {5, "X.......X.x....."}},
                   {pitchDip()}}},
                 k_defaultOrder,
                 join({noise(k_tapeStatic, 100.0f, -20.0f), reverb(25.0f, 50.0f)}),
                 {40.0f, 0.0f, 20.0f, 0.0f},
                 NoteName::C,
                 true});
    // The only preset without reverb settings. Its reverb parameters stay as they were in the
    // state the processor had before applyPreset.
    p.push_back({"Lo-Fi",
                 "Cassette Cajon",
                 {{{E, 14},
                   {E, 15},
                   {E, 16},
                   {E, 41},
                   {E, 42},
                   {E, 43},
                   {E, 46},
                   {E, 39},
                   {E, 19},
                   {E, 52},
                   {E, 77},
                   {E, 78},
                   {E, 104},
                   {E, 89}}},
                 {{16,
                   4,
                   18.0f,
                   0,
                   {{0, "X.......x.X....."},
                    {1, "....X.......X..."},
                    {2, "..o..o.o...o..oo"},
                    {3, "....x.......x..."},
                    {6, "xoxoxoxoxoxoxoxo"}}}},
                 k_defaultOrder,
                 join({noise(k_cassetteStatic, 100.0f, -18.0f), dynamics(45.0f)}),
                 {50.0f, 0.0f, 0.0f, 30.0f},
                 NoteName::E,
                 false});
    // Lane 7 alternates fixed and chance hits: the even steps play each time at 0.75, the odd ones
    // half of the time at 0.7.
    p.push_back({"Lo-Fi",
                 "Vinyl Tabla",
                 {{{E, 20},
                   {E, 21},
                   {E, 22},
                   {E, 23},
                   {E, 24},
                   {Drums, 1},
                   {Drums, 3},
                   {E, 45},
                   {E, 64},
                   {E, 68},
                   {E, 80},
                   {E, 105},
                   {Loops, 8},
                   {Loops, 12}}},
                 {{16,
                   4,
                   12.0f,
                   3,
                   {{0, "..x.......x....."},
                    {1, "....x.......x.x."},
                    {2, "X.....X.X......."},
                    {3, "...............X", {{15, 200.0f}}},
                    {5, "X.........X....."},
                    {6, "....X.......X..."},
                    {7, "x?x?x?x?x?x?x?x?"}}}},
                 k_defaultOrder,
                 join({noise(k_vinylCrackle, 100.0f, -16.0f), reverb(15.0f, 40.0f)}),
                 {45.0f, 30.0f, 0.0f, 10.0f},
                 NoteName::D,
                 false});

    // Textures: sparse, probable, washed.
    p.push_back({"Textures",
                 "Rainstick Drift",
                 {{{E, 55},
                   {E, 48},
                   {E, 54},
                   {E, 44},
                   {E, 56},
                   {E, 63},
                   {Glass, 11},
                   {E, 66},
                   {E, 65},
                   {E, 47},
                   {E, 53},
                   {E, 64},
                   {E, 69},
                   {E, 92}}},
                 {{16,
                   7,
                   0.0f,
                   0,
                   {{0, "X..............."},
                    {1, "....?.......?..."},
                    {3, "..%...%...%...%."},
                    {5, "x.......?.......", {{8, 700.0f}}},
                    {7, "...?.......?...."},
                    {8, ".....%.......%..", {{5, -500.0f}}}},
                   {reverbSwell(), hiCutSweep(0.5f, 1.0f)}}},
                 k_reverbFirst,
                 // Its quiet textures at full dry and wet, 6 dB up, where the output level ends.
                 join({reverb(60.0f, 90.0f), noise(k_natureRain, 60.0f, -24.0f), {{"dry", 100.0f}, {"wet", 100.0f}}}),
                 {0.0f, 0.0f, 40.0f, 0.0f},
                 NoteName::E,
                 false});
    // Takes its keys from keysOf, since row is tied to the default kit. The lanes are not sorted
    // by key, and need not be, because each one names its own key.
    p.push_back({"Textures",
                 "Kitchen Percussion",
                 keysOf(Kitchen, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}),
                 {{16,
                   4,
                   10.0f,
                   0,
                   {{3, "X.......X..x...."},
                    {5, "....X.......X..."},
                    {2, "x.x.x.x.x.x.x.x?"},
                    {0, "...........?...."},
                    {6, "..o...o...o...o."},
                    {13, "%...%...%...%..."}}}},
                 k_defaultOrder,
                 join({dynamics(40.0f), reverb(20.0f, 35.0f, 2)}),
                 {0.0f, 20.0f, 0.0f, 15.0f},
                 NoteName::C,
                 true});
    // Lane 1 climbs through 0, 200, 500 and 700 cents on steps 2, 6, 10 and 14. The last of these
    // is a ? step, so the top note is heard only about every second time.
    p.push_back({"Textures",
                 "Glass Garden Bells",
                 {{{Glass, 4},
                   {Glass, 1},
                   {Glass, 3},
                   {Glass, 5},
                   {Glass, 9},
                   {Glass, 10},
                   {Glass, 11},
                   {Glass, 12},
                   {E, 63},
                   {E, 65},
                   {E, 66},
                   {E, 55},
                   {Glass, 6},
                   {Glass, 2}}},
                 {{16,
                   4,
                   0.0f,
                   0,
                   {{0, "X.......x.......", {{8, 300.0f}}},
                    {1, "..x...x...x...?.", {{6, 200.0f}, {10, 500.0f}, {14, 700.0f}}},
                    {3, "....%.......%..."},
                    {9, "......?.......?."},
                    {11, "X..............."}},
                   {reverbSwell()}}},
                 k_reverbFirst,
                 reverb(50.0f, 80.0f),
                 {0.0f, 0.0f, 45.0f, 0.0f},
                 NoteName::E,
                 false});
    // Runs two modulations at once, each on its own target: the hi-cut curve peaks at the middle
    // of the cycle and the lo-cut curve at three quarters, so the two do not move in step. Its
    // output level of 10.5 dB is the highest in the table.
    p.push_back({"Textures",
                 "Metal Shimmer",
                 {{{E, 66},
                   {E, 67},
                   {E, 65},
                   {E, 63},
                   {E, 29},
                   {E, 31},
                   {E, 32},
                   {E, 33},
                   {E, 47},
                   {E, 53},
                   {E, 37},
                   {E, 64},
                   {E, 85},
                   {E, 86}}},
                 {{16,
                   4,
                   0.0f,
                   0,
                   {{0, "x...?...x...?..."},
                    {1, "..o.o.o.o.o.o.oo"},
                    {2, "X.......%.......", {{8, 500.0f}}},
                    {6, "....x..?....x..?"},
                    {8, "oxoxoxoxoxoxoxox"}},
                   {hiCutSweep(0.3f, 1.0f), loCutRise(0.4f)}}},
                 k_defaultOrder,
                 reverb(45.0f, 75.0f, 1),
                 {0.0f, 0.0f, 35.0f, 0.0f},
                 NoteName::A,
                 true});

    // World.
    p.push_back({"World",
                 "Desert Djembe",
                 {{{E, 11},
                   {E, 12},
                   {E, 13},
                   {E, 17},
                   {E, 18},
                   {E, 44},
                   {E, 40},
                   {E, 56},
                   {E, 54},
                   {E, 19},
                   {E, 75},
                   {E, 76},
                   {E, 101},
                   {E, 106}}},
                 {{16,
                   4,
                   10.0f,
                   0,
                   {{0, "X.....X........."},
                    {1, "..x.x.....x.x..."},
                    {2, "........X.....Xf"},
                    {3, "X.......X..x...."},
                    {5, "x.x.x.x.x.x.x.x."},
                    {7, "..%...%...%...%."}}},
                  {32,
                   4,
                   10.0f,
                   0,
                   {{0, "X.......X.......X..............."},
                    {1, "....x.x.....x.x.....x.x.x.x.x..."},
                    {2, "..X.......X.......X.......X.XrX."}}}},
                 k_defaultOrder,
                 join({dynamics(35.0f), reverb(22.0f, 60.0f)}),
                 {0.0f, 0.0f, 0.0f, 15.0f},
                 NoteName::D,
                 false});
    // Pitched hits are spread over two lanes: lane 3 plays steps 3 and 15 at 200 and 500 cents,
    // and lane 5 plays step 8 at 300. The rising pair in lane 3 ends on the last step and leads
    // back to the start.
    p.push_back({"World",
                 "Tabla Bazaar",
                 {{{E, 20},
                   {E, 21},
                   {E, 22},
                   {E, 23},
                   {E, 24},
                   {E, 69},
                   {E, 63},
                   {E, 64},
                   {E, 47},
                   {E, 41},
                   {E, 80},
                   {E, 81},
                   {E, 105},
                   {E, 68}}},
                 {{16,
                   4,
                   4.0f,
                   0,
                   {{0, "..x.......x....."},
                    {1, "....x.......x.x?"},
                    {2, "X.....X.X......."},
                    {3, "...X...........X", {{3, 200.0f}, {15, 500.0f}}},
                    {4, ".o.o...o.o.o...."},
                    {5, "X.......x.......", {{8, 300.0f}}}},
                   {pitchDip()}}},
                 k_defaultOrder,
                 reverb(25.0f, 55.0f),
                 {0.0f, 20.0f, 0.0f, 0.0f},
                 NoteName::D,
                 false});
    // Lane 0 carries the tune: steps 0, 3, 6, 8, 10 and 12 at 0, 400, 700, 0, 500 and 200 cents.
    // Lane 2 has the son clave rhythm, steps 0, 3, 6, 10 and 12, and so hits together with the
    // tune everywhere but on step 8.
    p.push_back({"World",
                 "Steel Pan Beach",
                 {{{E, 61},
                   {E, 62},
                   {E, 1},
                   {E, 3},
                   {E, 43},
                   {E, 11},
                   {E, 51},
                   {E, 29},
                   {E, 52},
                   {E, 9},
                   {E, 98},
                   {E, 112},
                   {E, 72},
                   {E, 107}}},
                 {{16,
                   4,
                   6.0f,
                   0,
                   {{0, "X..x..x.X.x.x...", {{3, 400.0f}, {6, 700.0f}, {10, 500.0f}, {12, 200.0f}}},
                    {2, "x..x..x...x.x..."},
                    {3, "....X.......X..o"},
                    {4, "XoxoXoxoXoxoXoxo"},
                    {5, "X.......X......."}}}},
                 k_defaultOrder,
                 reverb(20.0f, 50.0f, 1),
                 {0.0f, 15.0f, 0.0f, 0.0f},
                 NoteName::G,
                 true});
    // The tune of lane 0 goes 0, 300, 500, -200 and 0 cents on steps 0, 3, 6, 10 and 12. Its third
    // is 300 cents and not 400, in line with the minor key chosen at the end of the entry.
    p.push_back({"World",
                 "Log Drum Village",
                 {{{E, 70},
                   {E, 27},
                   {E, 28},
                   {E, 69},
                   {E, 17},
                   {E, 19},
                   {E, 56},
                   {E, 46},
                   {E, 25},
                   {E, 40},
                   {E, 84},
                   {E, 79},
                   {E, 106},
                   {E, 76}}},
                 {{16,
                   4,
                   12.0f,
                   0,
                   {{0, "X..x..x...x.x...", {{3, 300.0f}, {6, 500.0f}, {10, -200.0f}}},
                    {1, "..x...x...x...x."},
                    {2, "x.......x..?...."},
                    {3, "........X.......", {{8, 700.0f}}},
                    {4, "X.......X..x...."},
                    {6, "xoxoxoxoxoxoxoxo"}},
                   {loCutRise(0.3f)}}},
                 k_defaultOrder,
                 join({dynamics(30.0f), reverb(30.0f, 65.0f)}),
                 {0.0f, 0.0f, 20.0f, 0.0f},
                 NoteName::G,
                 false});
    return p;
}

// Turns one pattern symbol into a step. The step starts out enabled, so a symbol states only what
// differs from a default hit, and the dot is the one symbol that switches it off.
Core::Sequencer::Step stepFor(char symbol)
{
    Core::Sequencer::Step step;
    step.enabled = true;
    switch (symbol)
    {
        // Nothing to set: a plain hit keeps the default velocity and probability of Step.
        case 'X':
            break;
        case 'x':
            step.velocity = 0.75f;
            break;
        case 'o':
            step.velocity = 0.4f;
            break;
        // The chance symbols carry a velocity as well: ? plays half of the time at 0.7, and % a
        // quarter of the time at 0.6.
        case '?':
            step.velocity = 0.7f;
            step.probability = 0.5f;
            break;
        case '%':
            step.velocity = 0.6f;
            step.probability = 0.25f;
            break;
        case 'r':
            step.velocity = 0.8f;
            step.performMode = Core::Sequencer::Roll2;
            break;
        case 't':
            step.velocity = 0.8f;
            step.performMode = Core::Sequencer::Roll3;
            break;
        case 'f':
            step.velocity = 0.9f;
            step.performMode = Core::Sequencer::Flam;
            break;
        case 'A':
            step.performMode = Core::Sequencer::Accent;
            break;
        case '.':
            step.enabled = false;
            break;
        // A mistyped symbol stops the tool here; otherwise it would end up in a preset as a wrong
        // hit.
        default:
            throw std::invalid_argument(std::string("No step is written '") + symbol + "'");
    }
    return step;
}

// The value is passed on in the unit the caller writes, such as 16 for the steps or 9000 for the
// low-pass, and is not scaled here. The id is checked first so that a wrong one in a preset table
// ends in an error that names it.
void setParameter(PluginAudioProcessor& processor, const juce::String& id, float value)
{
    auto& parameters = processor.getParameterManager();
    if (parameters.getParameter(id) == nullptr)
        throw std::invalid_argument("No parameter \"" + id.toStdString() + "\"");
    parameters.setValue(id, value, false);
}

// Writes one phrase into the processor: first its four settings, then the hits of its lanes, then
// its modulations. It only adds to what is there, so the caller must start from a state without
// steps or nodes in this phrase.
void applyPhrase(PluginAudioProcessor& processor, int phrase, const PhraseSpec& spec)
{
    auto& set = processor.getParamSet(phrase);
    setParameter(processor, set.getParam(Params::Steps).id, static_cast<float>(spec.steps));
    setParameter(processor, set.getParam(Params::Rate).id, static_cast<float>(spec.rate));
    setParameter(processor, set.getParam(Params::Swing).id, spec.swing);
    setParameter(processor, set.getParam(Params::SwingType).id, static_cast<float>(spec.swingType));

    auto& sequencer = processor.getSequencerStateHandler();
    for (const auto& lane : spec.lanes)
        for (int s = 0; s < spec.steps; ++s)
        {
            // The pattern repeats when it is shorter than the phrase: with 16 symbols and 32
            // steps, step 20 reads symbol 4. Symbols beyond the step count are not read. A pattern
            // needs at least one symbol, because its length is the divisor.
            auto step = stepFor(lane.pattern[static_cast<std::size_t>(s) % lane.pattern.size()]);
            // A rest writes nothing, so a hit already stored on that step would stay.
            // writeFactoryPresets restores the starting state before each preset for this reason.
            if (!step.enabled)
                continue;
            step.timing = lane.timing;
            // A pair applies only to the step it names, and a pair for a rest has no effect, as
            // the loop has already moved on. If two pairs name the same step, the later one wins.
            for (const auto& [at, cents] : lane.pitches)
                if (at == s)
                    step.pitch = cents;
            sequencer.setStep(phrase, lane.key, s, step);
        }
    for (const auto& modulation : spec.modulations)
    {
        // A negative result means the node was not taken. Stopping here avoids saving a preset
        // whose curve lacks some of its nodes.
        for (const auto& [x, y] : modulation.nodes)
            if (sequencer.addLfoNode(modulation.target, phrase, x, y) < 0)
                throw std::runtime_error("No room for another node on " + modulation.target.toString().toStdString());
        // The switch is a separate parameter for each phrase, counted from 0: the hi-cut sweep of
        // a first phrase turns on hicut_modulation_0. Without it the nodes would be stored but the
        // modulation left off.
        setParameter(processor, modulation.switchPrefix + juce::String(phrase), 1.0f);
    }
}
} // namespace

// The list is built on the first call and kept until the program ends, so references to its
// entries stay valid. Building it late also matters because makePresets copies the kit names and
// insert orders above, which are set up at program start; a call from the static initialisation of
// another source file could come too early.
const std::vector<PresetSpec>& factoryPresets()
{
    static const std::vector<PresetSpec> presets = makePresets();
    return presets;
}

// Returns the index of the first bank with this exact name among the first 64, or -1 when none has
// it. Empty slots come back as null and are skipped, so gaps between banks do no harm.
int findBank(PluginAudioProcessor& processor, const std::string& kitName)
{
    auto& banks = processor.getSampleBankManager();
    for (std::int32_t index = 0; index < 64; ++index)
        if (const auto bank = banks.getSampleBank(index); bank != nullptr && bank->getName() == kitName)
            return index;
    return -1;
}

// Puts a whole preset into the processor: keys, phrases, effect order, parameters, macros and
// musical key. The kits it names must already be loaded. An exception can come from several of the
// steps and nothing is rolled back, so after one the processor holds part of the preset.
void applyPreset(PluginAudioProcessor& processor, const PresetSpec& preset)
{
    for (int k = 0; k < Plugin::Constants::NUM_PLAYABLE_SAMPLES; ++k)
    {
        const auto& key = preset.keys[static_cast<std::size_t>(k)];
        // The bank is looked up for each key and not once for the preset, since one preset can mix
        // kits. The lookup is by name because the index depends on which banks are loaded.
        const int bank = findBank(processor, key.kit);
        if (bank < 0)
            throw std::runtime_error("No kit \"" + key.kit + "\" is loaded");
        processor.assignSample(processor.getNoteForKeyIndex(k), bank, key.sample, nullptr);
        auto& set = processor.getSampleParamSet(k);
        // Volume and pan are written for each key, even when the preset gives none, so the
        // defaults of KeySpec replace whatever the key had before.
        setParameter(processor, set.getParam(::SampleParamSet::Volume).id, key.volumeDb);
        setParameter(processor, set.getParam(::SampleParamSet::Pan).id, key.pan);
    }
    // Phrases beyond those listed are left alone. Boom Bap Congas, for example, fills phrases 0
    // and 1 and leaves the rest as they were in the starting state.
    for (std::size_t phrase = 0; phrase < preset.phrases.size(); ++phrase)
        applyPhrase(processor, static_cast<int>(phrase), preset.phrases[phrase]);

    juce::Array<juce::var> order;
    for (const auto& name : preset.insertOrder)
        order.add(juce::String(name));
    processor.setProcessorOrder(order);
    // Set before the preset's own settings, so an output_vol among those would override the table.
    setParameter(processor, "output_vol", outputLevelDb(preset));
    // The pairs are applied in list order, so the last one counts when an id appears twice.
    for (const auto& [id, value] : preset.settings)
        setParameter(processor, id, value);
    // The macros are numbered from 0, so the four values go to macro_0 up to macro_3.
    for (int m = 0; m < 4; ++m)
        setParameter(processor, "macro_" + juce::String(m), preset.macros[static_cast<std::size_t>(m)]);
    processor.setMusicalKey(Core::Key(preset.root, preset.major ? Core::MajorScale : Core::MinorScale));
}

namespace
{
// A saved state names its own file by its full path, which would put the build folder into every
// factory preset; below the presets folder the name is the same wherever it is built, and a load
// names the installed file anyway.
void nameFileBelowPresetsFolder(const juce::File& file, const juce::File& presetsFolder)
{
    // The whole file is read into memory first, so it is no longer open when it is replaced at the
    // end.
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        throw std::runtime_error("Cannot read " + file.getFullPathName().toStdString());
    // Data that is not a value tree gives an invalid tree, and looking for a child in that gives
    // an invalid child. The one check below therefore covers both a damaged file and a missing
    // entry.
    auto state = juce::ValueTree::readFromData(bytes.getData(), bytes.getSize());
    auto current = state.getChildWithName(Plugin::PresetManager::k_currentPresetType);
    if (!current.isValid())
        throw std::runtime_error("No current preset in " + file.getFullPathName().toStdString());
    // A ValueTree refers to shared data, so changing the child also changes the state it was taken
    // from, and writing the state below includes the new name. The path becomes, for example,
    // Lo-Fi/Tape Kalimba.vlmlp, with the separator of the platform. No undo manager is needed for
    // a tree that is only written out again.
    current.setProperty(Plugin::PresetManager::k_currentFile, file.getRelativePathFrom(presetsFolder), nullptr);
    juce::MemoryBlock rewritten;
    {
        // The braces are needed: the stream reserves more memory than it fills and trims the block
        // to the written size when it is destroyed. Reading the size while the stream still exists
        // could put spare bytes at the end of the file.
        juce::MemoryOutputStream stream(rewritten, false);
        state.writeToStream(stream);
    }
    if (!file.replaceWithData(rewritten.getData(), rewritten.getSize()))
        throw std::runtime_error("Cannot write " + file.getFullPathName().toStdString());
}
} // namespace

// Saves each factory preset below the presets folder, in a subfolder per category, and returns the
// files in list order. It stops at the first failure, and files written up to then stay on disk.
// Afterwards the processor still holds the last preset, not the state it came with.
std::vector<juce::File> writeFactoryPresets(PluginAudioProcessor& processor)
{
    juce::MemoryBlock start;
    // This state is the base of each preset, so whatever a preset does not set is saved with the
    // value it has now. The processor should therefore be in its default state, with the kits
    // loaded, when this is called.
    processor.getStateInformation(start);
    auto& presets = processor.getPresetManager();
    std::vector<juce::File> files;
    for (const auto& preset : factoryPresets())
    {
        // Goes back to the starting state before each preset. applyPreset only adds steps and
        // nodes and sets the parameters it names, so without this the hits and effects of one
        // preset would carry over into the next.
        processor.setStateInformation(start.getData(), static_cast<int>(start.getSize()));
        applyPreset(processor, preset);
        const auto file = presets.getPresetsFolder()
                              .getChildFile(juce::String(preset.category))
                              .getChildFile(juce::String(preset.name) + ".vlmlp");
        // The order of the two calls matters: the category folder must exist before the preset is
        // saved into it, and the save is not tried when the folder cannot be made. A folder that
        // is already there counts as success.
        if (!file.getParentDirectory().createDirectory() || !presets.savePreset(file))
            throw std::runtime_error("Cannot write " + file.getFullPathName().toStdString());
        // Must follow the save, because it rewrites the file that savePreset has just produced.
        nameFileBelowPresetsFolder(file, presets.getPresetsFolder());
        files.push_back(file);
    }
    return files;
}
} // namespace Velmo::FactoryPresets
