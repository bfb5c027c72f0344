// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostileFiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace Velmo::Testing::Hostile
{
namespace
{
// Little-endian, as RIFF and ZIP store numbers: 0xABCD becomes CD AB. Higher bits are dropped, so
// callers may pass a wider value.
void put16(Bytes& bytes, std::uint32_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Low half first: 0x12345678 becomes 78 56 34 12.
void put32(Bytes& bytes, std::uint32_t value)
{
    put16(bytes, value & 0xFFFF);
    put16(bytes, value >> 16);
}

// Big-endian, as AIFF and FLAC store numbers: 0xABCD becomes AB CD.
void putBig16(Bytes& bytes, std::uint32_t value)
{
    bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void putBig32(Bytes& bytes, std::uint32_t value)
{
    putBig16(bytes, value >> 16);
    putBig16(bytes, value & 0xFFFF);
}

// Adds the characters without the closing zero, as chunk tags need. A zero byte inside the text
// would end it early.
void putText(Bytes& bytes, const char* text)
{
    bytes.insert(bytes.end(), text, text + std::strlen(text));
}

// Overwrites four bytes in little-endian order; the caller makes sure that at + 4 lies within the
// data.
void patch32(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
}

// "RIFF" size "WAVE" "fmt " with the given fields; the RIFF size is patched by finishRiff.
Bytes riffWithFormat(int channels, std::uint32_t rate, int bits, std::uint16_t formatTag)
{
    // The result is 36 bytes long: 12 for the RIFF header, 8 for the chunk's tag and length, and
    // 16 for its fields. Callers append further chunks and then call finishRiff.
    Bytes bytes;
    putText(bytes, "RIFF");
    put32(bytes, 0);
    putText(bytes, "WAVE");
    putText(bytes, "fmt ");
    // The length of the six fields that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
    put32(bytes, 16);
    put16(bytes, formatTag);
    put16(bytes, static_cast<std::uint32_t>(channels));
    put32(bytes, rate);
    // Whole-number division: one channel of 16 bits gives 2, of 12 bits gives 1, and of 4 bits
    // gives 0. Odd formats are written as they come out, since the cases are meant to be refused.
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(channels * bits / 8);
    put32(bytes, rate * blockAlign);
    put16(bytes, blockAlign);
    put16(bytes, static_cast<std::uint32_t>(bits));
    return bytes;
}

Bytes finishRiff(Bytes bytes)
{
    // Call this after the last chunk is added. The size leaves out the tag and the size field
    // itself, so a 54-byte file states 46.
    patch32(bytes, 4, static_cast<std::uint32_t>(bytes.size() - 8));
    return bytes;
}

// The 80-bit extended sample rate of an AIFF common chunk.
void putExtended(Bytes& bytes, double rate)
{
    // Written as a negation so that NaN lands here as well as zero and negative rates, none of
    // which has a usable logarithm. Ten zero bytes fill the whole field.
    if (!(rate > 0.0))
    {
        bytes.insert(bytes.end(), 10, 0);
        return;
    }
    // The exponent is chosen so that the mantissa's top bit is set, as this format stores its
    // leading 1. For 44100 the exponent is 15 and the mantissa 0xAC44 followed by twelve zero
    // digits; with the bias of 16383 the bytes are 40 0E AC 44 and six zeros.
    const int exponent = static_cast<int>(std::floor(std::log2(rate)));
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(rate, 63 - exponent));
    putBig16(bytes, static_cast<std::uint32_t>(16383 + exponent));
    putBig32(bytes, static_cast<std::uint32_t>(mantissa >> 32));
    putBig32(bytes, static_cast<std::uint32_t>(mantissa & 0xFFFFFFFFu));
}

// Takes the frame count and the audio bytes separately, so a header can claim more than the file
// holds. The audio itself is all zeros.
Bytes aiff(int channels, double rate, int bits, std::uint32_t frames, std::size_t heldBytes)
{
    Bytes bytes;
    putText(bytes, "FORM");
    putBig32(bytes, 0);
    putText(bytes, "AIFF");
    putText(bytes, "COMM");
    // The length of the common chunk's fields: 2 for channels, 4 for frames, 2 for bits and 10 for
    // the rate.
    putBig32(bytes, 18);
    putBig16(bytes, static_cast<std::uint32_t>(channels));
    putBig32(bytes, frames);
    putBig16(bytes, static_cast<std::uint32_t>(bits));
    putExtended(bytes, rate);
    putText(bytes, "SSND");
    // The 8 covers the offset and block size fields, both written as 0 below, which stand before
    // the audio.
    putBig32(bytes, static_cast<std::uint32_t>(8 + heldBytes));
    putBig32(bytes, 0);
    putBig32(bytes, 0);
    bytes.insert(bytes.end(), heldBytes, 0);
    // IFF chunks start at even positions. The padding byte is not part of the chunk's own length,
    // but it does count in the FORM size below.
    if (heldBytes % 2 != 0)
        bytes.push_back(0);
    // Filled in once everything is appended, and big-endian, so patch32 does not serve here. With
    // 20 bytes of audio the file is 74 bytes long and states 66.
    const auto formSize = static_cast<std::uint32_t>(bytes.size() - 8);
    for (int i = 0; i < 4; ++i)
        bytes[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((formSize >> (24 - 8 * i)) & 0xFF);
    return bytes;
}

// "fLaC", a stream information block, then one more metadata block declaring nextBlockLength.
Bytes flac(std::uint32_t rate, int channels, int bits, std::uint64_t totalSamples, std::uint32_t nextBlockLength,
           std::size_t nextBlockHeld)
{
    Bytes bytes;
    putText(bytes, "fLaC");
    bytes.push_back(0x00); // stream information, not the last block
    bytes.push_back(0);
    bytes.push_back(0);
    // The stream information block's length: 4 bytes of block sizes, 6 of frame sizes, 8 packed
    // and 16 of signature. A different number would shift where the reader looks for the next
    // block.
    bytes.push_back(34);
    // The smallest and the largest block size, both 4096 samples.
    putBig16(bytes, 4096);
    putBig16(bytes, 4096);
    bytes.insert(bytes.end(), 6, 0); // frame sizes unknown
    // 20 bits rate, 3 bits channels - 1, 5 bits bits - 1, 36 bits total samples.
    const std::uint64_t packed = (static_cast<std::uint64_t>(rate) << 44) |
                                 (static_cast<std::uint64_t>(channels - 1) << 41) |
                                 (static_cast<std::uint64_t>(bits - 1) << 36) | (totalSamples & 0xFFFFFFFFFull);
    // Highest byte first. For 44100 Hz, one channel, 16 bits and 44100 samples the eight bytes are
    // 0A C4 40 F0 00 00 AC 44. The rate must fit in 20 bits and the channels lie from 1 to 8, or
    // the fields run into each other.
    for (int i = 7; i >= 0; --i)
        bytes.push_back(static_cast<std::uint8_t>((packed >> (8 * i)) & 0xFF));
    bytes.insert(bytes.end(), 16, 0); // signature
    // The high bit marks the last block and the other seven give the type, 4, which the expected
    // refusal names.
    bytes.push_back(0x84);            // a comment block, the last one
    // The length field has 24 bits, so 0xFFFFFF, or 16777215, is the most a block can declare.
    bytes.push_back(static_cast<std::uint8_t>((nextBlockLength >> 16) & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((nextBlockLength >> 8) & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(nextBlockLength & 0xFF));
    // Independent of the declared length, which is how a block can claim far more than follows.
    bytes.insert(bytes.end(), nextBlockHeld, 0);
    return bytes;
}

// The CRC-32 that ZIP uses, worked out bit by bit without a table. Empty input gives 0.
std::uint32_t crc32(const Bytes& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const auto byte : bytes)
    {
        crc ^= byte;
        // The subtraction makes a mask of all ones when the lowest bit is set and of zeros
        // otherwise, so the polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Deflate's bit order: least significant first; Huffman codes most significant first.
class BitWriter
{
public:
    // For plain numbers such as block headers: the lowest bit goes out first.
    void bits(std::uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            bit((value >> i) & 1u);
    }
    // For Huffman codes: the highest of the count bits goes out first. At the start of a byte,
    // code(0x30, 8) sends 0,0,1,1,0,0,0,0 and so stores 0x0C.
    void code(std::uint32_t value, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            bit((value >> i) & 1u);
    }
    Bytes finish()
    {
        // Adds the last, partly filled byte with its unused high bits at zero. Call it once, at
        // the end, since a second call would add that byte again.
        if (m_used > 0)
            m_bytes.push_back(m_current);
        return m_bytes;
    }

private:
    void bit(std::uint32_t value)
    {
        // Fills the byte from its lowest bit upwards; value must be 0 or 1.
        m_current = static_cast<std::uint8_t>(m_current | (value << m_used));
        if (++m_used == 8)
        {
            m_bytes.push_back(m_current);
            m_current = 0;
            m_used = 0;
        }
    }
    Bytes m_bytes;
    std::uint8_t m_current = 0;
    int m_used = 0;
};

// The spacing matters, because expected refusals name columns. With id 1, audio "a.wav" and an
// extra of ", \"gain\": NaN", the NaN starts at column 61. The extra is pasted in unescaped and
// must bring its own leading comma.
std::string sampleLine(int id, const std::string& audio, const std::string& extra)
{
    return "    {\"id\": " + std::to_string(id) + ", \"name\": \"Sample " + std::to_string(id) + "\", \"audio\": \"" +
           audio + "\"" + extra + "}";
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // Changes the first match alone. When nothing matches the text comes back unchanged, so a case
    // built on a stale search text would hold a good document.
    const auto at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// A JSON list of count zeros.
std::string manyZeros(int count)
{
    // The first zero is already in place, so the loop adds count - 1 more; a count below 1 still
    // gives one zero.
    std::string text = "[0";
    for (int i = 1; i < count; ++i)
        text += ",0";
    return text + "]";
}

const char* const k_yamlHead = "uuid: 0b7d54a2-1c3e-4f58-9a6b-7c8d9e0f1a2b\n"
                               "format: 6a45fc85-302a-4016-86e5-faef19003a0d\n";
} // namespace

Bytes wav(int channels, std::uint32_t sampleRate, int bits, std::uint32_t dataBytesClaimed, std::int64_t dataBytesHeld,
          std::uint16_t formatTag)
{
    Bytes bytes = riffWithFormat(channels, sampleRate, bits, formatTag);
    putText(bytes, "data");
    put32(bytes, dataBytesClaimed);
    // A negative dataBytesHeld means as many bytes as claimed. Given 64, the file is 44 + 64 = 108
    // bytes long whatever its header claims.
    const auto held =
        dataBytesHeld < 0 ? static_cast<std::size_t>(dataBytesClaimed) : static_cast<std::size_t>(dataBytesHeld);
    bytes.insert(bytes.end(), held, 0);
    return finishRiff(bytes);
}

Bytes floatWav(const std::vector<float>& samples)
{
    // Format tag 3 marks floating-point samples, here one channel of 32 bits.
    Bytes bytes = riffWithFormat(1, 44100, 32, 3);
    putText(bytes, "data");
    put32(bytes, static_cast<std::uint32_t>(samples.size() * 4));
    for (const float sample : samples)
    {
        std::uint32_t bits = 0;
        // Copies the bit pattern rather than converting the value, so NaN, infinities and values
        // beyond full scale reach the file intact.
        std::memcpy(&bits, &sample, sizeof bits);
        put32(bytes, bits);
    }
    return finishRiff(bytes);
}

Bytes goodWav(int numFrames, double frequency)
{
    Bytes bytes = riffWithFormat(1, 44100, 16, 1);
    putText(bytes, "data");
    put32(bytes, static_cast<std::uint32_t>(numFrames * 2));
    for (int i = 0; i < numFrames; ++i)
    {
        // Half of full scale, so the samples stay within about 16383 either way.
        const double value = 0.5 * std::sin(2.0 * 3.141592653589793 * frequency * i / 44100.0);
        // The cast to 16 bits comes first, so negative values keep their two's complement pattern
        // when the mask cuts them to two bytes.
        put16(bytes, static_cast<std::uint32_t>(static_cast<std::int16_t>(value * 32767.0)) & 0xFFFF);
    }
    return finishRiff(bytes);
}

// Pairs each piece of audio with the refusal expected for it. Sizes and limits are spelled out in
// those texts, so changing a header here, or a limit in the reader, means changing the text too.
// The closing true marks the cases that silentKitCasesOfEachKind keeps for their huge claim.
std::vector<AudioCase> audioCases()
{
    std::vector<AudioCase> cases;

    // 54 bytes: the format, then a "bext" chunk that declares nearly 4 GiB.
    {
        // 36 bytes of header and format, 8 of chunk header and 10 of content make the 54. No audio
        // chunk follows.
        Bytes bext = riffWithFormat(1, 44100, 16, 1);
        putText(bext, "bext");
        put32(bext, 0xFFFFFFF0u);
        bext.insert(bext.end(), 10, 0);
        cases.push_back({"a bext chunk of 0xFFFFFFF0 bytes in a 54-byte WAV", finishRiff(bext),
                         "its WAV chunk \"bext\" declares 4294967280 bytes, but only 10 follow", true});
    }
    // 500 MiB is 524288000 bytes, and at 2 bytes a frame that makes 262144000 frames.
    cases.push_back({"a 108-byte WAV claiming 500 MB of frames", wav(1, 44100, 16, 500u << 20, 64),
                     "its WAV header claims 262144000 frames (524288000 bytes), but the file holds 64 bytes of audio",
                     true});
    // Both the channel count and the rate are bad. The expected text names the channels, so it
    // also fixes which check comes first.
    cases.push_back({"a WAV of 255 channels at rate 0", wav(255, 0, 16, 510),
                     "its WAV header declares 255 channels, more than the 64 a sample may have"});
    // One frame takes 3000 channels of 2 bytes, hence 6000 bytes: the audio is complete, and the
    // channel count is what gets refused.
    cases.push_back({"a WAV of 3,000 channels, 1 frame", wav(3000, 44100, 16, 6000),
                     "its WAV header declares 3000 channels, more than the 64 a sample may have"});
    cases.push_back({"an AIFF of 3,000 channels, 1 frame", aiff(3000, 44100.0, 16, 1, 6000),
                     "its AIFF header declares 3000 channels, more than the 64 a sample may have"});
    cases.push_back({"a WAV at rate 0", wav(1, 0, 16, 200), "its WAV header gives a sample rate of 0 Hz"});
    // At 2 bytes a frame the byte rate is 4000000000, which still fits its 32-bit field.
    cases.push_back({"a WAV at 2,000,000,000 Hz", wav(1, 2000000000u, 16, 200),
                     "its WAV header gives a sample rate of 2000000000 Hz"});
    cases.push_back({"a WAV of 12-bit samples", wav(1, 44100, 12, 300), "its WAV header gives 12 bits a sample"});
    // Passing -1 holds all 200 claimed bytes, so the encoding, tag 2, is what remains to be
    // refused.
    cases.push_back({"an ADPCM WAV", wav(1, 44100, 4, 200, -1, 2),
                     "its WAV audio is in an encoding the instrument does not read (format 0x0002)"});
    {
        Bytes early;
        putText(early, "RIFF");
        put32(early, 0);
        putText(early, "WAVE");
        putText(early, "data");
        put32(early, 4);
        put32(early, 0);
        const Bytes format = riffWithFormat(1, 44100, 16, 1);
        // Skips the 12 bytes of RIFF header and takes over just the format chunk, placing it after
        // the audio.
        early.insert(early.end(), format.begin() + 12, format.end());
        cases.push_back({"a WAV whose audio comes before its format", finishRiff(early),
                         "its WAV audio comes before its format chunk"});
    }
    {
        Bytes listed = riffWithFormat(1, 44100, 16, 1);
        putText(listed, "LIST");
        // The list's own length is right: 4 bytes for its type and 8 for the label's tag and
        // length. The fault lies in the label, whose declared 0 bytes leave no room for its
        // fields.
        put32(listed, 12);
        putText(listed, "adtl");
        putText(listed, "labl");
        put32(listed, 0);
        putText(listed, "data");
        put32(listed, 2);
        put16(listed, 0);
        cases.push_back({"a WAV whose cue label is shorter than its own fields", finishRiff(listed),
                         "its WAV list chunk holds a \"labl\" of 0 bytes, too short for its own fields"});
    }
    cases.push_back(
        {"an AIFF of 4-bit samples", aiff(1, 44100.0, 4, 100, 50), "its AIFF header gives 4 bits a sample"});
    // 1000000 frames of one 16-bit channel need 2000000 bytes, against 20 held.
    cases.push_back({"an AIFF claiming more frames than it holds", aiff(1, 44100.0, 16, 1000000, 20),
                     "its AIFF header claims 1000000 frames (2000000 bytes), but the file holds 20 bytes of audio"});
    cases.push_back({"a FLAC metadata block declaring 16 MB", flac(44100, 1, 16, 44100, 0xFFFFFF, 8),
                     "its FLAC metadata block of type 4 declares 16777215 bytes, but only 8 follow"});
    cases.push_back({"a FLAC at rate 0", flac(0, 1, 16, 44100, 0, 0), "its FLAC header gives a sample rate of 0 Hz"});
    {
        Bytes text;
        putText(text, "root:x:0:0:root:/root:/bin/bash\n");
        cases.push_back({"text that is no audio", text, "it is not audio of a format the instrument reads"});
    }
    // At 1000 Hz and one byte a frame, 31000 bytes already last 31 seconds, so the file stays
    // small.
    cases.push_back({"a WAV of 31 seconds", wav(1, 1000, 8, 31000), "it lasts 31.000 s, longer than the 30 s"});
    cases.push_back({"a WAV of no frames", wav(1, 44100, 16, 0), "it holds no audio"});
    return cases;
}

std::string factoryDocumentText(int numSamples, const std::string& audioName, const std::string& extra)
{
    std::string text = "{\n  \"uuid\": \"0b7d54a2-1c3e-4f58-9a6b-7c8d9e0f1a2b\",\n"
                       "  \"format\": \"6a45fc85-302a-4016-86e5-faef19003a0d\",\n"
                       "  \"name\": \"Hostile Kit\",\n  \"samples\": [\n";
    for (int id = 1; id <= numSamples; ++id)
        text += sampleLine(id, audioName, extra) + (id < numSamples ? ",\n" : "\n");
    return text + "  ]\n}\n";
}

std::vector<DocumentCase> documentCases()
{
    const std::string base = factoryDocumentText();
    // Must match sample 1 in the base text character for character; otherwise withFirst finds
    // nothing to replace.
    const std::string first = sampleLine(1, "a.wav", "");
    const auto withFirst = [&](const std::string& extra)
    { return replaced(base, first, sampleLine(1, "a.wav", extra)); };
    const std::string json = "SampleBank.json", yaml = "SampleBank.yaml";

    std::vector<DocumentCase> cases = {
        {"a comment", json, "/* made by hand */\n" + base,
         "JSON syntax error at line 1, column 1: a comment, which JSON does not allow", true, ""},
        {"NaN", json, withFirst(", \"gain\": NaN"),
         "JSON syntax error at line 6, column 61: NaN or Infinity, which are not JSON numbers", true, ""},
        {"a trailing comma", json, replaced(base, "\"}\n  ]", "\"},\n  ]"),
         "JSON syntax error at line 20, column 3: a comma with no value after it before ']'", true, ""},
        {"a zero byte", json, replaced(base, "Sample 3", std::string("Sam\0ple 3", 9)),
         "JSON syntax error at line 8, column 27: text in quotes without its closing quote (the text ends at a zero "
         "byte at line 8, column 27)",
         true, "JSON syntax error at line 8, column 27: control character U+0000 (NUL) must be escaped"},
        {"bad UTF-8", json, replaced(base, "Sample 3", "Sam\xff\xfeple 3"),
         "JSON syntax error at line 8, column 27: a byte that is not UTF-8 text", true, ""},
        {"a 400-digit id", json, replaced(base, "\"id\": 2,", "\"id\": " + std::string(400, '9') + ","),
         "JSON number too large for any value: \"999999999999999999999999...\" (400 characters)", true, ""},
        {"\"percussive\" an object", json, withFirst(", \"percussive\": {\"loud\": true}"),
         "Invalid property value `Percussive` at samples[0].percussive: must be true or false, not an object", true,
         ""},
        {"an id that is text", json, replaced(base, "\"id\": 3,", "\"id\": \"three\","),
         "JSON is invalid: samples[2].id: must be a whole number, not a string", true, ""},
        {"a bad identifier", json, replaced(base, "0b7d54a2-1c3e-4f58-9a6b-7c8d9e0f1a2b", "not-an-identifier"),
         "Invalid property value `Uuid` at uuid: \"not-an-identifier\" is not an identifier", true, ""},
        {"not an object", json, "[1, 2, 3]", "JSON is invalid: the top: must be an object, not a list", true, ""},
        {"an empty document", json, "", "JSON is empty", true, ""},
        {"5,000 samples", json, factoryDocumentText(5000),
         "Invalid property value `Samples` at samples: lists more than the 1024 samples a bank may hold", true, ""},
        {"nested 100 levels deep", json, withFirst(", \"extra\": " + std::string(100, '[') + std::string(100, ']')),
         "JSON is invalid: nested more than 64 levels deep", true, ""},
        {"20,000 values", json, withFirst(", \"extra\": " + manyZeros(20000)),
         "JSON is invalid: more than 16384 values", true, ""},
        {"more than 1 MiB", json, replaced(base, "\n}", std::string((1u << 20) + 10, ' ') + "\n}"),
         "more than the 1048576", true, ""},
        // YAML documents are not validated: only reading guards them.
        {"a YAML name that reads as octal", yaml,
         std::string(k_yamlHead) + "name: 0755\nsamples:\n  - {id: 1, name: Kick, audio: a.wav}\n",
         "Invalid property value `Name` at name: must be text, not a number", false, ""},
        {"a YAML octal id beyond 32 bits", yaml,
         std::string(k_yamlHead) + "name: Kit\nsamples:\n  - {id: 0777777777777, name: Kick, audio: a.wav}\n",
         "Invalid property value `Id` at samples[0].id: must be a whole number from 1 to 2147483647", false, ""},
        {"a YAML \"percussive\" that is a map", yaml,
         std::string(k_yamlHead) + "name: Kit\nsamples:\n  - {id: 1, name: Kick, audio: a.wav, percussive: {a: 1}}\n",
         "Invalid property value `Percussive` at samples[0].percussive: must be true or false, not an object", false,
         ""},
        {"YAML samples that are text", yaml, std::string(k_yamlHead) + "name: Kit\nsamples: all of them\n",
         "Invalid property value `Samples` at samples: must be a list of samples, not a string", false, ""},
        {"a YAML sample without audio", yaml,
         std::string(k_yamlHead) + "name: Kit\nsamples:\n  - {id: 1, name: Kick}\n",
         "Missing property `Audio` at samples[0].audio", false, ""},
        {"a YAML syntax error", yaml, std::string(k_yamlHead) + "name: [unclosed\n",
         "YAML file: line 4, column 1: a '[' without its ']'", false, ""},
        {"a YAML list as a key", yaml, std::string(k_yamlHead) + "? [a, b]\n: 1\n",
         "YAML file: line 3, column 3: a list or map used as a key", false, ""},
        {"YAML aliases expanding beyond bound", yaml,
         "a: &a [x, x, x, x, x, x, x, x, x, x]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
         "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\nd: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
         "e: &e [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\n",
         "more than 16384 values, once its aliases are expanded", false, ""},
        {"a YAML alias inside the node it names", yaml, std::string(k_yamlHead) + "name: Kit\nsamples: &loop [*loop]\n",
         "YAML file: line 4, column 17: an alias inside the node it names", false, ""},
        {"YAML that is not UTF-8", yaml, std::string(k_yamlHead) + "name: Ki\xc3\x28t\nsamples: []\n",
         "YAML file: a byte that is not UTF-8 text at line 3, column 9", false, ""},
    };
    return cases;
}

// Writes each entry's local header and data to the archive while collecting the matching central
// headers in directory, then appends the directory and the end record. Sizes and counts can be
// made to disagree with the content through the entry's fields and declaredEntries.
Bytes zipArchive(const std::vector<ZipEntrySpec>& entries, int declaredEntries)
{
    Bytes archive;
    Bytes directory;
    for (const auto& entry : entries)
    {
        // Taken before the local header is written, since the central header must point to where
        // that header starts.
        const auto offset = static_cast<std::uint32_t>(archive.size());
        // Negative sizes mean "not given". DeclaredSize wins, then UncompressedSize, then the
        // length of Data, which is right for stored entries.
        const auto realSize =
            entry.UncompressedSize >= 0 ? entry.UncompressedSize : static_cast<std::int64_t>(entry.Data.size());
        const auto declared = static_cast<std::uint32_t>(entry.DeclaredSize >= 0 ? entry.DeclaredSize : realSize);
        // ZIP's checksum covers the uncompressed content, which is not at hand for deflated
        // entries, so they carry 0.
        const std::uint32_t crc = entry.Deflate ? 0u : crc32(entry.Data);
        const std::uint16_t method = entry.Deflate ? 8 : 0;

        // Both kinds of header share most fields in the same order. The central one adds the
        // version that made it, and the fields from the comment length to the offset.
        const auto header = [&](Bytes& bytes, bool central)
        {
            put32(bytes, central ? 0x02014b50u : 0x04034b50u);
            if (central)
                put16(bytes, 20);
            put16(bytes, 20);
            put16(bytes, 0);
            put16(bytes, method);
            put16(bytes, 0);
            // The date is packed as years since 1980, month and day: 46 * 512 + 1 * 32 + 1 =
            // 0x5C21.
            put16(bytes, 0x5C21); // 2026-01-01
            put32(bytes, crc);
            // The compressed size is the true one, so a reader finds the next entry even when the
            // uncompressed size is a lie.
            put32(bytes, static_cast<std::uint32_t>(entry.Data.size()));
            put32(bytes, declared);
            // Counts all of the name, while putText below stops at a zero byte, so names must not
            // contain one.
            put16(bytes, static_cast<std::uint32_t>(entry.Name.size()));
            put16(bytes, 0);
            if (central)
            {
                // Comment length, disk number and internal attributes, then four bytes of external
                // attributes, all unused.
                put16(bytes, 0);
                put16(bytes, 0);
                put16(bytes, 0);
                put32(bytes, 0);
                put32(bytes, offset);
            }
            putText(bytes, entry.Name.c_str());
        };
        header(archive, false);
        archive.insert(archive.end(), entry.Data.begin(), entry.Data.end());
        header(directory, true);
    }

    // Must be read before the directory is appended, as it states where the directory begins.
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    archive.insert(archive.end(), directory.begin(), directory.end());
    // A negative declaredEntries gives the true number. The field has 16 bits, so 65535 is the
    // most that can be declared.
    const auto count =
        static_cast<std::uint32_t>(declaredEntries >= 0 ? declaredEntries : static_cast<int>(entries.size()));
    put32(archive, 0x06054b50u);
    put16(archive, 0);
    put16(archive, 0);
    // Entries on this disk and entries in all; the same number, since the archive is in one piece.
    put16(archive, count);
    put16(archive, count);
    put32(archive, static_cast<std::uint32_t>(directory.size()));
    put32(archive, directoryOffset);
    put16(archive, 0);
    return archive;
}

// Builds a real deflate stream that is tiny beside what it expands to: 65536 zeros become one
// literal, 254 copies of 258 and three more literals, 418 bytes in all.
Bytes deflatedZeros(std::size_t count)
{
    BitWriter out;
    out.bits(1, 1); // the last block
    out.bits(1, 2); // fixed codes
    std::size_t left = count;
    if (left > 0)
    {
        // A copy needs a byte before it to repeat, so the first zero goes out as a literal.
        out.code(0x30, 8); // the literal 0
        --left;
    }
    for (; left >= 258; left -= 258)
    {
        // Symbol 285 in the fixed code, the longest copy deflate has; it takes no extra bits. With
        // its distance, each 258 zeros cost 13 bits.
        out.code(0xC5, 8); // length 258
        out.code(0, 5);    // distance 1
    }
    // Fewer than 258 are left here, and they go out one by one.
    for (; left > 0; --left)
        out.code(0x30, 8);
    out.code(0, 7); // end of block
    return out.finish();
}

Bytes kitOf(const std::string& documentText, const Bytes& audio, const std::string& documentName)
{
    // Built from the string's whole range, so a document with a zero byte inside arrives complete.
    std::vector<ZipEntrySpec> entries{{documentName, Bytes(documentText.begin(), documentText.end())}};
    // Empty audio leaves the entry out altogether, which silentKitCases uses for samples that name
    // a missing entry.
    if (!audio.empty())
        entries.push_back({"a.wav", audio});
    return zipArchive(entries);
}

std::vector<KitCase> kitCases()
{
    std::vector<KitCase> cases;
    // Wraps each document case in an otherwise good kit, so its refusal must come out the same
    // when read from an archive.
    for (const auto& document : documentCases())
        cases.push_back({"a kit holding " + document.Name, "kit.sbe",
                         kitOf(document.Text, goodWav(), document.EntryName), document.Refusal});

    const std::string document = factoryDocumentText();
    const Bytes documentBytes(document.begin(), document.end());

    // The total is 1073741824 for the document plus 926 for the good WAV, whose 441 frames take 44
    // + 882 bytes. Another default length in goodWav would change the expected text.
    cases.push_back(
        {"a zip bomb: a document declaring 1 GiB", "bomb.sbe",
         zipArchive({{"SampleBank.json", deflatedZeros(1u << 16), true, 1u << 30, 1u << 16}, {"a.wav", goodWav()}}),
         "file: the archive's entries declare 1073742750 bytes in all, more than the 536870912 a kit may hold", true});
    // Stays below the limit for a whole kit, so the limit for one document has to refuse it.
    cases.push_back(
        {"a document declaring 16 MiB", "bigdocument.sbe",
         zipArchive({{"SampleBank.json", deflatedZeros(1u << 16), true, 16u << 20, 1u << 16}, {"a.wav", goodWav()}}),
         "Entry SampleBank.json declares 16777216 bytes, more than the 1048576 such an entry may hold", true});
    cases.push_back({"a document of 3 million samples, 144 MB", "millions.sbe",
                     zipArchive({{"SampleBank.json", deflatedZeros(1u << 16), true, 144000000, 1u << 16}}),
                     "Entry SampleBank.json declares 144000000 bytes, more than the 1048576 such an entry may hold",
                     true});
    // The declared 900 bytes pass the limits on size; the 4 MiB come to light when the entry is
    // inflated.
    cases.push_back({"a document that inflates beyond what it declares", "liar.sbe",
                     zipArchive({{"SampleBank.json", deflatedZeros(4u << 20), true, 900, 4u << 20}}),
                     "Entry SampleBank.json is damaged: it holds more than the 900 bytes it declares", true});
    {
        Bytes text;
        putText(text, "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n");
        cases.push_back({"a text file", "passwd.sbe", text, "file: not a ZIP archive (nor a ciphered kit)"});
    }
    cases.push_back({"an empty file", "empty.sbe", {}, "file: not a ZIP archive (nor a ciphered kit)"});
    {
        Bytes cut = kitOf(document, goodWav());
        // The end record is 22 bytes long, so cutting 30 removes it whole, along with the last 8
        // bytes of the directory.
        cut.erase(cut.end() - 30, cut.end());
        cases.push_back({"a kit cut short", "cut.sbe", cut, "file: a ZIP archive without its end record (cut short?)"});
    }
    cases.push_back({"a directory that lists more entries than it holds", "directory.sbe",
                     zipArchive({{"SampleBank.json", documentBytes}, {"a.wav", goodWav()}}, 7),
                     "file: the archive's directory of entries is damaged (2 of 7 entries readable)"});
    cases.push_back({"an archive declaring 60,000 entries", "entries.sbe",
                     zipArchive({{"SampleBank.json", documentBytes}}, 60000),
                     "file: the archive lists 60000 entries, more than the 2050 a kit may hold"});
    {
        // Each entry within its own limit, together far beyond a kit's.
        std::vector<ZipEntrySpec> alike{{"SampleBank.json", documentBytes}};
        // 2000 entries of 62914560 bytes make 125829120000, and the document adds its own 901. Any
        // change to the layout or length of factoryDocumentText's default text changes this sum.
        for (int i = 0; i < 2000; ++i)
            alike.push_back({"a.wav", deflatedZeros(16), true, 60u << 20, 16});
        cases.push_back({"2,000 entries named alike, each declaring 60 MiB", "alike.sbe", zipArchive(alike),
                         "file: the archive's entries declare 125829120901 bytes in all, more than the 536870912 a "
                         "kit may hold",
                         true});
    }
    cases.push_back({"an archive without a bank document", "nodocument.sbe",
                     zipArchive({{"Other.json", documentBytes}, {"a.wav", goodWav()}}),
                     "file: the archive holds no SampleBank.json or SampleBank.yaml at its top"});
    cases.push_back(
        {"a kit named \".zip\"", ".zip", kitOf(document, goodWav()), "Unsupported file \"" /* the path follows */});
    return cases;
}

std::vector<SilentKitCase> silentKitCases()
{
    std::vector<SilentKitCase> cases;
    const std::string document = factoryDocumentText();
    // Every sample in the document names "a.wav", so one bad entry spoils them all.
    for (const auto& audio : audioCases())
        cases.push_back(
            {"every sample naming " + audio.Name, kitOf(document, audio.Audio), audio.Refusal, audio.HugeClaim});
    cases.push_back({"every sample naming a missing entry", kitOf(document, {}), "Entry a.wav not found"});
    // 100 MiB is over the limit for one audio entry but within that for a whole kit, so the
    // refusal concerns the entry.
    cases.push_back({"every sample naming an entry declaring 100 MiB",
                     zipArchive({{"SampleBank.json", Bytes(document.begin(), document.end())},
                                 {"a.wav", deflatedZeros(1u << 16), true, 100u << 20, 1u << 16}}),
                     "Entry a.wav declares 104857600 bytes, more than the 67108864 such an entry may hold", true});
    return cases;
}

std::vector<KitCase> kitCasesOfEachKind()
{
    // These must equal the prefix from kitCases plus a name from documentCases, letter for letter.
    // A name changed there without a change here drops its case without any error.
    static const std::vector<std::string> documents{
        "a kit holding a comment", "a kit holding a 400-digit id", "a kit holding \"percussive\" an object",
        "a kit holding a YAML octal id beyond 32 bits", "a kit holding YAML aliases expanding beyond bound"};
    std::vector<KitCase> cases;
    // Keeps each kit that does not merely wrap a document, and of the wrapped ones those listed
    // above. The name is tested before the kit is moved from.
    for (auto& kit : kitCases())
        if (kit.Name.rfind("a kit holding ", 0) != 0 ||
            std::find(documents.begin(), documents.end(), kit.Name) != documents.end())
            cases.push_back(std::move(kit));
    return cases;
}

std::vector<SilentKitCase> silentKitCasesOfEachKind()
{
    std::vector<SilentKitCase> cases;
    // Picks by flag and by parts of the names, so renaming a case in audioCases can drop it here.
    // Six remain: three huge claims, the WAV and the AIFF of 3,000 channels, and the missing
    // entry.
    for (auto& kit : silentKitCases())
        if (kit.HugeClaim || kit.Name.find("3,000 channels") != std::string::npos ||
            kit.Name.find("missing") != std::string::npos)
            cases.push_back(std::move(kit));
    return cases;
}
} // namespace Velmo::Testing::Hostile
