// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/WindowsMediaAudioFormat.h"

#include "Core/Sample/FFmpegLibrary.h"

// Decodes WMA audio in an ASF container to 32-bit float samples through FFmpeg, behind the
// framework's reader interface. createReaderFor fetches the table of FFmpeg functions, builds a
// reader over the stream and hands it out only if open succeeds, since reading relies on the
// demuxer and decoder that open sets up. After that, readSamples copies from a single decoded
// frame held as a window on the timeline. decodeNextFrame and storeFrame move that window forward,
// and rewind puts it back at the start when an earlier sample is wanted.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace Velmo::Core::Sample
{
namespace
{
constexpr int k_ioBufferSize = 4096;

// Only the WMA family is accepted: anything else in an ASF container (video, or a codec that
// would pull in decoders never meant for user drops) is refused.
constexpr std::array<AVCodecID, 5> k_acceptedCodecs = {AV_CODEC_ID_WMAV1, AV_CODEC_ID_WMAV2, AV_CODEC_ID_WMAPRO,
                                                       AV_CODEC_ID_WMALOSSLESS, AV_CODEC_ID_WMAVOICE};

// FFmpeg's read callback must signal the end with AVERROR_EOF rather than zero, so counts of zero
// or less are all turned into it.
int readFromStream(void* opaque, std::uint8_t* buffer, int size)
{
    auto* stream = static_cast<juce::InputStream*>(opaque);
    const int numRead = stream->read(buffer, size);
    return numRead > 0 ? numRead : AVERROR_EOF;
}

// Returns the new absolute position, or -1 on failure. AVSEEK_SIZE only asks for the total length
// and moves nothing.
std::int64_t seekInStream(void* opaque, std::int64_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*>(opaque);
    const std::int64_t total = stream->getTotalLength();
    // AVSEEK_FORCE is a flag that can be combined with whence; left in, it would keep the plain
    // values from matching.
    switch (whence & ~AVSEEK_FORCE)
    {
        case AVSEEK_SIZE:
            return total >= 0 ? total : -1;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += stream->getPosition();
            break;
        case SEEK_END:
            if (total < 0)
                return -1;
            offset += total;
            break;
        default:
            return -1;
    }
    // By now offset is absolute: with a total of 1000, SEEK_END and -100 give 900.
    if (offset < 0 || !stream->setPosition(offset))
        return -1;
    return stream->getPosition();
}

// Planar formats keep one array per channel, packed ones interleave them: for stereo, sample 3 of
// channel 1 sits at 3 * 2 + 1 = 7. Integers are divided by their full scale, so a 16-bit 16384
// becomes 0.5 and -32768 becomes -1.
float sampleAt(const AVFrame& frame, int channel, int index, int frameChannels)
{
    const auto* planar = frame.extended_data[channel];
    const auto* packed = frame.extended_data[0];
    const auto interleaved = static_cast<std::size_t>(index * frameChannels + channel);
    const auto sample = static_cast<std::size_t>(index);
    switch (frame.format)
    {
        case AV_SAMPLE_FMT_FLTP:
            return reinterpret_cast<const float*>(planar)[sample];
        case AV_SAMPLE_FMT_FLT:
            return reinterpret_cast<const float*>(packed)[interleaved];
        case AV_SAMPLE_FMT_DBLP:
            return static_cast<float>(reinterpret_cast<const double*>(planar)[sample]);
        case AV_SAMPLE_FMT_DBL:
            return static_cast<float>(reinterpret_cast<const double*>(packed)[interleaved]);
        case AV_SAMPLE_FMT_S16P:
            return static_cast<float>(reinterpret_cast<const std::int16_t*>(planar)[sample]) / 32768.0f;
        case AV_SAMPLE_FMT_S16:
            return static_cast<float>(reinterpret_cast<const std::int16_t*>(packed)[interleaved]) / 32768.0f;
        case AV_SAMPLE_FMT_S32P:
            // Divided as double because a float cannot hold every 32-bit integer exactly; rounding
            // then happens once, at the end.
            return static_cast<float>(static_cast<double>(reinterpret_cast<const std::int32_t*>(planar)[sample]) /
                                      2147483648.0);
        case AV_SAMPLE_FMT_S32:
            return static_cast<float>(static_cast<double>(reinterpret_cast<const std::int32_t*>(packed)[interleaved]) /
                                      2147483648.0);
        default:
            return 0.0f;
    }
}

// Must list the same formats as sampleAt. One named only here would decode as silence, and one
// named only there would still be stored as an empty frame.
bool isSupportedSampleFormat(int format)
{
    switch (format)
    {
        case AV_SAMPLE_FMT_FLTP:
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_DBLP:
        case AV_SAMPLE_FMT_DBL:
        case AV_SAMPLE_FMT_S16P:
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S32P:
        case AV_SAMPLE_FMT_S32:
            return true;
        default:
            return false;
    }
}

// What the reader calls, found in FFmpeg's libraries the first time a file is opened.
// clang-format off
#define VELMO_WMA_DECODING_FUNCTIONS(X) \
    X(av_find_best_stream) \
    X(av_find_input_format) \
    X(av_frame_alloc) \
    X(av_frame_free) \
    X(av_frame_unref) \
    X(av_free) \
    X(av_freep) \
    X(av_malloc) \
    X(av_packet_alloc) \
    X(av_packet_free) \
    X(av_packet_unref) \
    X(av_read_frame) \
    X(av_rescale_q) \
    X(av_seek_frame) \
    X(avcodec_alloc_context3) \
    X(avcodec_flush_buffers) \
    X(avcodec_free_context) \
    X(avcodec_open2) \
    X(avcodec_parameters_to_context) \
    X(avcodec_receive_frame) \
    X(avcodec_send_packet) \
    X(avformat_alloc_context) \
    X(avformat_close_input) \
    X(avformat_find_stream_info) \
    X(avformat_open_input) \
    X(avio_alloc_context) \
    X(avio_context_free)
// clang-format on
VELMO_FFMPEG_FUNCTION_TABLE(WindowsMediaDecoding, VELMO_WMA_DECODING_FUNCTIONS)
#undef VELMO_WMA_DECODING_FUNCTIONS

// Decodes frame by frame as the framework asks for samples; a read before the decoded frame
// rewinds the stream, which sequential readers never need.
class WindowsMediaReader : public juce::AudioFormatReader
{
public:
    // The base class takes ownership of the stream. The function table is kept by reference, so it
    // has to outlive the reader.
    WindowsMediaReader(juce::InputStream* stream, const WindowsMediaDecoding& av)
        : juce::AudioFormatReader(stream, k_name), m_av(av)
    {
    }

    // Also cleans up after an open that stopped halfway: the FFmpeg free functions accept pointers
    // that are still null. The container goes before the I/O context it points to, and the base
    // class deletes the stream last.
    ~WindowsMediaReader() override
    {
        m_av.av_frame_free(&m_frame);
        m_av.av_packet_free(&m_packet);
        m_av.avcodec_free_context(&m_decoder);
        m_av.avformat_close_input(&m_container);
        // Freeing the I/O context does not free its buffer. The buffer is taken from the context
        // because FFmpeg may have replaced the one open allocated.
        if (m_io != nullptr)
            m_av.av_freep(&m_io->buffer);
        m_av.avio_context_free(&m_io);
    }

    // Meant to run once, before any read. On failure it returns false and leaves whatever was
    // allocated to the destructor.
    bool open()
    {
        // Has to come from av_malloc, since FFmpeg may free or reallocate it.
        auto* ioBuffer = static_cast<unsigned char*>(m_av.av_malloc(k_ioBufferSize));
        if (ioBuffer == nullptr)
            return false;
        // The 0 and the null write callback make the context read-only.
        m_io = m_av.avio_alloc_context(ioBuffer, k_ioBufferSize, 0, input, readFromStream, nullptr, seekInStream);
        if (m_io == nullptr)
        {
            // Without a context nothing else owns the buffer yet, so the destructor could not free
            // it.
            m_av.av_free(ioBuffer);
            return false;
        }

        m_container = m_av.avformat_alloc_context();
        if (m_container == nullptr)
            return false;
        m_container->pb = m_io;
        // Tells FFmpeg that the I/O context belongs to the caller, so closing the container leaves
        // m_io for the destructor.
        m_container->flags |= AVFMT_FLAG_CUSTOM_IO;
        // Naming the demuxer skips probing, so data in another container is not opened with
        // whichever demuxer would fit it.
        const AVInputFormat* asf = m_av.av_find_input_format("asf");
        if (asf == nullptr || m_av.avformat_open_input(&m_container, nullptr, asf, nullptr) < 0)
            return false; // the container is freed by a failed open
        if (m_av.avformat_find_stream_info(m_container, nullptr) < 0)
            return false;

        const AVCodec* codec = nullptr;
        m_streamIndex = m_av.av_find_best_stream(m_container, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (m_streamIndex < 0 || codec == nullptr)
            return false;
        const AVStream* stream = m_container->streams[m_streamIndex];
        const AVCodecParameters* parameters = stream->codecpar;
        if (std::find(k_acceptedCodecs.begin(), k_acceptedCodecs.end(), parameters->codec_id) == k_acceptedCodecs.end())
            return false;
        // The rate becomes the denominator of a time base in headerLength, and the channel count
        // sizes the decoded buffer, so neither may be zero.
        if (parameters->sample_rate <= 0 || parameters->ch_layout.nb_channels <= 0)
            return false;

        m_decoder = m_av.avcodec_alloc_context3(codec);
        if (m_decoder == nullptr || m_av.avcodec_parameters_to_context(m_decoder, parameters) < 0 ||
            m_av.avcodec_open2(m_decoder, codec, nullptr) < 0)
            return false;
        m_packet = m_av.av_packet_alloc();
        m_frame = m_av.av_frame_alloc();
        if (m_packet == nullptr || m_frame == nullptr)
            return false;

        sampleRate = parameters->sample_rate;
        numChannels = static_cast<unsigned int>(parameters->ch_layout.nb_channels);
        bitsPerSample = 32;
        // Tells callers that the int buffers passed to readSamples are filled with floats.
        usesFloatingPointData = true;
        lengthInSamples = headerLength(*stream);
        if (lengthInSamples < 0)
        {
            // Counting runs the stream to its end, so it must be rewound before the first read.
            lengthInSamples = countByDecoding();
            if (lengthInSamples < 0 || !rewind())
                return false;
        }
        return true;
    }

    // Serves a request piece by piece from the current window, decoding on whenever the wanted
    // sample lies past it. A jump forward therefore decodes and discards everything in between.
    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        // Shortens numSamples to what the length allows: with a length of 1000, a request for 200
        // samples from 900 keeps 100, and the rest is silence. A start past the end leaves nothing
        // to read.
        clearSamplesBeyondAvailableLength(destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                          numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;
        if (startSampleInFile < m_pendingStart && !rewind())
            return false;

        while (numSamples > 0)
        {
            if (startSampleInFile >= m_pendingStart + m_pendingCount)
            {
                if (decodeNextFrame())
                    continue;
                // The header promised more than the stream holds: the rest is silence.
                clearDestination(destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
                return true;
            }
            // With a window of 2048 samples starting at 2048, a request for 2000 from 3000 gives
            // offset 952 and count 1096; the other 904 come from the next frames.
            const auto offset = static_cast<int>(startSampleInFile - m_pendingStart);
            const int count = std::min(numSamples, m_pendingCount - offset);
            for (int channel = 0; channel < numDestChannels; ++channel)
            {
                // A null entry is a channel the caller does not want.
                if (destChannels[channel] == nullptr)
                    continue;
                auto* destination = reinterpret_cast<float*>(destChannels[channel]) + startOffsetInDestBuffer;
                if (channel < m_pending.getNumChannels())
                    std::memcpy(destination, m_pending.getReadPointer(channel, offset),
                                sizeof(float) * static_cast<std::size_t>(count));
                else
                    std::fill(destination, destination + count, 0.0f);
            }
            startOffsetInDestBuffer += count;
            startSampleInFile += count;
            numSamples -= count;
        }
        return true;
    }

private:
    static constexpr const char* k_name = WindowsMediaAudioFormat::k_formatName;

    // Converts the stream's duration from its own time base to samples, or returns -1 when the
    // duration is unknown. A duration of 2500 in units of 1/1000 s at 44100 Hz gives 110250.
    juce::int64 headerLength(const AVStream& stream) const
    {
        const AVRational samples{1, stream.codecpar->sample_rate};
        if (stream.duration != AV_NOPTS_VALUE && stream.duration >= 0)
            return m_av.av_rescale_q(stream.duration, stream.time_base, samples);
        return -1;
    }

    static void clearDestination(int* const* destChannels, int numDestChannels, int start, int count)
    {
        for (int channel = 0; channel < numDestChannels; ++channel)
            if (destChannels[channel] != nullptr)
                std::fill_n(reinterpret_cast<float*>(destChannels[channel]) + start, count, 0.0f);
    }

    // The end of the last window is the total: frames of 2048, 2048 and 1000 samples end at 4096 +
    // 1000 = 5096. A decoding error gives -1 instead of a partial count.
    juce::int64 countByDecoding()
    {
        while (decodeNextFrame())
        {
        }
        return m_failed ? -1 : m_pendingStart + m_pendingCount;
    }

    bool rewind()
    {
        if (m_av.av_seek_frame(m_container, m_streamIndex, 0, AVSEEK_FLAG_BACKWARD) < 0)
        {
            m_failed = true;
            return false;
        }
        // Drops frames buffered from the old position and lets a decoder that was drained at the
        // end accept packets again.
        m_av.avcodec_flush_buffers(m_decoder);
        // An empty window at 0 makes the next stored frame start at sample 0.
        m_pendingStart = 0;
        m_pendingCount = 0;
        m_flushing = false;
        m_failed = false;
        return true;
    }

    // Takes a frame from the decoder if one is ready, and otherwise feeds it packets until one is.
    // False means the end or an error; m_failed tells which.
    bool decodeNextFrame()
    {
        for (;;)
        {
            const int received = m_av.avcodec_receive_frame(m_decoder, m_frame);
            if (received == 0)
            {
                storeFrame();
                m_av.av_frame_unref(m_frame);
                return true;
            }
            // EAGAIN only means that the decoder needs more input; any other code ends decoding.
            if (received != AVERROR(EAGAIN))
            {
                m_failed = received != AVERROR_EOF;
                return false;
            }
            if (m_flushing)
                return false;

            const int readResult = m_av.av_read_frame(m_container, m_packet);
            if (readResult < 0)
            {
                // The null packet starts draining, so the decoder still gives out the frames it
                // holds back.
                m_flushing = true;
                m_av.avcodec_send_packet(m_decoder, nullptr);
                continue;
            }
            if (m_packet->stream_index == m_streamIndex)
            {
                const int sent = m_av.avcodec_send_packet(m_decoder, m_packet);
                // A packet with invalid data is passed over and decoding goes on with the next
                // one.
                if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
                {
                    m_av.av_packet_unref(m_packet);
                    m_failed = true;
                    return false;
                }
            }
            // Each packet read has to be released before the next read, including those of other
            // streams.
            m_av.av_packet_unref(m_packet);
        }
    }

    void storeFrame()
    {
        // Must run before m_pendingCount is overwritten: the new window starts where the previous
        // one ended.
        m_pendingStart += m_pendingCount;
        const int count = std::max(0, m_frame->nb_samples);
        const int frameChannels = m_frame->ch_layout.nb_channels;
        const int channels = static_cast<int>(numChannels);
        // At least one sample is allocated even for an empty frame. The last argument reuses the
        // existing storage when it is large enough.
        m_pending.setSize(channels, std::max(1, count), false, false, true);
        m_pendingCount = isSupportedSampleFormat(m_frame->format) ? count : 0;
        for (int channel = 0; channel < channels; ++channel)
        {
            float* destination = m_pending.getWritePointer(channel);
            for (int i = 0; i < m_pendingCount; ++i)
                destination[i] = channel < frameChannels ? sampleAt(*m_frame, channel, i, frameChannels) : 0.0f;
        }
    }

    // Shared by every FFmpeg call of the reader; not owned.
    const WindowsMediaDecoding& m_av;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_container = nullptr;
    AVCodecContext* m_decoder = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    int m_streamIndex = -1;
    bool m_flushing = false;
    bool m_failed = false;

    // Holds samples m_pendingStart up to, but not including, m_pendingStart + m_pendingCount. The
    // buffer itself can be longer than the count.
    juce::AudioBuffer<float> m_pending;
    juce::int64 m_pendingStart = 0;
    int m_pendingCount = 0;
};
} // namespace

WindowsMediaAudioFormat::WindowsMediaAudioFormat() : juce::AudioFormat(k_formatName, k_extension) {}

juce::AudioFormatReader* WindowsMediaAudioFormat::createReaderFor(juce::InputStream* sourceStream,
                                                                  bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    const auto* decoding = FFmpegLibrary::functions<WindowsMediaDecoding>();
    // Taken before the reader touches the stream, so that a failed open can restore it.
    const juce::int64 startPosition = sourceStream->getPosition();
    if (decoding == nullptr)
    {
        // Without FFmpeg this format reads nothing.
        if (deleteStreamIfOpeningFails)
            delete sourceStream;
        return nullptr;
    }
    // From here the reader owns the stream and deletes it on every path that does not clear its
    // input.
    auto reader = std::make_unique<WindowsMediaReader>(sourceStream, *decoding);
    if (reader->open())
        return reader.release();

    // The reader owns its stream; hand it back when the caller keeps it.
    if (!deleteStreamIfOpeningFails)
    {
        // With input cleared, destroying the reader leaves the stream alive, and the restored
        // position lets the caller go on using it from where it was.
        reader->input = nullptr;
        sourceStream->setPosition(startPosition);
    }
    return nullptr;
}
} // namespace Velmo::Core::Sample
