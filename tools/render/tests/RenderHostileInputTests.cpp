// SPDX-License-Identifier: GPL-3.0-or-later
// What a hostile user hands velmo-render: damaged and oversized MIDI files, out-of-range options,
// devices and FIFOs for paths, damaged states. Each is refused in one line that names the input,
// with a failure status, no signal and nothing written; the next good render still works.

#include "Core/InputLimits.h"
#include "OfflineRender.h"
#include "ProcessorRig.h"
#include "RenderToolRun.h"
#include "StateMutations.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Writes the lowest numBytes bytes of the value, highest first: 960 in two bytes becomes 03 c0.
// Anything above those bytes is dropped, so the caller picks a width that holds the value.
void appendBigEndian(Bytes& bytes, std::uint32_t value, int numBytes)
{
    for (int shift = 8 * (numBytes - 1); shift >= 0; shift -= 8)
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

// MIDI's variable-length number: seven bits a byte, highest group first, with the top bit set on
// every byte but the last. The groups come out lowest first and are then reversed: 480 gives 60,
// then 83, and is stored as 83 60. Zero still takes one byte.
void appendVariableLength(Bytes& bytes, std::uint32_t value)
{
    Bytes reversed{static_cast<std::uint8_t>(value & 0x7f)};
    while ((value >>= 7) != 0)
        reversed.push_back(static_cast<std::uint8_t>((value & 0x7f) | 0x80));
    bytes.insert(bytes.end(), reversed.rbegin(), reversed.rend());
}

// One event of a track: the ticks since the one before, and its bytes.
struct TrackEvent
{
    std::uint32_t Delta;
    // Copied into the track as it stands, so it may leave out the status byte (running status) or
    // hold values no well-formed file would have.
    Bytes Message;
};

// A standard MIDI file of format 1, byte by byte: what the framework's writer would refuse to
// write is what the reader must be kept from.
Bytes midiFile(const std::vector<std::vector<TrackEvent>>& tracks, std::uint16_t division = 960)
{
    // The cases below patch bytes by position and rely on this layout: the division is at 12 and
    // 13, the first track's "MTrk" at 14 to 17, and its length at 18 to 21.
    Bytes file{'M', 'T', 'h', 'd'};
    appendBigEndian(file, 6, 4);
    appendBigEndian(file, 1, 2);
    appendBigEndian(file, static_cast<std::uint32_t>(tracks.size()), 2);
    appendBigEndian(file, division, 2);
    for (const auto& events : tracks)
    {
        // Built apart from the file because a track's length is written ahead of its bytes.
        Bytes track;
        for (const auto& event : events)
        {
            appendVariableLength(track, event.Delta);
            track.insert(track.end(), event.Message.begin(), event.Message.end());
        }
        // The end-of-track event, at delta 0. It counts towards the track's length and towards the
        // events a reader finds.
        track.insert(track.end(), {0x00, 0xff, 0x2f, 0x00});
        file.insert(file.end(), {'M', 'T', 'r', 'k'});
        appendBigEndian(file, static_cast<std::uint32_t>(track.size()), 4);
        file.insert(file.end(), track.begin(), track.end());
    }
    return file;
}

// At the default 960 ticks per quarter note and MIDI's default tempo of 120 bpm, the note lasts
// 480 ticks, or 0.25 s.
std::vector<TrackEvent> noteAt(std::uint32_t delta, std::uint8_t note = 48)
{
    return {{delta, {0x90, note, 100}}, {480, {0x80, note, 0}}};
}

// Each copy keeps the event's own delta, so a delta of 0 piles them all on one instant and a large
// one adds up with every copy.
std::vector<TrackEvent> repeated(std::size_t count, const TrackEvent& event)
{
    return std::vector<TrackEvent>(count, event);
}

// The members are public because the functions in HostileCase get the fixture by reference and
// build their command lines through it.
class RenderHostileInput : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The kit and the good MIDI file are made afresh for each test, so a test may change the
        // folder freely.
        ProcessorTesting::writeToneKit(folder / "Tones.sbe");
        Velmo::Testing::writeFile(folder / "good.mid", midiFile({noteAt(0)}));
    }

    std::string path(const std::string& name) const { return (folder / name).string(); }

    // The options a render with the tone kit takes, then those of the case and the two files.
    std::vector<std::string> arguments(std::vector<std::string> options, const std::string& midi,
                                       const std::string& output) const
    {
        // The defaults come first so that a case can override them: the tool keeps the last value
        // it is given, and "--tail 700" replaces the 0.1 here.
        std::vector<std::string> all{"--bank", path("Tones.sbe"), "--tail", "0.1"};
        all.insert(all.end(), options.begin(), options.end());
        all.push_back(midi);
        all.push_back(output);
        return all;
    }

    // A saved state of the tool's own processor.
    Bytes savedState()
    {
        // Declared outside the inner scope so that the saved bytes outlive the rig that produced
        // them.
        juce::MemoryBlock saved;
        {
            ProcessorTesting::ProcessorRig rig;
            rig.processor().getStateInformation(saved);
        }
        // The rig's data folder is gone with it: the tool runs in the test's own again.
        ::setenv("VELMO_DATA_ROOT", dataRoot.sharedFolder().parent_path().parent_path().c_str(), 1);
        const auto* data = static_cast<const std::uint8_t*>(saved.getData());
        return Bytes(data, data + saved.getSize());
    }

    // Constructed before the other members and destroyed after them, so the framework is up
    // whenever a test builds a processor in this process.
    juce::ScopedJuceInitialiser_GUI framework;
    ProcessorTesting::ScopedDataRoot dataRoot;
    Velmo::Testing::TemporaryFolder folder;
};

