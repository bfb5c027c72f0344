// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowsMediaWriter.h"

#include "Core/Sample/FFmpegLibrary.h"

// Turns a float buffer into the bytes of a Windows Media Audio 2 file by encoding into a temporary
// ASF file and reading it back. FFmpeg is called through a table of function pointers, and a
// session object owns what is allocated, so each early return releases it. Every frame sent to the
// encoder is followed by a drain that moves finished packets into the container. A null frame then
// flushes the encoder before the trailer is written.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace Velmo::Testing
{
namespace
{
// The encoder's functions, from the libraries the product opens on first use.
// clang-format off
#define VELMO_WMA_ENCODING_FUNCTIONS(X) \
    X(av_channel_layout_copy) \
    X(av_channel_layout_default) \
    X(av_frame_alloc) \
    X(av_frame_free) \
    X(av_frame_get_buffer) \
    X(av_frame_make_writable) \
    X(av_interleaved_write_frame) \
    X(av_packet_alloc) \
    X(av_packet_free) \
    X(av_packet_rescale_ts) \
    X(av_write_trailer) \
    X(avcodec_alloc_context3) \
    X(avcodec_find_encoder) \
    X(avcodec_free_context) \
    X(avcodec_open2) \
    X(avcodec_parameters_from_context) \
    X(avcodec_receive_packet) \
    X(avcodec_send_frame) \
    X(avformat_alloc_output_context2) \
    X(avformat_free_context) \
    X(avformat_new_stream) \
    X(avformat_write_header) \
    X(avio_closep) \
    X(avio_open)
// clang-format on
VELMO_FFMPEG_FUNCTION_TABLE(WindowsMediaEncoding, VELMO_WMA_ENCODING_FUNCTIONS)
#undef VELMO_WMA_ENCODING_FUNCTIONS

struct EncoderSession
{
    explicit EncoderSession(const WindowsMediaEncoding& functions) : av(functions) {}

    // Also runs for a half-built session: FFmpeg's free functions accept null pointers. The file
    // is closed before the container is freed, because `pb` is reached through the container.
    ~EncoderSession()
    {
        av.av_frame_free(&frame);
        av.av_packet_free(&packet);
        av.avcodec_free_context(&encoder);
        if (container != nullptr && container->pb != nullptr)
            av.avio_closep(&container->pb);
        av.avformat_free_context(container);
    }

    // Takes packets until the encoder wants more input (EAGAIN) or is fully flushed (EOF); both
    // count as success. It has to follow each send, since an encoder may refuse further frames
    // while its output is unread.
    bool drain(AVStream* stream)
    {
        for (;;)
        {
            const int result = av.avcodec_receive_packet(encoder, packet);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
                return true;
            if (result < 0)
                return false;
            // Writing the header may change the stream's time base, so timestamps are converted
            // for each packet. With a millisecond base, sample 2048 at 48000 Hz becomes 43.
            av.av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av.av_interleaved_write_frame(container, packet) < 0)
                return false;
        }
    }

    const WindowsMediaEncoding& av;
    AVFormatContext* container = nullptr;
    AVCodecContext* encoder = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
};
} // namespace

Bytes writeWindowsMedia(const juce::AudioBuffer<float>& audio, int sampleRate)
{
    // Declared before the session so that it is destroyed after it: on an early return the file is
    // closed before it is deleted.
    const juce::TemporaryFile temporary(".wma");
    const std::string path = temporary.getFile().getFullPathName().toStdString();
    const auto* encoding = Core::Sample::FFmpegLibrary::functions<WindowsMediaEncoding>();
    if (encoding == nullptr)
        return {};
    const WindowsMediaEncoding& av = *encoding;
    EncoderSession session(av);
    if (av.avformat_alloc_output_context2(&session.container, nullptr, "asf", path.c_str()) < 0)
        return {};
    const AVCodec* codec = av.avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (codec == nullptr)
        return {};
    AVStream* stream = av.avformat_new_stream(session.container, nullptr);
    session.encoder = av.avcodec_alloc_context3(codec);
    session.packet = av.av_packet_alloc();
    session.frame = av.av_frame_alloc();
    if (stream == nullptr || session.encoder == nullptr || session.packet == nullptr || session.frame == nullptr)
        return {};

    AVCodecContext* encoder = session.encoder;
    encoder->sample_rate = sampleRate;
    av.av_channel_layout_default(&encoder->ch_layout, audio.getNumChannels());
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->bit_rate = 128000;
    encoder->time_base = AVRational{1, sampleRate};
    // Has to be set before the encoder is opened, which is when it decides where its header data
    // goes.
    if ((session.container->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (av.avcodec_open2(encoder, codec, nullptr) < 0 ||
        av.avcodec_parameters_from_context(stream->codecpar, encoder) < 0)
        return {};
    stream->time_base = encoder->time_base;
    if (av.avio_open(&session.container->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
        av.avformat_write_header(session.container, nullptr) < 0)
        return {};

    AVFrame* frame = session.frame;
    // `frame_size` is known only once the encoder is open. The sample count, format and layout
    // must all be set before `av_frame_get_buffer`, which sizes the planes from them.
    frame->nb_samples = encoder->frame_size;
    frame->format = encoder->sample_fmt;
    frame->sample_rate = sampleRate;
    if (av.av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0 || av.av_frame_get_buffer(frame, 0) < 0)
        return {};

    for (int start = 0; start < audio.getNumSamples(); start += encoder->frame_size)
    {
        // The encoder may still hold a reference to the last frame's data; this gives the frame
        // its own copy before it is overwritten.
        if (av.av_frame_make_writable(frame) < 0)
            return {};
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        {
            auto* destination = reinterpret_cast<float*>(frame->extended_data[channel]);
            // The last frame is padded with silence. With 5000 samples and a frame size of 2048,
            // the third frame starts at 4096 and holds 904 samples and 1144 zeros.
            for (int i = 0; i < encoder->frame_size; ++i)
                destination[i] = start + i < audio.getNumSamples() ? audio.getSample(channel, start + i) : 0.0f;
        }
        // The time base is one sample, so the sample index is the timestamp.
        frame->pts = start;
        if (av.avcodec_send_frame(encoder, frame) < 0 || !session.drain(stream))
            return {};
    }
    if (av.avcodec_send_frame(encoder, nullptr) < 0 || !session.drain(stream) ||
        av.av_write_trailer(session.container) < 0)
        return {};
    // Flushes buffered bytes to disk before the file is read back. It also nulls `pb`, so the
    // destructor does not close it again.
    av.avio_closep(&session.container->pb);

    juce::MemoryBlock block;
    if (!temporary.getFile().loadFileAsData(block))
        return {};
    const auto* data = static_cast<const std::uint8_t*>(block.getData());
    return Bytes(data, data + block.getSize());
}
} // namespace Velmo::Testing
