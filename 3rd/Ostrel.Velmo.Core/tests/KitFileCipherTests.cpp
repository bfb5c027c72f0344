// SPDX-License-Identifier: GPL-3.0-or-later
#include "BankFixtures.h"

#include "Core/Cipher/EncryptedFileInputStream.h"
#include "Core/Cipher/KitFile.h"
#include "Core/Cipher/XORCipher.h"
#include "Core/FileSystem.h"
#include "Core/Sampler/SampleBankFileReader.h"

#include <gtest/gtest.h>

#include <random>

using namespace Velmo::Testing;
using Velmo::Core::Cipher::EncryptedFileInputStream;
using Velmo::Core::Cipher::KitFileSettings;
using Velmo::Core::Cipher::XORCipher;

namespace
{
// Checks the kit cipher from the bare byte transform up to whole kits. The fixture enciphers
// random bytes into a file that starts with a header, and a stream opened on it must return the
// plain bytes whatever the size and order of the reads. This works because the transform depends
// only on key and position, counted from the end of the header. The last tests go through the bank
// reader, which takes ciphered and plain kits under the same extension.
std::vector<std::uint8_t> randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    // The generator is fixed by the standard, so a seed gives the same bytes on each platform; the
    // cast keeps the low 8 bits.
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// Gives each test a ciphered file of 1000 known bytes and a way to open it with a header of its
// choice, while the key stays the right one.
class CipherStream : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_plain = randomBytes(1000, 7);
        const auto kit =
            Velmo::Core::Cipher::encipherKitArchive(juce::MemoryBlock(m_plain.data(), m_plain.size()), m_settings);
        const auto* bytes = static_cast<const std::uint8_t*>(kit.getData());
        writeFile(m_path, std::vector<std::uint8_t>(bytes, bytes + kit.getSize()));
    }

    // Yields null instead of throwing when the header does not match or the file is missing, so
    // callers compare with nullptr before they read.
    std::unique_ptr<EncryptedFileInputStream<XORCipher>> open(const std::vector<std::uint8_t>& header)
    {
        return EncryptedFileInputStream<XORCipher>::create(Velmo::Core::toJuceFile(m_path),
                                                           juce::MemoryBlock(header.data(), header.size()),
                                                           XORCipher(m_settings.Key.data(), m_settings.Key.size()));
    }

    std::vector<std::uint8_t> header() const { return {m_settings.Header.begin(), m_settings.Header.end()}; }

    // The same settings serve for enciphering in SetUp and for opening, so header and key agree
    // unless a test changes them.
    KitFileSettings m_settings;
    TemporaryFolder m_folder;
    // Built from m_folder, which must stay declared before it: members are initialised in the
    // order of their declaration.
    std::filesystem::path m_path = m_folder / "archive.sbe";
    std::vector<std::uint8_t> m_plain;
};
} // namespace

TEST(XORCipher, AppliesTheKeyByStreamPositionAndUndoesItself)
{
    const std::uint8_t key[] = {1, 2, 3};
    const XORCipher cipher(key, sizeof(key));

    // Zeros make the key itself visible. From position 4, byte i takes key[(4 + i) % 3], which
    // gives 2, 3, 1, 2, 3.
    std::uint8_t bytes[] = {0, 0, 0, 0, 0};
    EXPECT_EQ(cipher.process(bytes, 5, 4), 5);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 5), (std::vector<std::uint8_t>{2, 3, 1, 2, 3}));

    // The same key bytes applied twice cancel out, which holds only when the position is the same
    // both times.
    cipher.process(bytes, 5, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 5), std::vector<std::uint8_t>(5, 0));

    std::uint8_t untouched = 9;
    EXPECT_EQ(cipher.process(&untouched, 0, 0), 0);
    EXPECT_EQ(untouched, 9);

    // Byte n of the stream takes key byte n modulo the key's length, for any key, start and run.
    for (const std::size_t keyLength : {1u, 2u, 3u, 6u, 7u, 64u})
    {
        std::vector<std::uint8_t> longKey(keyLength);
        // As 37 is odd, up to 64 values stay distinct after the cast to a byte, so a key byte
        // taken from the wrong place shows.
        for (std::size_t i = 0; i < keyLength; ++i)
            longKey[i] = static_cast<std::uint8_t>(37 * i + 11);
        const XORCipher keyed(longKey.data(), keyLength);
        // The last position needs more than 32 bits. With a key of 3 bytes, (2^40 + 7) % 3 is 2,
        // while a position cut to 32 bits would give 7 % 3 = 1 and fail.
        for (const std::uint64_t position : {0ull, 1ull, 5ull, 63ull, 1000003ull, (1ull << 40) + 7})
            for (const std::int32_t length : {1, 2, 5, 6, 7, 100, 4099})
            {
                std::vector<std::uint8_t> run(static_cast<std::size_t>(length));
                for (std::size_t i = 0; i < run.size(); ++i)
                    run[i] = static_cast<std::uint8_t>(i * 7 + 3);
                const auto plain = run;
                keyed.process(run.data(), length, position);
                for (std::size_t i = 0; i < run.size(); ++i)
                    ASSERT_EQ(run[i], plain[i] ^ longKey[(position + i) % keyLength])
                        << "key " << keyLength << ", position " << position << ", byte " << i;
            }
    }
}

