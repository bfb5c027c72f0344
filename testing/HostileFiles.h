// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Hostile input for every door a bank comes in by: bank documents, audio files and kit archives
// that once crashed, hung or silently damaged the instrument, each a few bytes written here, with
// the words its refusal must hold. Suites of the engine, the kit tool, the render tool and the
// editor take their cases from these tables.

#include <cstdint>
#include <string>
#include <vector>

namespace Velmo::Testing::Hostile
{
using Bytes = std::vector<std::uint8_t>;

// ---- Audio ----------------------------------------------------------------------------------------

// A PCM WAV file of silence: the header says what the arguments say, dataBytesHeld bytes follow
// (the header's claim when it is negative).
Bytes wav(int channels, std::uint32_t sampleRate, int bits, std::uint32_t dataBytesClaimed,
          std::int64_t dataBytesHeld = -1, std::uint16_t formatTag = 1);

// A 32-bit float WAV holding these samples, mono, 44.1 kHz.
Bytes floatWav(const std::vector<float>& samples);

// A mono 16-bit WAV sine of the given length at 44.1 kHz: audio that plays.
Bytes goodWav(int numFrames = 441, double frequency = 440.0);

struct AudioCase
{
    std::string Name;
    Bytes Audio;
    std::string Refusal;    // words the refusal holds
    bool HugeClaim = false; // claims far more memory than it holds
};

// Audio that must never reach the framework's readers, or whose reader's claims must not be read.
std::vector<AudioCase> audioCases();

// ---- Bank documents -------------------------------------------------------------------------------

// A factory bank document with numSamples samples, ids 1.., every one naming audioName; extra is
// JSON text put into each sample object (", \"gain\": 3" for example).
std::string factoryDocumentText(int numSamples = 14, const std::string& audioName = "a.wav",
                                const std::string& extra = "");

struct DocumentCase
{
    std::string Name;
    std::string EntryName; // "SampleBank.json" or "SampleBank.yaml"
    std::string Text;
    std::string Refusal;
    bool AlsoAsJsonFile = true; // a JSON case read as a ".json" bank too
    std::string TextRefusal;    // when the text handed over whole is refused otherwise than the file
};

std::vector<DocumentCase> documentCases();

// ---- Kit archives ---------------------------------------------------------------------------------

struct ZipEntrySpec
{
    std::string Name;
    Bytes Data;                     // the entry's bytes (deflated when Deflate)
    bool Deflate = false;           // Data holds raw deflate; UncompressedSize must be given
    std::int64_t DeclaredSize = -1; // the size the archive declares; -1 for the real one
    std::int64_t UncompressedSize = -1;
};

// A plain ZIP archive of the entries, built by hand so that every size can lie. declaredEntries
// overrides the end record's count when it is not negative.
Bytes zipArchive(const std::vector<ZipEntrySpec>& entries, int declaredEntries = -1);

// Raw deflate data that inflates to count zero bytes, at about 160 to 1.
Bytes deflatedZeros(std::size_t count);

// A plain kit of the document and the audio under "a.wav".
Bytes kitOf(const std::string& documentText, const Bytes& audio, const std::string& documentName = "SampleBank.json");

struct KitCase
{
    std::string Name;
    std::string FileName; // the kit's file name
    Bytes Kit;
    std::string Refusal;
    bool HugeClaim = false;
};

// Kits the instrument must leave out: each document case inside a kit, and damaged, lying or
// oversized archives.
std::vector<KitCase> kitCases();

// One kit of each kind, for suites that pay for every case with a process of its own: every
// damaged, lying or oversized archive, and one document of each library's faults (the other
// documents take the same path through the reader).
std::vector<KitCase> kitCasesOfEachKind();

// Kits that load, but whose every sample names one of the hostile audio cases: each sample stays
// silent and says why.
struct SilentKitCase
{
    std::string Name;
    Bytes Kit;
    std::string Reason;
    bool HugeClaim = false;
};
std::vector<SilentKitCase> silentKitCases();

// Of those, the audio the framework's readers hung or ran out of memory on, and missing audio.
std::vector<SilentKitCase> silentKitCasesOfEachKind();
} // namespace Velmo::Testing::Hostile
