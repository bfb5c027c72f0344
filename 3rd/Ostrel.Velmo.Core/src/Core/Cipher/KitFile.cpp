// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Cipher/KitFile.h"

#include "Core/Cipher/EncryptedFileInputStream.h"
#include "Core/Cipher/XORCipher.h"
#include "Core/Exception.h"
#include "Core/InputLimits.h"

#include <algorithm>
#include <limits>

namespace Velmo::Core::Cipher
{
// Opens kit files for reading and builds them for writing. openKitArchiveSource picks the
// deciphering or the plain stream, and openKitArchive then works on either one without knowing
// which. It locates the ZIP end record itself and tests the numbers in it before juce::ZipFile is
// allowed to load the directory, then compares what was loaded with what the record promised.
// encipherKitArchive is the reverse path, and its key positions must match those the deciphering
// stream uses.
KitArchiveSource openKitArchiveSource(const juce::File& file, const KitFileSettings& settings)
{
    const XORCipher cipher(settings.Key.data(), settings.Key.size());
    const juce::MemoryBlock header(settings.Header.data(), settings.Header.size());

    KitArchiveSource source;
    if (auto ciphered = EncryptedFileInputStream<XORCipher>::create(file, header, cipher))
    {
        source.Stream = std::move(ciphered);
        source.Ciphered = true;
    }
    else
    {
        // create also gives null for a file it cannot open, so this stream may have failed to
        // open; Stream itself is set on both paths.
        source.Stream = std::make_unique<juce::FileInputStream>(file);
    }
    return source;
}

namespace
{
constexpr std::uint32_t k_endRecordSignature = 0x06054b50;
constexpr std::uint32_t k_directoryEntrySignature = 0x02014b50;
constexpr juce::int64 k_endRecordSize = 22;
constexpr juce::int64 k_maxCommentSize = 0xFFFF;

std::uint32_t littleEndian32(const char* bytes)
{
    return juce::ByteOrder::littleEndianInt(bytes);
}

struct EndRecord
{
    // Stays -1 when no record was found, which is how openKitArchive tells failure from success.
    juce::int64 Position = -1;
    int NumEntries = 0;
    juce::int64 DirectorySize = 0;
    juce::int64 DirectoryOffset = 0;
};

// The end record the framework's archive reader will take: it searches backwards from the end in
// windows of 22 bytes, as far as 1 MiB, and takes the first signature of the first window that
// holds one. Found the same way here, so that the checks below judge the record it will use.
EndRecord findEndRecord(juce::InputStream& input)
{
    // Only borrows the input, but moves its position, so callers must seek again before reading
    // from it directly.
    juce::BufferedInputStream in(input, 8192);
    in.setPosition(in.getTotalLength());
    auto position = in.getPosition();
    const auto lowest = std::max<juce::int64>(0, position - 1048576);
    char buffer[32] = {};

    while (position > lowest)
    {
        in.setPosition(position - k_endRecordSize);
        position = in.getPosition();
        // Keeps the first four bytes of the window just searched behind the new one, so a
        // signature split across two windows is still seen. If it starts at index 20, its last two
        // bytes are at 22 and 23, the first two of the later window.
        std::memcpy(buffer + k_endRecordSize, buffer, 4);
        // A source under 22 bytes ends here, as even one full window cannot be read.
        if (in.read(buffer, static_cast<int>(k_endRecordSize)) != k_endRecordSize)
            return {};

        for (int i = 0; i < k_endRecordSize; ++i)
            if (littleEndian32(buffer + i) == k_endRecordSignature)
            {
                EndRecord record;
                record.Position = position + i;
                in.setPosition(record.Position);
                char fields[k_endRecordSize] = {};
                if (in.read(fields, static_cast<int>(k_endRecordSize)) != k_endRecordSize)
                    return {};
                record.NumEntries = juce::ByteOrder::littleEndianShort(fields + 10);
                record.DirectorySize = static_cast<juce::int64>(littleEndian32(fields + 12));
                record.DirectoryOffset = static_cast<juce::int64>(littleEndian32(fields + 16));
                // Below 4 the step back would give a negative offset, so the stated offset is
                // kept.
                if (record.DirectoryOffset >= 4)
                {
                    // The reader's workaround for writers that point just past the first header.
                    in.setPosition(record.DirectoryOffset);
                    if (static_cast<std::uint32_t>(in.readInt()) != k_directoryEntrySignature)
                    {
                        in.setPosition(record.DirectoryOffset - 4);
                        if (static_cast<std::uint32_t>(in.readInt()) == k_directoryEntrySignature)
                            record.DirectoryOffset -= 4;
                    }
                }
                return record;
            }
    }
    return {};
}

[[noreturn]] void refuseArchive(const std::filesystem::path& kitFile, const std::string& reason)
{
    throw Exception() << "Invalid " << kitFile << " file: " << reason;
}
} // namespace

// Runs its checks from cheap to costly: the end record's own numbers first, then the loaded
// entries. Each failure leaves through refuseArchive, which throws, so later steps can rely on the
// earlier ones.
std::unique_ptr<juce::ZipFile> openKitArchive(juce::InputStream& source, const std::filesystem::path& kitFile)
{
    const auto record = findEndRecord(source);
    if (record.Position < 0)
    {
        // Only chooses the wording of the message. The search has moved the source, hence the seek
        // to 0; a source shorter than four bytes gets the second text.
        char start[4] = {};
        const bool zipStart =
            source.setPosition(0) && source.read(start, 4) == 4 && littleEndian32(start) == 0x04034b50;
        refuseArchive(kitFile, zipStart ? "a ZIP archive without its end record (cut short?)"
                                        : "not a ZIP archive (nor a ciphered kit)");
    }
    if (static_cast<std::size_t>(record.NumEntries) > InputLimits::k_maxArchiveEntries)
        refuseArchive(kitFile, "the archive lists " + std::to_string(record.NumEntries) + " entries, more than the " +
                                   std::to_string(InputLimits::k_maxArchiveEntries) + " a kit may hold");

    // The reader loads everything from the directory's start to the end of the file at once.
    const juce::int64 tail = source.getTotalLength() - record.DirectoryOffset;
    // The fields come from 32-bit values held in 64 bits, so these sums cannot overflow. The last
    // test bounds what the reader will load: a directory of 1000 bytes allows a tail of at most
    // 1000 + 22 + 65535 + 4 = 66561 bytes.
    if (record.DirectoryOffset + record.DirectorySize > record.Position ||
        record.DirectorySize > static_cast<juce::int64>(InputLimits::k_maxArchiveDirectoryBytes) ||
        tail > record.DirectorySize + k_endRecordSize + k_maxCommentSize + 4)
        refuseArchive(kitFile, "the archive's directory of entries is damaged");

    // Passing false leaves the source with the caller, who must keep it alive as long as the
    // returned archive.
    auto archive = std::make_unique<juce::ZipFile>(&source, false);
    // ZipFile reports no error for a broken directory, it just ends up with fewer entries, so the
    // count is what reveals it.
    if (archive->getNumEntries() != record.NumEntries)
        refuseArchive(kitFile, "the archive's directory of entries is damaged (" +
                                   std::to_string(archive->getNumEntries()) + " of " +
                                   std::to_string(record.NumEntries) + " entries readable)");

    // Each entry is held to its own limit when it is read; together they are held to the kit's.
    juce::int64 declared = 0;
    // A negative size counts as 0 so that it cannot lower the sum: 300 and -200 give 300, not 100.
    for (int i = 0; i < archive->getNumEntries(); ++i)
        declared += std::max<juce::int64>(0, archive->getEntry(i)->uncompressedSize);
    if (declared > InputLimits::k_maxKitBytes)
        refuseArchive(kitFile, "the archive's entries declare " + std::to_string(declared) +
                                   " bytes in all, more than the " + std::to_string(InputLimits::k_maxKitBytes) +
                                   " a kit may hold");
    return archive;
}

juce::MemoryBlock encipherKitArchive(const juce::MemoryBlock& archive, const KitFileSettings& settings)
{
    const XORCipher cipher(settings.Key.data(), settings.Key.size());

    juce::MemoryBlock kit(settings.Header.data(), settings.Header.size());
    // The cipher works in place, so it is given a copy and the caller's archive stays unchanged.
    juce::MemoryBlock body(archive);

    // process takes 32-bit lengths: cipher in slices, the key position carries across them.
    constexpr std::size_t k_slice = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    auto* bytes = static_cast<std::uint8_t*>(body.getData());
    for (std::size_t offset = 0; offset < body.getSize(); offset += k_slice)
    {
        const auto length = std::min(k_slice, body.getSize() - offset);
        // The offset is passed as the key position and leaves out the header. With a 6-byte key
        // the second slice starts at 2147483647, so it goes on with key byte 1 instead of starting
        // over at 0.
        cipher.process(bytes + offset, static_cast<std::int32_t>(length), offset);
    }

    kit.append(body.getData(), body.getSize());
    return kit;
}
} // namespace Velmo::Core::Cipher
