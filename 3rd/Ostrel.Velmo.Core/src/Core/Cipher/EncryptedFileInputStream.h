// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace Velmo::Core::Cipher
{
// A file stream that hides a fixed header and deciphers the rest on the fly, so that an archive
// reader sees the plain archive with positions starting at 0.
template <typename CipherType>
class EncryptedFileInputStream : public juce::FileInputStream
{
public:
    // Null when the file cannot be opened, is shorter than the header or starts differently.
    static std::unique_ptr<EncryptedFileInputStream>
    create(const juce::File& file, const juce::MemoryBlock& expectedHeader, const CipherType& cipher)
    {
        const auto headerLength = static_cast<int>(expectedHeader.getSize());

        // A plain stream tests the header first, so no deciphering stream is built for a file that
        // does not match.
        juce::FileInputStream probe(file);
        if (!probe.openedOk())
            return nullptr;

        juce::HeapBlock<char> header(static_cast<std::size_t>(headerLength) + 1);
        if (probe.read(header.get(), headerLength) != headerLength ||
            std::memcmp(header.get(), expectedHeader.getData(), static_cast<std::size_t>(headerLength)) != 0)
            return nullptr;

        std::unique_ptr<EncryptedFileInputStream> stream(new EncryptedFileInputStream(file, headerLength, cipher));
        // The base class read is named because the override would run the cipher over the header.
        // Consuming the header here leaves the raw position at headerLength, which getPosition
        // reports as 0.
        if (!stream->openedOk() || stream->juce::FileInputStream::read(header.get(), headerLength) != headerLength)
            return nullptr;

        return stream;
    }

    ~EncryptedFileInputStream() override = default;

    juce::int64 getTotalLength() override
    {
        // With an 8-byte header a 108-byte file reports 100, and a file no longer than its header
        // reports 0.
        const auto length = juce::FileInputStream::getTotalLength();
        return length > m_headerLength ? length - m_headerLength : 0;
    }

    bool isExhausted() override { return getPosition() >= getTotalLength(); }

    int read(void* destBuffer, int maxBytesToRead) override
    {
        // Taken before the read moves it on, since the cipher needs the place of the first byte
        // received. The header is not counted, so the byte right after it meets key byte 0, as
        // encipherKitArchive wrote it.
        const auto position = getPosition();
        const int received = juce::FileInputStream::read(destBuffer, maxBytesToRead);
        if (received > 0)
            m_cipher.process(destBuffer, received, static_cast<std::uint64_t>(position));
        return received;
    }

    juce::int64 getPosition() override
    {
        const auto position = juce::FileInputStream::getPosition();
        return position > m_headerLength ? position - m_headerLength : 0;
    }

    bool setPosition(juce::int64 position) override
    {
        // Clamping first keeps a negative request out of the header; with an 8-byte header,
        // position 10 becomes raw offset 18.
        return juce::FileInputStream::setPosition(std::max<juce::int64>(0, position) + m_headerLength);
    }

private:
    EncryptedFileInputStream(const juce::File& kitFile, juce::int64 headerLength, const CipherType& cipher)
        : juce::FileInputStream(kitFile), m_headerLength(headerLength), m_cipher(cipher)
    {
    }

    juce::int64 m_headerLength;
    // Held by value, because openKitArchiveSource passes a local cipher that is gone before the
    // stream is read.
    CipherType m_cipher;
};
} // namespace Velmo::Core::Cipher