// Most cases give only the first three members; the defaults then stand for a refusal by the
// render with no memory limit.
struct HostileCase
{
    std::string name;
    // Writes what the case needs into the folder; returns the options, the MIDI file and the output.
    std::function<std::vector<std::string>(RenderHostileInput&, const std::filesystem::path&)> arguments;
    // What follows "velmo-render: " on the one line.
    std::string line;
    // 1 is the tool's status for a file or value the render refuses, 2 for an argument it rejects
    // while reading the command line.
    int exitCode = 1;
    // Handed to runTool. Set for inputs such as a 4 GiB length claim or /dev/zero, where reading
    // or reserving what the input promises would show as a failure rather than pass unnoticed on a
    // large machine.
    bool limitAddressSpace = false;
};
} // namespace

TEST_F(RenderHostileInput, EachIsRefusedInOneLineAndNothingIsWritten)
{
    // The lambdas below hold this one by reference, so the case functions may run only while this
    // test's scope lasts.
    const auto at = [](const std::filesystem::path& in, const std::string& name) { return (in / name).string(); };
    // The bytes move into the returned function, which writes them only when its case runs, into
    // that case's own folder.
    const auto midiCase = [&at](const std::string& file, Bytes bytes)
    {
        return [&at, file, bytes = std::move(bytes)](RenderHostileInput& test, const std::filesystem::path& in)
        {
            Velmo::Testing::writeFile(in / file, bytes);
            return test.arguments({}, at(in, file), at(in, "out.wav"));
        };
    };
    const auto withOptions = [&at](std::vector<std::string> options)
    {
        return [&at, options = std::move(options)](RenderHostileInput& test, const std::filesystem::path& in)
        { return test.arguments(options, at(in, "good.mid"), at(in, "out.wav")); };
    };
    // A name starting with "/" is passed on as it is. Joining a folder with an absolute path also
    // yields the absolute path, so the write function gets /dev/zero itself and must leave it
    // alone.
    const auto stateCase = [&at](const std::string& file, std::function<void(const std::filesystem::path&)> write)
    {
        return [&at, file, write = std::move(write)](RenderHostileInput& test, const std::filesystem::path& in)
        {
            write(in / file);
            return test.arguments({"--state", file.front() == '/' ? file : at(in, file)}, at(in, "good.mid"),
                                  at(in, "out.wav"));
        };
    };
    // Names its own output instead of out.wav, so the out.wav already in the folder must come
    // through untouched here too.
    const auto outputCase = [&at](const std::string& file, std::function<void(const std::filesystem::path&)> make)
    {
        return [&at, file, make = std::move(make)](RenderHostileInput& test, const std::filesystem::path& in)
        {
            make(in / file);
            return test.arguments({}, at(in, "good.mid"), at(in, file));
        };
    };
    const auto sparse = [](std::uintmax_t size)
    {
        return [size](const std::filesystem::path& file)
        {
            // The temporary stream closes at the end of this statement, so the byte is on file
            // before the resize. Growing the file then gives it the full size without writing that
            // much data.
            std::ofstream(file).put('x');
            std::filesystem::resize_file(file, size);
        };
    };
    // "@" stands for the case's folder, which does not exist yet while the table is built; the
    // loop below puts the real path in.
    const auto quoted = [](const std::string& name) { return "\"@/" + name + "\""; };

    Bytes smpte = midiFile({noteAt(0)});
    smpte[12] = 0xe7; // -25 frames per second,
    smpte[13] = 0x28; // 40 ticks a frame
    Bytes noTicks = midiFile({noteAt(0)}, 0);
    Bytes cut = midiFile({noteAt(0), noteAt(0)});
    // Removes the end-of-track event and the last byte of the note-off, while the second track's
    // header still claims its full length. The first track stays whole.
    cut.resize(cut.size() - 5);
    Bytes claimsFourGigabytes = midiFile({noteAt(0)});
    // The first track's length field becomes 0xffffffff, though only a few bytes follow it.
    for (std::size_t i = 18; i < 22; ++i)
        claimsFourGigabytes[i] = 0xff;
    // Eight of the longest deltas the format allows: 8 x 268435455 ticks at 1920 ticks a second
    // end at about 1118481.06 s, from a file of a few dozen bytes.
    const Bytes farFuture = midiFile({repeated(8, {0x0fffffff, {0x90, 48, 100}})});
    const Bytes oneInstant = midiFile({repeated(100000, {0, {0x90, 48, 100}})});
    const Bytes sixteenThousand = midiFile({repeated(16000, {0, {0x90, 50, 100}})});
    // Running status: two bytes an event after the first, a quarter second apart.
    std::vector<TrackEvent> million{{240, {0x90, 48, 100}}};
    // One event past the limit. With the end-of-track event that midiFile adds, the count is
    // 1000000 + 1 + 1, the 1000002 in the expected line.
    million.resize(Velmo::Core::InputLimits::k_maxMidiEvents + 1, {240, {48, 100}});
    const Bytes tooMany = midiFile({million});
    // In a time signature event the first byte after the length 04 is the number of beats, here 0.
    const Bytes noBeats = midiFile({{{0, {0xff, 0x58, 0x04, 0x00, 0x02, 0x18, 0x08}}, {0, {0x90, 48, 100}}}});
    // The second data byte is the beat's power of two: 0x28 is 40, so a beat is a 2^-40 note.
    const Bytes tinyBeats = midiFile({{{0, {0xff, 0x58, 0x04, 0x04, 0x28, 0x18, 0x08}}, {0, {0x90, 48, 100}}}});
    // 5760000 ticks are 3000 s, and the note ends at 3000.25 s. File and tail each stay within
    // 3600 s; only together, at 3700.25 s with a tail of 700, do they pass it.
    const Bytes lateNote = midiFile({noteAt(static_cast<std::uint32_t>(960 * 2 * 3000))});

    // Taken before any case runs, since savedState starts a processor with a data folder of its
    // own and then sets the environment back for the tool.
    const auto saved = savedState();
    auto truncatedState = saved;
    truncatedState.resize(saved.size() / 2);
    // A well-formed tree of the wrong type, so the refusal has to come from the type and not from
    // unreadable data.
    juce::MemoryOutputStream foreign;
    juce::ValueTree("some_other_instrument").setProperty("x", 1, nullptr).writeToStream(foreign);
    const auto* foreignData = static_cast<const std::uint8_t*>(foreign.getData());
    const Bytes foreignState(foreignData, foreignData + foreign.getDataSize());
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(50);
    Bytes noise(4096);
    for (auto& byte : noise)
        byte = static_cast<std::uint8_t>(random());

    // Each expected line needs to match only the start of the tool's line; several stop early
    // where the rest is a reason or a number that need not be pinned down. Parameter ids and
    // ranges end with 1, not 2, because the command line parses and only the render knows the
    // parameters.
    std::vector<HostileCase> cases{
        // MIDI files
        {"SMPTE time", midiCase("smpte.mid", smpte),
         "MIDI file " + quoted("smpte.mid") +
             " counts time in SMPTE frames (25 per second): only ticks per quarter note are supported"},
        {"no ticks", midiCase("ticks.mid", noTicks),
         "MIDI file " + quoted("ticks.mid") + " has 0 ticks per quarter note"},
        {"cut short", midiCase("cut.mid", cut), "MIDI file " + quoted("cut.mid") + " is no standard MIDI file"},
        {"text", midiCase("text.mid", Bytes{'n', 'o', 't', ' ', 'M', 'I', 'D', 'I'}),
         "MIDI file " + quoted("text.mid") + " is no standard MIDI file"},
        {"a track claiming 4 GiB", midiCase("claim.mid", claimsFourGigabytes),
         "MIDI file " + quoted("claim.mid") + " is no standard MIDI file", 1, true},
        {"a note far in the future", midiCase("far.mid", farFuture),
         "MIDI file " + quoted("far.mid") + " ends at 1118481.0", 1, true},
        {"100,000 events at one instant", midiCase("dense.mid", oneInstant),
         "MIDI file " + quoted("dense.mid") + " has more than 1024 events within 10 ms at 0.000 s", 1, true},
        {"16,000 events at one instant", midiCase("dense16k.mid", sixteenThousand),
         "MIDI file " + quoted("dense16k.mid") + " has more than 1024 events within 10 ms at 0.000 s"},
        {"a million events", midiCase("million.mid", tooMany),
         "MIDI file " + quoted("million.mid") + " holds 1000002 events, more than the 1000000 a render plays", 1, true},
        {"a bar of no beats", midiCase("beats.mid", noBeats),
         "MIDI file " + quoted("beats.mid") + " has a time signature of 0 beats"},
        {"beats of 2^-40 notes", midiCase("tiny.mid", tinyBeats),
         "MIDI file " + quoted("tiny.mid") + " has a time signature of 4 beats of 2^-40 notes"},
        {"larger than the limit",
         [&](RenderHostileInput& test, const std::filesystem::path& in)
         {
             sparse(Velmo::Core::InputLimits::k_maxMidiFileBytes + 1)(in / "huge.mid");
             return test.arguments({}, at(in, "huge.mid"), at(in, "out.wav"));
         },
         "MIDI file " + quoted("huge.mid") + " is larger than the 8388608 bytes allowed", 1, true},
        {"a FIFO",
         [&](RenderHostileInput& test, const std::filesystem::path& in)
         {
             ::mkfifo((in / "fifo.mid").c_str(), 0600);
             // Opening a FIFO for reading waits until someone writes to it, and nobody does here:
             // a tool that opened it before checking its kind would hang.
             return test.arguments({}, at(in, "fifo.mid"), at(in, "out.wav"));
         },
         "MIDI file " + quoted("fifo.mid") + " is a FIFO, not a regular file"},
        {"a folder",
         [&](RenderHostileInput& test, const std::filesystem::path& in)
         {
             std::filesystem::create_directory(in / "folder.mid");
             return test.arguments({}, at(in, "folder.mid"), at(in, "out.wav"));
         },
         "MIDI file " + quoted("folder.mid") + " is a directory, not a regular file"},
        {"missing",
         [&](RenderHostileInput& test, const std::filesystem::path& in)
         { return test.arguments({}, at(in, "gone.mid"), at(in, "out.wav")); },
         "MIDI file " + quoted("gone.mid") + " does not exist"},
        // Options
        {"--rate 0.001", withOptions({"--rate", "0.001"}),
         "--rate 0.001: the instrument plays at whole rates from 32000 to 192000 Hz", 2},
        {"--rate 1e9", withOptions({"--rate", "1e9"}),
         "--rate 1e9: the instrument plays at whole rates from 32000 to 192000 Hz", 2},
        {"--rate 44100.5", withOptions({"--rate", "44100.5"}),
         "--rate 44100.5: the instrument plays at whole rates from 32000 to 192000 Hz", 2},
        {"--block 0", withOptions({"--block", "0"}), "--block 0: blocks are whole numbers of frames from 1 to 8192", 2},
        {"--block 1e12", withOptions({"--block", "1e12"}),
         "--block 1e12: blocks are whole numbers of frames from 1 to 8192", 2},
        {"--tail 1e9", withOptions({"--tail", "1e9"}), "--tail 1e9: a tail lasts from 0 to 3600 seconds", 2, true},
        {"--tail nan", withOptions({"--tail", "nan"}), "--tail nan: not a number", 2},
        {"--bits 12", withOptions({"--bits", "12"}), "--bits 12: 16, 24 or 32 bits", 2},
        {"--set without a value", withOptions({"--set", "warpSample_0"}),
         "--set warpSample_0: give an id, \"=\" and a number, as in warpSample_0=0", 2},
        {"--state without a file",
         [&](RenderHostileInput&, const std::filesystem::path& in) {
             // Built by hand because "--state" has to be the last argument, while the fixture's
             // helper puts the two files at the end.
             return std::vector<std::string>{at(in, "good.mid"), at(in, "out.wav"), "--state"};
         },
         "--state: a value must follow it", 2},
        {"an option of no such name", withOptions({"--fast"}),
         "--fast: no such option (run without arguments for the usage)", 2},
        {"a note and a tail past the limit",
         [&](RenderHostileInput& test, const std::filesystem::path& in)
         {
             Velmo::Testing::writeFile(in / "late.mid", lateNote);
             return test.arguments({"--tail", "700"}, at(in, "late.mid"), at(in, "out.wav"));
         },
         "MIDI file " + quoted("late.mid") + " with the tail of 700 s lasts 3700.25 s, longer than the 3600 s"},
        {"--set 1e30", withOptions({"--set", "warpSample_0=1e30"}),
         "--set warpSample_0=1e+30: warpSample_0 takes values from 0 to 1"},
        {"--set -inf", withOptions({"--set", "output_vol=-inf"}),
         "--set output_vol=-inf: output_vol takes values from"},
        {"--set of no such parameter", withOptions({"--set", "no_such_parameter=1"}),
         "--set no_such_parameter=1: no parameter has the id no_such_parameter"},
        // Output paths: only a regular file is replaced.
        {"an output FIFO", outputCase("fifo.wav", [](const auto& file) { ::mkfifo(file.c_str(), 0600); }),
         "output file " + quoted("fifo.wav") +
             " is a FIFO, not a regular file: the render replaces only a regular file"},
        {"an output folder",
         outputCase("folder.wav", [](const auto& file) { std::filesystem::create_directory(file); }),
         "output file " + quoted("folder.wav") + " is a directory, not a regular file"},
        {"a link to /dev/null",
         outputCase("null.wav", [](const auto& file) { std::filesystem::create_symlink("/dev/null", file); }),
         "output file " + quoted("null.wav") + " is a character device, not a regular file"},
        {"an output in no folder", outputCase("none/out.wav", [](const auto&) {}),
         "output file " + quoted("none/out.wav") + " lies in a folder that does not exist"},
        // States
        {"a state from a FIFO", stateCase("fifo.state", [](const auto& file) { ::mkfifo(file.c_str(), 0600); }),
         "state file " + quoted("fifo.state") + " is a FIFO, not a regular file"},
        {"a state from /dev/zero", stateCase("/dev/zero", [](const auto&) {}),
         "state file \"/dev/zero\" is a character device, not a regular file", 1, true},
        {"a state larger than the limit",
         stateCase("huge.state", sparse(Velmo::Core::InputLimits::k_maxStateFileBytes + 1)),
         "state file " + quoted("huge.state") + " is larger than the 16777216 bytes allowed", 1, true},
        {"an empty state", stateCase("empty.state", [](const auto& file) { std::ofstream{file}; }),
         "state file " + quoted("empty.state") + " is no saved state of this instrument: the data is empty"},
        {"a state of random bytes",
         stateCase("noise.state", [&noise](const auto& file) { Velmo::Testing::writeFile(file, noise); }),
         "state file " + quoted("noise.state") + " is no saved state of this instrument: the data "},
        {"half a state",
         stateCase("half.state",
                   [&truncatedState](const auto& file) { Velmo::Testing::writeFile(file, truncatedState); }),
         "state file " + quoted("half.state") + " is no saved state of this instrument: the data "},
        {"a state of another instrument",
         stateCase("foreign.state",
                   [&foreignState](const auto& file) { Velmo::Testing::writeFile(file, foreignState); }),
         "state file " + quoted("foreign.state") +
             " is no saved state of this instrument: the data is a tree of type \"some_other_instrument\""},
        // A bank the JSON library throws at.
        {"a bank with a comment",
         [&](RenderHostileInput&, const std::filesystem::path& in)
         {
             // Comments are not part of JSON. The expected line ends at the colon, since the
             // reason after it may be in the library's words.
             Velmo::Testing::writeFile(in / "comment.json", std::string("{\"uuid\": 1, // no\n}"));
             return std::vector<std::string>{"--bank", at(in, "comment.json"), at(in, "good.mid"), at(in, "out.wav")};
         },
         "cannot load the bank " + quoted("comment.json") + ": "},
    };
    // Creating a device node takes privileges an ordinary user lacks, so the case is added only
    // for root. Device 1, 3 is the null device on Linux, here under a name that is no link.
    if (::geteuid() == 0)
        cases.push_back(
            {"a copy of /dev/null",
             outputCase("null", [](const auto& file) { ::mknod(file.c_str(), S_IFCHR | 0666, makedev(1, 3)); }),
             "output file " + quoted("null") + " is a character device, not a regular file"});

    const std::string previous = "the render before";
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.name);
        // A new folder for each case keeps one case's leftovers from reaching the next and limits
        // the search for temporary files to this run.
        const Velmo::Testing::TemporaryFolder caseFolder;
        Velmo::Testing::writeFile(caseFolder / "good.mid", midiFile({noteAt(0)}));
        // An earlier render at the output path: finding the same text afterwards proves that the
        // refusal neither emptied nor replaced it.
        Velmo::Testing::writeFile(caseFolder / "out.wav", previous);
        const auto run =
            RenderTesting::runTool(test.arguments(*this, caseFolder.path()), caseFolder.path(), test.limitAddressSpace);
        // An assertion, because the exit code and the text below mean something only when the
        // program ended by itself.
        ASSERT_TRUE(run.exitedNormally()) << "hung or ended by a signal: " << run.Err;
        EXPECT_EQ(run.ExitCode, test.exitCode) << run.Err;
        auto line = "velmo-render: " + test.line;
        // Turns "@/cut.mid" into the full path the tool prints. The search restarts from the front
        // each time, so it relies on the folder's path holding no "@".
        for (auto mark = line.find('@'); mark != std::string::npos; mark = line.find('@'))
            line.replace(mark, 1, caseFolder.path().string());
        EXPECT_EQ(run.Err.substr(0, line.size()), line);
        // Together with the comparison of the line's start, a single newline shows that nothing
        // came before or after the refusal.
        EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
        EXPECT_EQ(run.Err.find("Assertion"), std::string::npos) << run.Err;
        EXPECT_EQ(Velmo::Testing::readText(caseFolder / "out.wav"), previous);
        // The sink collects its pieces in a file beside the target, so one that was not cleared
        // away would turn up in this folder.
        for (const auto& entry : std::filesystem::directory_iterator(caseFolder.path()))
            EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
    // Run as root, a tool that followed the link and replaced its target would have turned the
    // system's device into a regular file.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

    // The next good render takes the place of the old file.
    const auto good = RenderTesting::runTool(arguments({}, path("good.mid"), path("out.wav")), folder.path());
    ASSERT_TRUE(good.exitedNormally());
    EXPECT_EQ(good.ExitCode, 0) << good.Err;
    // About 0.35 s of two-channel float audio at 48000 Hz is over 100000 bytes, so 1000 is a loose
    // floor that a file of headers alone would not reach.
    EXPECT_GT(std::filesystem::file_size(folder / "out.wav"), 1000u);
}