TEST_F(CipherStream, HidesTheHeaderAndDeciphersWholeReads)
{
    auto stream = open(header());
    ASSERT_NE(stream, nullptr);
    // Position and length leave the header out: the stream starts at 0 and is 1000 bytes long,
    // though the file is longer.
    EXPECT_EQ(stream->getPosition(), 0);
    EXPECT_EQ(stream->getTotalLength(), static_cast<juce::int64>(m_plain.size()));

    std::vector<std::uint8_t> whole(m_plain.size());
    EXPECT_EQ(stream->read(whole.data(), static_cast<int>(whole.size())), static_cast<int>(whole.size()));
    EXPECT_EQ(whole, m_plain);
    EXPECT_TRUE(stream->isExhausted());

    // Seeking back has to take the key back too; a key that ran on with the number of bytes read
    // would decipher byte 0 wrongly.
    EXPECT_TRUE(stream->setPosition(0));
    std::uint8_t first = 0;
    EXPECT_EQ(stream->read(&first, 1), 1);
    EXPECT_EQ(first, m_plain[0]);
}

TEST_F(CipherStream, ChunkedReadsAndSeeksGiveTheSameBytes)
{
    for (const int chunk : {1, 5, 6, 7, 333})
    {
        SCOPED_TRACE(chunk);
        auto stream = open(header());
        ASSERT_NE(stream, nullptr);
        std::vector<std::uint8_t> read;
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(chunk));
        while (!stream->isExhausted())
        {
            // The last read may be short: in chunks of 333, three reads take 999 bytes and the
            // fourth gets one, so only the count returned may be appended.
            const int got = stream->read(buffer.data(), chunk);
            // A read that returned 0 would leave the stream unexhausted and the loop without an
            // end.
            ASSERT_GT(got, 0);
            read.insert(read.end(), buffer.begin(), buffer.begin() + got);
        }
        EXPECT_EQ(read, m_plain);
    }

    auto stream = open(header());
    // 997 is the last position that still has three bytes after it in 1000. The others jump back
    // and forth, and 6 to 7 steps back over bytes already read.
    for (const juce::int64 position : {997, 0, 13, 500, 6, 7})
    {
        SCOPED_TRACE(position);
        ASSERT_TRUE(stream->setPosition(position));
        EXPECT_EQ(stream->getPosition(), position);
        std::uint8_t bytes[3] = {};
        const int got = stream->read(bytes, 3);
        ASSERT_EQ(got, 3);
        for (int i = 0; i < got; ++i)
            EXPECT_EQ(bytes[i], m_plain[static_cast<std::size_t>(position) + static_cast<std::size_t>(i)]);
    }
}

TEST_F(CipherStream, AnyOtherHeaderOpensNothing)
{
    // Steps of 9 pick bits 0, 9, 18 up to 63: one bit in each of the first eight bytes, at a
    // different place each time.
    for (std::size_t bit = 0; bit < 64; bit += 9)
    {
        auto wrong = header();
        wrong[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_EQ(open(wrong), nullptr) << "bit " << bit;
    }

    const auto full = header();
    // The file now ends after seven correct header bytes, so it is refused for being too short and
    // not for a wrong byte.
    writeFile(m_path, std::vector<std::uint8_t>(full.begin(), full.begin() + 7));
    EXPECT_EQ(open(header()), nullptr);
    std::filesystem::remove(m_path);
    EXPECT_EQ(open(header()), nullptr);
}

TEST(KitFile, APlainZipNamedSbeLoadsAsWell)
{
    TemporaryFolder folder;
    const auto document = factoryDocument(14);

    writeKit(folder / "ciphered.sbe", kitOf(document), true);
    writeKit(folder / "plain.sbe", kitOf(document), false);

    const auto cipheredBytes = readFile(folder / "ciphered.sbe");
    const KitFileSettings settings;
    // Shows that the first file really starts with the header, so the loop below reads two
    // different forms.
    EXPECT_TRUE(std::equal(settings.Header.begin(), settings.Header.end(), cipheredBytes.begin()));

    for (const char* name : {"ciphered.sbe", "plain.sbe"})
    {
        SCOPED_TRACE(name);
        Velmo::Core::Sampler::SampleBankFileReader reader(folder / name);
        EXPECT_TRUE(reader.isKitFile());
        EXPECT_EQ(reader.read().Samples.size(), 14u);
        // Comparing the audio byte for byte covers the entries as well as the bank document.
        EXPECT_EQ(reader.openEntry("sample_3.wav"), makeWav(441, 44100.0, 1, 350));
    }

    // A kit ciphered under another key is no kit of ours, and no ZIP archive either.
    KitFileSettings other;
    // Only the key changes and the header still matches, so the refusal has to come from the
    // deciphered content.
    other.Key[0] ^= 0xFF;
    const auto refused =
        coreMessageOf([&] { Velmo::Core::Sampler::SampleBankFileReader(folder / "ciphered.sbe", other); });
    // Only the start of the message is compared; the reason after the colon is left open.
    EXPECT_EQ(
        refused.rfind("Invalid " + (Velmo::Core::Exception() << folder / "ciphered.sbe").getMessage() + " file: ", 0),
        0u)
        << refused;
}

TEST(KitFile, OnlyExactLowerCaseExtensionsAreRead)
{
    TemporaryFolder folder;
    writeKit(folder / "kit.SBE", kitOf(factoryDocument(14)));
    writeFile(folder / "bank.JSON", factoryDocument(14).dump());
    writeFile(folder / "bank.txt", factoryDocument(14).dump());

    // No file called "bank" is written above, yet it gets the same words, so the extension is
    // judged before the file is looked for.
    for (const char* name : {"kit.SBE", "bank.JSON", "bank.txt", "bank"})
        EXPECT_EQ(coreMessageOf([&] { Velmo::Core::Sampler::SampleBankFileReader(folder / name); }),
                  "Unsupported file " + (Velmo::Core::Exception() << folder / name).getMessage() +
                      ": a bank is a \".sbe\" kit file or a \".json\" bank document, the extension in lower case")
            << name;
}
