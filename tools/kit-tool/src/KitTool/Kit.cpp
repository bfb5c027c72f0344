// SPDX-License-Identifier: GPL-3.0-or-later
#include "KitTool/Kit.h"

#include "Core/Cipher/KitFile.h"
#include "Core/Exception.h"
#include "Core/FileSystem.h"
#include "Core/Sample/Sample.h"
#include "Core/Sampler/BankErrors.h"
#include "Core/Sampler/SampleBankDocument.h"
#include "Core/Sampler/SampleBankFileReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <exception>
#include <map>
#include <set>

namespace Velmo::KitTool
{
namespace
{
using Core::Exception;

// Packs, lists and checks kit files. Packing goes from packFolder, which validates the document
// and gathers the audio, through writeKit to buildKit, which makes the archive in memory and
// enciphers it if asked. Listing opens just the archive, while checking goes through the bank
// reader and decodes the audio. Packing and listing throw on the first failure; checkKit turns
// failures into a list of problems instead. The two document names are tried in this order when a
// folder holds both.
const std::string k_jsonDocument = "SampleBank.json";
const std::string k_yamlDocument = "SampleBank.yaml";

juce::MemoryBlock toMemoryBlock(const std::vector<std::uint8_t>& bytes)
{
    return juce::MemoryBlock(bytes.data(), bytes.size());
}

// The document as the program reads it: validated JSON, or YAML converted and read.
Core::Sampler::BankInfo readDocument(const std::string& entryName, const std::string& text,
                                     const std::filesystem::path& documentPath)
{
    if (entryName == k_jsonDocument)
        return Core::Sampler::SampleBankFileReader(text, documentPath).read();

    // Any name other than the JSON one is taken as YAML, so the caller must pass one of the two
    // constants.
    return Core::Sampler::readBankInfo(Core::Sampler::SampleBankFileReader::parseYaml(text, documentPath));
}

// Rethrows the exception being handled to sort it by type, so it must be called from inside a
// catch block; with no active exception the bare throw ends the program.
std::string describeCurrentException()
{
    try
    {
        throw;
    }
    catch (const Exception& error)
    {
        return error.getMessage();
    }
    catch (const std::exception& error)
    {
        return Core::Sampler::describeLibraryError(error);
    }
    catch (...)
    {
        return "unexpected error";
    }
}

// The entry as the instrument reads it: through the reader's limits and the engine's decoder, so
// that a kit passes here exactly when every sample of it would sound. "" when it does.
std::string checkAudio(Core::Sampler::SampleBankFileReader& reader, const std::string& entryName)
{
    try
    {
        const auto bytes = reader.openEntry(entryName);
        // The decoded audio is dropped; what counts is whether decoding throws.
        Core::Sample::decodeAudio(bytes.data(), bytes.size(), 120.0, 0.0f);
        return {};
    }
    catch (...)
    {
        return describeCurrentException();
    }
}
} // namespace

juce::MemoryBlock buildKit(const std::vector<KitEntry>& entries, const PackOptions& options)
{
    juce::ZipFile::Builder builder;
    for (const auto& entry : entries)
        builder.addEntry(new juce::MemoryInputStream(entry.Data, true), options.CompressionLevel,
                         juce::String::fromUTF8(entry.Name.c_str()), juce::Time(2026, 0, 1, 0, 0));

    juce::MemoryOutputStream archive;
    if (!builder.writeToStream(archive, nullptr))
        throw Exception() << "Failed to build the kit archive";

    if (!options.Ciphered)
        return archive.getMemoryBlock();
    return Core::Cipher::encipherKitArchive(archive.getMemoryBlock(), options.Settings);
}

void writeKit(const std::vector<KitEntry>& entries, const std::filesystem::path& kitFile, const PackOptions& options)
{
    // The kit is complete in memory before the target is touched, so a failure while building
    // leaves an existing file as it was.
    const auto kit = buildKit(entries, options);
    if (!Core::replaceFileContent(kitFile, kit.getData(), kit.getSize()))
        throw Exception() << "Failed to write " << kitFile;
}

void packFolder(const std::filesystem::path& folder, const std::filesystem::path& kitFile, const PackOptions& options)
{
    std::string documentName;
    for (const auto& candidate : {k_jsonDocument, k_yamlDocument})
        if (std::filesystem::is_regular_file(folder / candidate))
        {
            documentName = candidate;
            break;
        }
    if (documentName.empty())
        throw Exception() << "No " << k_jsonDocument << " or " << k_yamlDocument << " in " << folder;

    const auto documentPath = folder / documentName;
    const auto documentBytes = Core::readWholeFile(documentPath);
    if (!documentBytes)
        throw Exception() << "Failed to read " << documentPath;

    // The document is parsed to validate it and to find the audio names. What goes into the kit is
    // the file's original bytes, not a rewritten form.
    const auto info = readDocument(documentName, Core::textUpToTerminator(*documentBytes), documentPath);
    if (!Core::Sampler::bankFormatKind(info.Format))
        throw Exception() << "Invalid sample bank format";

    std::vector<KitEntry> entries;
    entries.push_back({documentName, toMemoryBlock(*documentBytes)});

    std::set<std::string> packed;
    for (const auto& sample : info.Samples)
    {
        // Samples may share an audio file; it is packed once, at its first mention, so the entries
        // follow the document's order.
        if (!packed.insert(sample.Audio).second)
            continue;

        const auto relative = Core::pathFromUtf8(sample.Audio);
        // Checked before the file is read, so a name that leads out of the folder never pulls an
        // outside file into the kit.
        if (!Core::staysInsideFolder(relative))
            throw Exception() << "Audio file " << sample.Audio << " lies outside " << folder;

        const auto audio = Core::readWholeFile(folder / relative);
        if (!audio)
            throw Exception() << "Audio file " << sample.Audio << " of sample " << std::to_string(sample.Id)
                              << " is missing from " << folder;
        entries.push_back({sample.Audio, toMemoryBlock(*audio)});
    }

    writeKit(entries, kitFile, options);
}

KitListing listKit(const std::filesystem::path& kitFile, const Core::Cipher::KitFileSettings& settings)
{
    std::error_code error;
    // With the error code overload a file system error makes this false rather than throwing, so
    // it ends in the same message as a missing file.
    if (!std::filesystem::is_regular_file(kitFile, error))
        throw Exception() << "Failed to load " << kitFile << ": not a file";

    auto source = Core::Cipher::openKitArchiveSource(Core::toJuceFile(kitFile), settings);
    if (source.Stream == nullptr)
        throw Exception() << "Failed to load " << kitFile << ": the file cannot be opened";
    // The archive is opened on the source's stream, so source has to stay in scope while the
    // entries are read.
    const auto archive = Core::Cipher::openKitArchive(*source.Stream, kitFile);

    KitListing listing;
    listing.Ciphered = source.Ciphered;
    for (int i = 0; i < archive->getNumEntries(); ++i)
        if (const auto* entry = archive->getEntry(i))
            listing.Entries.push_back({entry->filename.toStdString(), entry->uncompressedSize});
    return listing;
}

// Failures are collected at two levels. One that stops the reader, such as a damaged archive or a
// refused document, lands in the outer catch as a single problem, while bad audio or a repeated id
// is noted per sample and the loop goes on.
KitCheck checkKit(const std::filesystem::path& kitFile, const Core::Cipher::KitFileSettings& settings)
{
    KitCheck check;
    try
    {
        Core::Sampler::SampleBankFileReader reader(kitFile, settings);
        const auto info = reader.read();
        check.BankName = info.Name;
        check.NumSamples = static_cast<int>(info.Samples.size());

        if (!Core::Sampler::bankFormatKind(info.Format))
            check.Problems.push_back("Invalid sample bank format");

        // Each audio entry is read and decoded once, however many samples name it.
        std::set<std::int32_t> ids;
        // Maps an audio name to its problem, with an empty text for audio that decoded. Good
        // results are remembered too, so ten samples sharing one file cost one decode, yet each is
        // reported if that file is bad.
        std::map<std::string, std::string> audioProblems;
        for (const auto& sample : info.Samples)
        {
            const std::string what = "Sample " + std::to_string(sample.Id) + " (" + sample.Audio + ")";
            // The first use of an id passes and each later one is reported, so three samples with
            // the same id give two problems. The audio is still looked at, and one sample can add
            // both kinds.
            if (!ids.insert(sample.Id).second)
                check.Problems.push_back(what + ": the id is listed more than once");

            auto found = audioProblems.find(sample.Audio);
            if (found == audioProblems.end())
                found = audioProblems.emplace(sample.Audio, checkAudio(reader, sample.Audio)).first;
            if (!found->second.empty())
                check.Problems.push_back(what + ": " + found->second);
        }
    }
    catch (...)
    {
        check.Problems.push_back(describeCurrentException());
    }
    return check;
}
} // namespace Velmo::KitTool
