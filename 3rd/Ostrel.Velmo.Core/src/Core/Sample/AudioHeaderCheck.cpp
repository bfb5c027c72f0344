// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/AudioHeaderCheck.h"

#include "Core/InputLimits.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace Velmo::Core::Sample
{
namespace
{
using Fault = std::optional<std::string>;

// Reads fixed-size pieces at absolute offsets from where the stream stood.
class HeaderBytes
{
public:
    // The start is the stream's current position, not byte 0, so a header embedded in a longer
    // stream is still found. A stream that cannot tell its length gives 0 here, and then no bytes
    // can be read from it.
    explicit HeaderBytes(juce::InputStream& stream)
        : m_stream(stream),
          m_start(stream.getPosition()),
          m_length(std::max<juce::int64>(0, stream.getTotalLength() - m_start))
    {
    }
    // Puts the stream back where it stood, so whoever reads it next starts at the header again,
    // whichever return ended the check.
    ~HeaderBytes() { m_stream.setPosition(m_start); }

    // A copy would move the stream back a second time when it is destroyed.
    HeaderBytes(const HeaderBytes&) = delete;
    HeaderBytes& operator=(const HeaderBytes&) = delete;

    juce::int64 length() const { return m_length; }

    // False when fewer than size bytes lie there.
    bool read(juce::int64 offset, void* destination, int size)
    {
        // Offsets come from sizes the file declares, so the range is tested before the stream is
        // moved.
        if (offset < 0 || offset + size > m_length || !m_stream.setPosition(m_start + offset))
            return false;
        // A short read counts as a failure, and the destination may then be partly filled.
        return m_stream.read(destination, size) == size;
    }

private:
    juce::InputStream& m_stream;
    // Must stay declared before m_length, whose initialiser uses it.
    juce::int64 m_start;
    juce::int64 m_length;
};

// Unsigned, so a declared size with its top bit set stays a large positive number when widened to
// 64 bits: FF FF FF FF becomes 4294967295, not -1.
std::uint32_t little32(const std::uint8_t* bytes)
{
    return juce::ByteOrder::littleEndianInt(bytes);
}
std::uint16_t little16(const std::uint8_t* bytes)
{
    return juce::ByteOrder::littleEndianShort(bytes);
}
std::uint32_t big32(const std::uint8_t* bytes)
{
    return juce::ByteOrder::bigEndianInt(bytes);
}
std::uint16_t big16(const std::uint8_t* bytes)
{
    return juce::ByteOrder::bigEndianShort(bytes);
}

// The four bytes carry no terminator and may hold anything, so whatever is not printable ASCII
// becomes a question mark before it goes into a message.
std::string chunkName(const std::uint8_t* id)
{
    std::string name;
    for (int i = 0; i < 4; ++i)
        name += id[i] >= 0x20 && id[i] < 0x7F ? static_cast<char>(id[i]) : '?';
    return name;
}

// Compares exactly four bytes. Case and trailing spaces count, as in "fmt " and "cue ".
bool isChunk(const std::uint8_t* id, const char* name)
{
    return std::memcmp(id, name, 4) == 0;
}

std::string number(juce::int64 value)
{
    return std::to_string(value);
}

Fault chunkBeyondFile(const char* format, const std::uint8_t* id, juce::int64 declared, juce::int64 available)
{
    return std::string("its ") + format + " chunk \"" + chunkName(id) + "\" declares " + number(declared) +
           " bytes, but only " + number(std::max<juce::int64>(0, available)) + " follow";
}

// Takes a signed value: AIFF stores a signed 16-bit count, so FF FF arrives as -1 and is reported
// as no channels.
Fault checkChannels(const char* format, juce::int64 channels)
{
    if (channels < 1)
        return std::string("its ") + format + " header declares no channels";
    if (channels > InputLimits::k_maxAudioChannels)
        return std::string("its ") + format + " header declares " + number(channels) + " channels, more than the " +
               number(InputLimits::k_maxAudioChannels) + " a sample may have";
    return std::nullopt;
}

// Both limits are accepted themselves. The message drops any fraction of a hertz.
Fault checkRate(const char* format, double rate)
{
    if (!(rate >= InputLimits::k_minAudioSampleRate && rate <= InputLimits::k_maxAudioSampleRate))
        return std::string("its ") + format + " header gives a sample rate of " +
               number(static_cast<juce::int64>(rate)) + " Hz (" +
               number(static_cast<juce::int64>(InputLimits::k_minAudioSampleRate)) + " to " +
               number(static_cast<juce::int64>(InputLimits::k_maxAudioSampleRate)) + " Hz are read)";
    return std::nullopt;
}

// Letting through only whole bytes keeps the division by 8 exact where the WAV and AIFF checks
// work out their frame size. FLAC packs its samples and has its own range.
Fault checkSampleSize(const char* format, juce::int64 bits)
{
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return std::string("its ") + format + " header gives " + number(bits) +
               " bits a sample (8, 16, 24 or 32 are read)";
    return std::nullopt;
}

// The byte count is worked back from whole frames, so a WAV chunk declaring 1003 bytes at 4 a
// frame is reported as 250 frames and 1000 bytes.
Fault frameClaim(const char* format, juce::int64 frames, juce::int64 bytesPerFrame, juce::int64 available)
{
    return std::string("its ") + format + " header claims " + number(frames) + " frames (" +
           number(frames * bytesPerFrame) + " bytes), but the file holds " + number(available) + " bytes of audio";
}

// ---- WAV ----------------------------------------------------------------------------------------

struct WavFormat
{
    // Both fields are set together once a format chunk has passed, so seen also means that
    // bytesPerFrame is above zero.
    bool seen = false;
    juce::int64 bytesPerFrame = 0;
};

Fault checkWavFormat(HeaderBytes& bytes, juce::int64 start, juce::int64 size, WavFormat& format)
{
    // Zeroed, because a plain 16-byte chunk fills only the first part. The 40 bytes are the
    // longest layout looked at; anything beyond is ignored.
    std::array<std::uint8_t, 40> chunk{};
    if (size < 16 || !bytes.read(start, chunk.data(), static_cast<int>(std::min<juce::int64>(size, 40))))
        return std::string("its WAV format chunk is too short");

    // The byte rate at offset 8 and the block size at 12 are passed over; the frame size is worked
    // out from channels and bits instead.
    const std::uint16_t tag = little16(chunk.data());
    const std::uint16_t channels = little16(chunk.data() + 2);
    const auto rate = static_cast<std::int32_t>(little32(chunk.data() + 4));
    const std::uint16_t bits = little16(chunk.data() + 14);

    constexpr std::uint16_t k_pcm = 1, k_float = 3, k_extensible = 0xFFFE;
    if (tag != k_pcm && tag != k_float && tag != k_extensible)
    {
        // Room enough for a 16-bit tag: "0x", four digits and the terminator make 7 characters.
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%04X", tag);
        return std::string("its WAV audio is in an encoding the instrument does not read (format ") + hex + ")";
    }
    // The extensible layout is the 16 basic bytes, a 2-byte size and 22 bytes of extension, 40 in
    // all.
    if (tag == k_extensible && size < 40)
        return std::string("its WAV format chunk is too short for the extensible format");
    if (auto fault = checkChannels("WAV", channels))
        return fault;
    if (auto fault = checkRate("WAV", rate))
        return fault;
    if (auto fault = checkSampleSize("WAV", bits))
        return fault;
    // The size check before this also lets 8, 16 and 24 bits through, which only suit integer
    // samples.
    if (tag == k_float && bits != 32)
        return std::string("its WAV header gives floating-point samples of ") + number(bits) + " bits (32 are read)";

    format.seen = true;
    // Two channels of 24 bits give 2 * 24 / 8 = 6 bytes a frame.
    format.bytesPerFrame = static_cast<juce::int64>(channels) * bits / 8;
    return std::nullopt;
}

// The sub-chunks of a "LIST" chunk, as the reader walks them: each must lie inside the list.
Fault checkWavList(HeaderBytes& bytes, juce::int64 start, juce::int64 size)
{
    std::uint8_t type[4];
    // A list too short to name its type is passed over, not reported, and so is a list of another
    // type below.
    if (size < 4 || !bytes.read(start, type, 4))
        return std::nullopt;
    if (!isChunk(type, "adtl") && !isChunk(type, "info") && !isChunk(type, "INFO"))
        return std::nullopt;

    const juce::int64 end = start + size;
    // Starts behind the 4-byte list type. Each round moves on by at least the 8 header bytes, so
    // the walk ends even when the lengths are zero.
    for (juce::int64 position = start + 4; position < end;)
    {
        std::uint8_t header[8];
        // One to seven bytes left over at the end of the list are a fault, since no header fits in
        // them.
        if (position + 8 > end || !bytes.read(position, header, 8))
            return std::string("its WAV list chunk ends inside a sub-chunk's header");
        const juce::int64 length = little32(header + 4);
        if (position + 8 + length > end)
            return chunkBeyondFile("WAV list", header, length, end - position - 8);
        // Labels and notes open with a 4-byte cue identifier, and "ltxt" with 20 bytes of fixed
        // fields. A label of exactly 4 bytes passes as one without text.
        const bool label = isChunk(header, "labl") || isChunk(header, "note");
        if (isChunk(type, "adtl") && ((label && length < 4) || (isChunk(header, "ltxt") && length < 20)))
            return std::string("its WAV list chunk holds a \"") + chunkName(header) + "\" of " + number(length) +
                   " bytes, too short for its own fields";
        // Sub-chunks are padded to an even length. If the list leaves out the last pad byte, the
        // position lands one past the end, which simply stops the loop.
        position += 8 + length + (length & 1);
    }
    return std::nullopt;
}

Fault checkWav(HeaderBytes& bytes, const std::uint8_t* head)
{
    const bool rf64 = isChunk(head, "RF64");
    const juce::int64 fileLength = bytes.length();
    juce::int64 end = fileLength;
    // The first chunk follows the 12 bytes the caller has already read: the container name, its
    // size and "WAVE".
    juce::int64 position = 12;
    juce::int64 rf64DataLength = 0;

    if (rf64)
    {
        // RF64 keeps its 64-bit sizes in a "ds64" chunk that must come first: 8 bytes of header,
        // then the RIFF size, the data size, a sample count and a table length, 28 bytes together.
        std::uint8_t ds64[8 + 28];
        if (!bytes.read(12, ds64, static_cast<int>(sizeof ds64)) || !isChunk(ds64, "ds64") || little32(ds64 + 4) < 28)
            return std::string("its RF64 header lacks its \"ds64\" chunk");
        const juce::int64 ds64Length = little32(ds64 + 4);
        const auto riffLength = static_cast<juce::int64>(juce::ByteOrder::littleEndianInt64(ds64 + 8));
        rf64DataLength = static_cast<juce::int64>(juce::ByteOrder::littleEndianInt64(ds64 + 16));
        if (rf64DataLength < 0)
            return std::string("its RF64 header claims a negative amount of audio");
        if (riffLength >= 0)
            end = std::min(end, 8 + riffLength);
        // With the usual 28 bytes the next chunk starts at 12 + 8 + 28 = 48.
        position = 12 + 8 + ds64Length + (ds64Length & 1);
    }
    else
    {
        // The RIFF size counts from byte 8, so a size of 1000 ends the walk at 1008. A size beyond
        // the file is cut to the file's length, while a size of 0 leaves no chunk to walk and ends
        // as a missing format chunk.
        end = std::min(end, 8 + static_cast<juce::int64>(little32(head + 4)));
    }

    WavFormat format;
    bool haveData = false;
    while (position + 8 <= end)
    {
        std::uint8_t header[8];
        if (!bytes.read(position, header, 8))
            break;
        juce::int64 length = little32(header + 4);
        const bool data = isChunk(header, "data");
        // The 32-bit size in an RF64 data chunk is normally only a placeholder, so the size from
        // "ds64" replaces it. A zero there leaves the 32-bit one in force.
        if (data && rf64 && rf64DataLength > 0)
            length = rf64DataLength;

        const juce::int64 start = position + 8;
        if (start + length > fileLength)
        {
            // Once the frame size is known, a shortage of audio is told in frames: 4000 bytes
            // declared at 4 a frame with 400 left reads as 1000 frames claimed. Before that, only
            // the general chunk message is possible.
            if (data && format.seen && format.bytesPerFrame > 0)
                return frameClaim("WAV", length / format.bytesPerFrame, format.bytesPerFrame, fileLength - start);
            return chunkBeyondFile("WAV", header, length, fileLength - start);
        }

        if (isChunk(header, "fmt "))
        {
            if (auto fault = checkWavFormat(bytes, start, length, format))
                return fault;
        }
        else if (data)
        {
            if (!format.seen)
                return std::string("its WAV audio comes before its format chunk");
            // The walk goes on after the audio, so a broken list behind it is still reported. An
            // empty data chunk counts as found too.
            haveData = true;
        }
        else if (isChunk(header, "LIST"))
        {
            if (auto fault = checkWavList(bytes, start, length))
                return fault;
        }
        else if (length == 0 && !isChunk(header, "bext") && !isChunk(header, "smpl") && !isChunk(header, "inst") &&
                 !isChunk(header, "INST") && !isChunk(header, "cue ") && !isChunk(header, "axml") &&
                 !isChunk(header, "iXML") && !isChunk(header, "acid") && !isChunk(header, "Trkn"))
        {
            // Where the framework's reader stops looking, so does this check.
            break;
        }
        // An odd chunk has a pad byte that its length leaves out: 5 bytes starting at 108 put the
        // next header at 114.
        position = start + length + (length & 1);
    }

    // Reached from the normal end of the walk and from both early stops, so what was found has to
    // be checked here.
    if (!format.seen)
        return std::string("its WAV header has no format chunk");
    if (!haveData)
        return std::string("its WAV file holds no audio chunk");
    return std::nullopt;
}

// ---- AIFF ---------------------------------------------------------------------------------------

// The 80-bit rate as the framework's reader decodes it; nothing where it refuses the value.
std::optional<double> aiffRate(const std::uint8_t* bytes)
{
    // The first two bytes hold the sign and exponent. What passes has 0x40 first and at most 0x1C
    // second, that is rates from 2 up to just below 2^30 Hz, which keeps the shift below between 2
    // and 30.
    const int byte0 = bytes[0];
    if ((byte0 & 0x80) != 0 || byte0 <= 0x3F || byte0 > 0x40 || (byte0 == 0x40 && bytes[1] > 0x1C))
        return std::nullopt;
    std::uint32_t rate = big32(bytes + 2);
    // Shifts the top 32 bits of the mantissa down to whole hertz. For 44100 the bytes are 40 0E AC
    // 44 00 00: the shift is 16414 - 16398 = 16, leaving 0xAC44 = 44100.
    rate >>= (16414 - big16(bytes));
    return static_cast<double>(static_cast<int>(rate));
}

Fault checkAiff(HeaderBytes& bytes, const std::uint8_t* head)
{
    const juce::int64 fileLength = bytes.length();
    // Read as signed, so a size with its top bit set puts the end before the first chunk, and the
    // file is reported as having no common chunk.
    const auto formLength = static_cast<std::int32_t>(big32(head + 4));
    const juce::int64 end = std::min(fileLength, 8 + static_cast<juce::int64>(formLength));

    bool haveCommon = false;
    // An audioBytes of -1 means no sound chunk has been met, as opposed to 0 for an empty one.
    juce::int64 frames = 0, bytesPerFrame = 0, audioBytes = -1;
    for (juce::int64 position = 12; position + 8 <= end;)
    {
        std::uint8_t header[8];
        if (!bytes.read(position, header, 8))
            break;
        const juce::int64 length = big32(header + 4);
        const juce::int64 start = position + 8;
        if (start + length > fileLength)
            return chunkBeyondFile("AIFF", header, length, fileLength - start);

        if (isChunk(header, "COMM"))
        {
            // The first 18 bytes are the channels at 0, the frame count at 2, the bits at 6 and
            // the 10-byte rate at 8.
            std::uint8_t common[22];
            if (length < 18 || !bytes.read(start, common, static_cast<int>(std::min<juce::int64>(length, 22))))
                return std::string("its AIFF common chunk is too short");
            const auto channels = static_cast<std::int16_t>(big16(common));
            const auto claimed = static_cast<std::int32_t>(big32(common + 2));
            const auto bits = static_cast<std::int16_t>(big16(common + 6));
            if (auto fault = checkChannels("AIFF", channels))
                return fault;
            if (claimed < 0)
                return std::string("its AIFF header claims a negative number of frames");
            if (auto fault = checkSampleSize("AIFF", bits))
                return fault;
            const auto rate = aiffRate(common + 8);
            // A rate the decoder refused goes through the same range check as 0 Hz.
            if (auto fault = checkRate("AIFF", rate.value_or(0.0)))
                return fault;
            if (length > 18)
            {
                const std::uint8_t* compression = common + 18;
                const bool floating = isChunk(compression, "fl32") || isChunk(compression, "FL32");
                if (!floating && !isChunk(compression, "NONE") && !isChunk(compression, "twos") &&
                    !isChunk(compression, "sowt"))
                    return std::string("its AIFF audio is compressed as \"") + chunkName(compression) +
                           "\", which the instrument does not read";
                if (floating && bits != 32)
                    return std::string("its AIFF header gives floating-point samples of ") + number(bits) +
                           " bits (32 are read)";
            }
            haveCommon = true;
            // The claim is only kept here; it can be compared once the sound chunk, which comes
            // later, has been measured.
            frames = claimed;
            bytesPerFrame = static_cast<juce::int64>(channels) * bits / 8;
        }
        else if (isChunk(header, "SSND"))
        {
            std::uint8_t sound[8];
            if (length < 8 || !bytes.read(start, sound, 8))
                return std::string("its AIFF sound chunk is too short");
            if (!haveCommon)
                return std::string("its AIFF sound comes before its common chunk");
            // The sound chunk opens with a 4-byte offset to the first sample and a 4-byte block
            // size. A chunk of 1008 bytes with offset 0 holds 1000 bytes of audio; an offset equal
            // to the rest leaves none.
            const auto offset = static_cast<std::int32_t>(big32(sound));
            if (offset < 0 || offset > length - 8)
                return std::string("its AIFF sound chunk starts its audio outside itself");
            audioBytes = length - 8 - offset;
        }
        position = start + length;
        // Rounding the position itself works like padding the length, because each chunk starts at
        // an even position.
        position += position & 1;
    }

    if (!haveCommon)
        return std::string("its AIFF header has no common chunk");
    // No frames and no sound chunk pass here; findReaderFault turns away a reader without any
    // length.
    if (frames > 0 && audioBytes < 0)
        return std::string("its AIFF file holds no sound chunk");
    // Only a shortage is a fault, and spare bytes are allowed. 1000 frames of 16-bit stereo need
    // 4000 bytes, so 3996 fail.
    if (frames * bytesPerFrame > std::max<juce::int64>(0, audioBytes))
        return frameClaim("AIFF", frames, bytesPerFrame, std::max<juce::int64>(0, audioBytes));
    return std::nullopt;
}

// ---- FLAC ---------------------------------------------------------------------------------------

Fault checkFlac(HeaderBytes& bytes)
{
    const juce::int64 fileLength = bytes.length();
    bool first = true;
    // Starts behind the 4-byte marker and has no end condition: the loop stops at the block
    // flagged as last, or at a fault when the file runs out first.
    for (juce::int64 position = 4;;)
    {
        std::uint8_t header[4];
        if (!bytes.read(position, header, 4))
            return std::string("its FLAC metadata ends early");
        // The top bit marks the last metadata block and the other seven give its type. The length
        // is 24 bits, high byte first, and leaves out these four bytes.
        const bool last = (header[0] & 0x80) != 0;
        const int type = header[0] & 0x7F;
        const juce::int64 length = (juce::int64{header[1]} << 16) | (juce::int64{header[2]} << 8) | header[3];
        const juce::int64 start = position + 4;
        if (start + length > fileLength)
            return std::string("its FLAC metadata block of type ") + number(type) + " declares " + number(length) +
                   " bytes, but only " + number(fileLength - start) + " follow";

        if (first)
        {
            std::uint8_t info[18];
            // The stream information must be the first block, has type 0 and is 34 bytes long. The
            // fields used here lie within its first 18.
            if (type != 0 || length < 34 || !bytes.read(start, info, 18))
                return std::string("its FLAC stream information is missing");
            // The rate is 20 bits across three bytes: 0A C4 4x gives 0xA000 + 0xC40 + 4 = 44100.
            const juce::int64 rate = (juce::int64{info[10]} << 12) | (juce::int64{info[11]} << 4) | (info[12] >> 4);
            // Five bits split over two bytes hold the size less one. For 24 bits they hold 23: a 1
            // in the low bit of byte 12 and a 7 in the top half of byte 13.
            const int bits = (((info[12] & 0x01) << 4) | (info[13] >> 4)) + 1;
            if (auto fault = checkRate("FLAC", static_cast<double>(rate)))
                return fault;
            if (bits < 4 || bits > 32)
                return std::string("its FLAC header gives ") + number(bits) + " bits a sample";
            first = false;
        }
        // The audio frames themselves are not looked at. Being compressed, their size does not
        // follow from a frame count as it does for WAV and AIFF.
        if (last)
            return std::nullopt;
        position = start + length;
    }
}
} // namespace

// No fault also comes back for a stream that is too short or of a kind not recognised here, so it
// does not prove that the stream holds audio.
std::optional<std::string> findAudioHeaderFault(juce::InputStream& stream)
{
    HeaderBytes bytes(stream);
    std::uint8_t head[12];
    // Four bytes are enough to tell FLAC. The other containers need twelve, since the kind of
    // content is named at offset 8.
    if (!bytes.read(0, head, 4))
        return std::nullopt;

    if (isChunk(head, "fLaC"))
        return checkFlac(bytes);
    if (!bytes.read(0, head, 12))
        return std::nullopt;
    if ((isChunk(head, "RIFF") || isChunk(head, "RF64")) && isChunk(head + 8, "WAVE"))
        return checkWav(bytes, head);
    if (isChunk(head, "FORM") && (isChunk(head + 8, "AIFF") || isChunk(head + 8, "AIFC")))
        return checkAiff(bytes, head);
    return std::nullopt;
}

// Judges what an opened reader reports, whatever its format, and so also covers files whose header
// the other check does not know.
std::optional<std::string> findReaderFault(const juce::AudioFormatReader& reader, float maxSeconds)
{
    const std::string format = reader.getFormatName().toStdString();
    const auto channels = static_cast<juce::int64>(reader.numChannels);
    if (auto fault = checkChannels(format.c_str(), channels))
        return fault;
    // Has to come before the length test, whose message divides by this rate.
    if (auto fault = checkRate(format.c_str(), reader.sampleRate))
        return fault;

    const juce::int64 length = reader.lengthInSamples;
    if (length < 1)
        return std::string("it holds no audio");
    // The frame count must fit an int, as JUCE's audio buffers count their samples in one. The
    // limit itself is allowed: at 10 s and 48000 Hz, 480000 frames pass and 480001 do not.
    if (length > std::numeric_limits<int>::max() ||
        static_cast<double>(length) > static_cast<double>(maxSeconds) * reader.sampleRate)
        return "it lasts " + juce::String(static_cast<double>(length) / reader.sampleRate, 3).toStdString() +
               " s, longer than the " + juce::String(maxSeconds).toStdString() + " s a sample may last";
    return std::nullopt;
}
} // namespace Velmo::Core::Sample