// A state damaged in a few bytes is either taken or refused in words, never played as no state;
// a refused one writes no file, a taken one renders.
TEST_F(RenderHostileInput, DamagedCopiesOfAStateAreTakenOrRefusedInWords)
{
    const auto saved = savedState();
    const juce::MemoryBlock original(saved.data(), saved.size());
    // Seeded once outside the loop: the copies differ from each other, yet are the same six on
    // every run.
    std::mt19937 random(2050);
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE("copy " + std::to_string(i));
        const auto damaged = StateMutations::mutate(original, random);
        const auto* data = static_cast<const std::uint8_t*>(damaged.getData());
        Velmo::Testing::writeFile(folder / "damaged.state", Bytes(data, data + damaged.getSize()));
        // Removed before each run, so that the file's presence afterwards speaks for this copy and
        // not for an earlier one.
        std::filesystem::remove(folder / "out.wav");
        const auto run = RenderTesting::runTool(
            arguments({"--state", path("damaged.state")}, path("good.mid"), path("out.wav")), folder.path());
        ASSERT_TRUE(run.exitedNormally()) << run.Err;
        // Both outcomes are allowed, as damage may hit bytes that still read as a valid state;
        // what is tested is that exit code, message and file agree.
        if (run.ExitCode == 0)
        {
            EXPECT_TRUE(std::filesystem::exists(folder / "out.wav"));
            continue;
        }
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_EQ(run.Err.rfind("velmo-render: state file \"" + path("damaged.state") +
                                    "\" is no saved state of this instrument: the data ",
                                0),
                  0u)
            << run.Err;
        EXPECT_FALSE(std::filesystem::exists(folder / "out.wav"));
    }
}

// A render replaces a regular file as a whole and a link's target, never the link.
TEST_F(RenderHostileInput, ARenderReplacesARegularFileAndTheTargetOfALink)
{
    Velmo::Testing::writeFile(folder / "target.wav", std::string("old"));
    std::filesystem::create_symlink(folder / "target.wav", folder / "link.wav");
    const auto run = RenderTesting::runTool(arguments({}, path("good.mid"), path("link.wav")), folder.path());
    ASSERT_TRUE(run.exitedNormally());
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    // is_symlink looks at the link itself without following it, so it fails if the render put a
    // regular file in the link's place.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.wav"));
    // The target held three bytes before, so this size shows that the new audio arrived through
    // the link.
    EXPECT_GT(std::filesystem::file_size(folder / "target.wav"), 1000u);
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// Files within the limits that the framework would take a very long time over: many tracks
// merged one by one, many tempo changes looked up for every event.
TEST_F(RenderHostileInput, ManyTracksAndTempoChangesRenderInLinearTime)
{
    std::vector<std::vector<TrackEvent>> tracks;
    // Track i plays a single one-tick note at tick 2i, so the notes spread over about 21 s and
    // stay far below the limit of 1024 events within 10 ms.
    for (std::uint32_t i = 0; i < 20000; ++i)
        tracks.push_back({{i * 2, {0x90, static_cast<std::uint8_t>(48 + i % 12), 100}},
                          {1, {0x80, static_cast<std::uint8_t>(48 + i % 12), 0}}});
    // 07 a1 20 is 500000 microseconds per quarter note, the default 120 bpm: the tempo map grows
    // by an entry a tick while the timing stays the same. The closing note falls at tick 100000,
    // about 52 s in, behind all of them.
    std::vector<TrackEvent> tempos(100000, {1, {0xff, 0x51, 0x03, 0x07, 0xa1, 0x20}});
    tempos.push_back({0, {0x90, 48, 100}});
    tracks.push_back(tempos);
    Velmo::Testing::writeFile(folder / "busy.mid", midiFile(tracks));
    const auto run = RenderTesting::runTool(arguments({}, path("busy.mid"), path("busy.wav")), folder.path());
    // This is the check on time: a run that did not finish counts as not having exited normally.
    ASSERT_TRUE(run.exitedNormally()) << run.Err;
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_TRUE(std::filesystem::exists(folder / "busy.wav"));
}

// A block that would hold more events than the render hands on at once ends early; the audio is
// the same as in blocks so short that none holds as many.
TEST_F(RenderHostileInput, ABlockOfManyEventsIsCutShortWithoutChangingTheSound)
{
    // Three notes 21 ms apart, each among 600 controller changes: each instant within the density
    // limit, together more than a block of 8192 frames may hold.
    std::vector<TrackEvent> events;
    // 40 ticks are about 20.8 ms, or 1000 frames at 48000 Hz, so the 1800 events of the three
    // groups lie within the first 3000 frames, inside one block of 8192.
    for (const std::uint8_t note : {std::uint8_t{48}, std::uint8_t{50}, std::uint8_t{52}})
    {
        events.push_back({40, {0x90, note, 100}});
        // The values run through 0 to 127 repeatedly and end at 598 % 128 = 86, so events lost or
        // reordered at a cut would leave a different last value.
        for (int i = 0; i < 599; ++i)
            events.push_back({0, {0xb0, 7, static_cast<std::uint8_t>(i % 128)}});
    }
    Velmo::Testing::writeFile(folder / "many.mid", midiFile({events}));
    Velmo::Render::RenderOptions options;
    options.MidiFile = folder / "many.mid";
    options.Bank = folder / "Tones.sbe";
    options.TailSeconds = 0.2;
    for (int k = 0; k < 14; ++k)
        options.Parameters.emplace_back("warpSample_" + std::to_string(k), 0.0f);
    options.BlockSize = 8192;
    const auto inLongBlocks = Velmo::Render::renderMidiFile(options);
    ASSERT_EQ(inLongBlocks.Error, "");
    // With the groups 1000 frames apart, a block of 16 frames holds at most one group of 600
    // events.
    options.BlockSize = 16;
    const auto inShortBlocks = Velmo::Render::renderMidiFile(options);
    ASSERT_EQ(inShortBlocks.Error, "");
    const auto& a = inLongBlocks.Audio;
    const auto& b = inShortBlocks.Audio;
    // Equal lengths are also what keeps the sample loop below within both buffers.
    ASSERT_EQ(a.getNumSamples(), b.getNumSamples());
    // Cut short twice: two blocks would hold it all.
    EXPECT_GE(inLongBlocks.Timing.BlockSeconds.size(), 4u);
    // Two silent renders would also be equal, so the comparison counts only if there is sound.
    EXPECT_GT(a.getMagnitude(0, a.getNumSamples()), 0.01f);
    // Compared for exact equality, with no tolerance: where a block is cut must not change even
    // the last bit. The first difference ends the test and prints its frame.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ(a.getSample(channel, i), b.getSample(channel, i)) << i;
}
