// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Exception.h"
#include "Core/Sample/AudioFormats.h"
#include "Core/Sample/FFmpegLibrary.h"
#include "Core/Sample/Sample.h"
#include "Core/Sample/SpreadChannels.h"
#include "WindowsMediaWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

using namespace Velmo::Core;
using Velmo::Core::Sample::adaptAudio;
using Velmo::Core::Sample::AudioDataInfo;
using Velmo::Core::Sample::decodeAudio;
using Velmo::Core::Sample::isAudioFileWithinDuration;
using Velmo::Core::Sample::PreProcessor;
using Velmo::Core::Sample::registerSampleFormats;
using Velmo::Core::Sample::RenderContext;
using Velmo::Core::Sample::SampleAudioCache;
using SampleObject = Velmo::Core::Sample::Sample;
using namespace Velmo::Testing;

namespace
{
// Checks the path audio takes from encoded bytes to what a voice plays: decodeAudio yields a
// buffer with an AudioDataInfo, adaptAudio fits that to a RenderContext's rate and channel count,
// and a sample does both for an entry it opens through a reader. Most signals are sines encoded in
// memory, so results can be held against the source. The SampleTest fixture's reader counts its
// opens, which tells a fresh decode from reused audio. Later tests follow ownership: voices call
// retainAudio and releaseAudio around preProcess, and the last release hands the audio to a
// SampleAudioCache or frees it.
double correlation(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel, int count)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double x = a.getSample(channel, i);
        const double y = b.getSample(channel, i);
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    // Normalised by both energies, so 1 means the same shape at whatever level: a plain gain error
    // does not show here. If either channel is silent this is 0 / 0, a NaN, which fails the
    // greater-than checks the callers make.
    return ab / std::sqrt(aa * bb);
}

// Leaves tempo, key, gain and the percussive flag unset, so a test that needs one sets it on the
// returned entry.
Sampler::SampleEntry makeEntry(std::int32_t id, const std::string& audio)
{
    Sampler::SampleEntry entry;
    entry.Id = id;
    entry.Name = "Test";
    entry.Audio = audio;
    return entry;
}

// A reader that fails the way a system does, not the way bad content does.
class ThrowingReader : public Sampler::AudioEntryReader
{
public:
    // The kind picks what openEntry throws: 0 the library's own Exception, 1 std::bad_alloc,
    // anything else std::runtime_error. Together they cover an expected failure, exhausted memory
    // and an error from outside the library.
    explicit ThrowingReader(int kind) : m_kind(kind) {}

    Bytes openEntry(const std::string&) override
    {
        if (m_kind == 0)
            throw Exception() << "missing";
        if (m_kind == 1)
            throw std::bad_alloc();
        throw std::runtime_error("disk gone");
    }

private:
    int m_kind;
};

// One encoder under test, with the lowest correlation its output may have with the source after
// decoding.
struct FormatCase
{
    const char* name;
    std::function<Bytes(const juce::AudioBuffer<float>&, double)> write;
    double minimumCorrelation;
};
} // namespace

TEST(SampleDecoding, EveryFormatDecodesFromMemory)
{
    const double rate = 44100.0;
    const auto audio = makeSine(2, 22050, rate, 441.0);
    // The three lossless formats write 24 bits and must come back almost identical, at 0.9999. Ogg
    // Vorbis discards detail, so its bound is 0.99.
    const FormatCase cases[] = {
        {"wav", [](const auto& a, double r) { return writeWav(a, r, 24); }, 0.9999},
        {"aiff",
         [](const auto& a, double r)
         {
             juce::AiffAudioFormat format;
             return writeWithFormat(format, a, r, 24);
         },
         0.9999},
        {"flac",
         [](const auto& a, double r)
         {
             juce::FlacAudioFormat format;
             return writeWithFormat(format, a, r, 24);
         },
         0.9999},
        {"ogg",
         [](const auto& a, double r)
         {
             juce::OggVorbisAudioFormat format;
             return writeWithFormat(format, a, r, 16, 8);
         },
         0.99},
    };
    for (const auto& format : cases)
    {
        SCOPED_TRACE(format.name);
        const Bytes bytes = format.write(audio, rate);
        ASSERT_FALSE(bytes.empty());
        // Tempo and gain are not read from the bytes: the caller passes them and they must
        // reappear in the info. The values 97 and -3 differ from the 120 and 0 used elsewhere, so
        // a default put in their place would show.
        const auto decoded = decodeAudio(bytes.data(), bytes.size(), 97.0, -3.0f);
        EXPECT_EQ(decoded.info.sampleRate, rate);
        EXPECT_EQ(decoded.info.numChannels, 2);
        EXPECT_EQ(decoded.info.bpm, 97.0);
        EXPECT_EQ(decoded.info.gain, -3.0f);
        EXPECT_EQ(decoded.info.lengthInSamples, 22050);
        EXPECT_EQ(decoded.buffer->getNumSamples(), 22050);
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_GT(correlation(*decoded.buffer, audio, channel, 22050), format.minimumCorrelation);
    }
}

TEST(SampleDecoding, WindowsMediaDecodesThroughItsOwnFormat)
{
    const int rate = 44100;
    const auto audio = makeSine(2, rate / 2, rate, 441.0);
    const Bytes bytes = writeWindowsMedia(audio, rate);
    ASSERT_FALSE(bytes.empty());

    juce::AudioFormatManager formats;
    registerSampleFormats(formats);
    // Asserted before decoding, so that a missing format registration is reported as such and not
    // as a decoding failure.
    ASSERT_NE(formats.findFormatForFileExtension(".wma"), nullptr);

    const auto decoded = decodeAudio(bytes.data(), bytes.size(), 120.0, 0.0f);
    EXPECT_EQ(decoded.info.sampleRate, rate);
    EXPECT_EQ(decoded.info.numChannels, 2);
    // The codec works in whole frames: the stream may carry a little padding.
    EXPECT_GE(decoded.info.lengthInSamples, audio.getNumSamples() - 2048);
    EXPECT_LE(decoded.info.lengthInSamples, audio.getNumSamples() + 4096);

    // A lossy codec with its own delay: look for the sine, not the samples.
    const auto& output = *decoded.buffer;
    double energy = 0.0;
    // Starts 4096 frames in, past the codec's delay and onset, and ends at 16384, well inside the
    // shortest length accepted above (22050 - 2048 = 20002 frames).
    for (int i = 4096; i < 16384; ++i)
        energy += static_cast<double>(output.getSample(0, i) * output.getSample(0, i));
    const double rms = std::sqrt(energy / (16384 - 4096));
    // makeSine has a peak of 0.5, so its RMS is 0.5 / sqrt(2), about 0.354. The tolerance accepts
    // roughly 0.304 to 0.404, which silence or a doubled level would miss.
    EXPECT_NEAR(rms, 0.5 / std::sqrt(2.0), 0.05);
}

TEST(SampleDecoding, WindowsMediaReaderRefusesOtherContent)
{
    juce::AudioFormatManager formats;
    registerSampleFormats(formats);
    auto* format = formats.findFormatForFileExtension(".wma");
    ASSERT_NE(format, nullptr);

    const Bytes wav = writeWav(makeSine(1, 100, 8000.0, 100.0), 8000.0);
    Bytes garbage(5000, 0x5a);
    // The cast gives both list elements the same type: wav is const and garbage is not, and a
    // braced list of differing pointer types cannot be deduced.
    for (const Bytes* bytes : {&wav, static_cast<const Bytes*>(&garbage)})
    {
        juce::MemoryInputStream stream(bytes->data(), bytes->size(), false);
        // Passing false leaves the stream with the caller when opening fails. It lives on the
        // stack here, so the format must not delete it.
        EXPECT_EQ(format->createReaderFor(&stream, false), nullptr);
        // A refused stream has to be back at its start, so that another format can be tried on the
        // same bytes.
        EXPECT_EQ(stream.getPosition(), 0);
    }
    EXPECT_THROW(decodeAudio(garbage.data(), garbage.size(), 120.0, 0.0f), Exception);
}

#if JUCE_LINUX
namespace
{
// Searches the process's own memory map, which lists the shared libraries loaded so far. It sees a
// library opened at run time as well as one linked at start.
bool ffmpegIsMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libavformat") != std::string::npos)
            return true;
    return false;
}
} // namespace

TEST(SampleDecodingDeathTest, FFmpegLoadsOnlyWhenAWindowsMediaFileIsOpened)
{
    // A fresh process of this suite: nothing else has read such a file there yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process and reports through its exit code. It gives 0 if
    // libavformat was absent after the formats were registered, the garbage was refused, and the
    // library is mapped afterwards. The first reading must be taken before createReaderFor, since
    // that call is what loads the library.
    EXPECT_EXIT(
        {
            juce::AudioFormatManager formats;
            registerSampleFormats(formats);
            const bool loadedWithTheFormats = ffmpegIsMapped();
            const Bytes garbage(5000, 0x5a);
            juce::MemoryInputStream stream(garbage.data(), garbage.size(), false);
            const std::unique_ptr<juce::AudioFormatReader> reader(
                formats.findFormatForFileExtension(".wma")->createReaderFor(&stream, false));
            std::exit(!loadedWithTheFormats && reader == nullptr && ffmpegIsMapped() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
#endif

// The version sits in a different place on each platform: after a dash on Windows, before the
// extension on macOS, after it elsewhere. A name built the wrong way would not be found by the
// system's loader.
TEST(FFmpegLibrary, FileNamesCarryTheMajorVersionOfTheHeaders)
{
    using Velmo::Core::Sample::FFmpegLibrary;
#if JUCE_WINDOWS
    EXPECT_EQ(FFmpegLibrary::fileName("avformat", 59), "avformat-59.dll");
#elif JUCE_MAC
    EXPECT_EQ(FFmpegLibrary::fileName("avformat", 59), "libavformat.59.dylib");
#else
    EXPECT_EQ(FFmpegLibrary::fileName("avformat", 59), "libavformat.so.59");
#endif
    EXPECT_NE(FFmpegLibrary::get(), nullptr);
}

TEST(SampleDecoding, LengthsBeyondTheLimitAreRefusedBeforeAllocating)
{
    const double rate = 8000.0;
    // 30.5 s: over the limit at the file's own rate.
    const Bytes longFile = writeWav(makeSine(1, 244000, rate, 100.0), rate);
    EXPECT_THROW(decodeAudio(longFile.data(), longFile.size(), 120.0, 0.0f), Exception);

    // Exactly 30 s is allowed.
    const Bytes limitFile = writeWav(makeSine(1, 240000, rate, 100.0), rate);
    // The limit is inclusive: 240000 / 8000 is exactly 30 s and must decode, while the 30.5 s file
    // above must throw.
    EXPECT_NO_THROW(decodeAudio(limitFile.data(), limitFile.size(), 120.0, 0.0f));

    // Headers claiming far more than the file holds: one over the limit, one beyond any buffer.
    for (const int bits : {16, 8})
    {
        SCOPED_TRACE(bits);
        Bytes lying = writeWav(makeSine(1, 100, rate, 100.0), rate, bits);
        const auto dataChunk = std::search(lying.begin(), lying.end(), "data", "data" + 4);
        ASSERT_NE(dataChunk, lying.end());
        const std::uint32_t claimed = 0xfffffff0u;
        // In a WAV file a chunk's 32-bit size follows its four-letter tag. Overwriting just that
        // field leaves the real 100 samples in place, so the header and the content disagree.
        std::memcpy(&*(dataChunk + 4), &claimed, sizeof claimed);
        EXPECT_THROW(decodeAudio(lying.data(), lying.size(), 120.0, 0.0f), Exception);
    }
}

TEST(SampleDecoding, MoreThanTwoChannelsKeepTheFirstTwo)
{
    const auto audio = makeSine(4, 1000, 48000.0, 1000.0);
    const Bytes bytes = writeWav(audio, 48000.0, 24);
    const auto decoded = decodeAudio(bytes.data(), bytes.size(), 120.0, 0.0f);
    EXPECT_EQ(decoded.buffer->getNumChannels(), 2);
    // The info keeps the file's channel count, 4, although the buffer holds 2. Code that walks the
    // buffer must take the count from the buffer.
    EXPECT_EQ(decoded.info.numChannels, 4);
    // makeSine shifts the phase by half a radian per channel, so a neighbouring channel here would
    // correlate at about cos(0.5), or 0.88, and fail.
    EXPECT_GT(correlation(*decoded.buffer, audio, 1, 1000), 0.9999);
}

TEST(SampleAdaptation, ResampledLengthsAreTruncated)
{
    struct Case
    {
        double from;
        int length;
        double to;
        int expected;
    };
    // 48000 frames from 48000 Hz to 44100 Hz make 44100 on paper. The expected 44099 is what
    // truncation leaves when the floating-point result falls just short, so rounding to nearest
    // would fail this case. Equal rates keep the length.
    const Case cases[] = {
        {44100.0, 44100, 48000.0, 48000},
        {48000.0, 48000, 44100.0, 44099},
        {48000.0, 48000, 48000.0, 48000},
    };
    for (const auto& c : cases)
    {
        const auto source = makeSine(2, c.length, c.from, 440.0);
        // The fields are, in order, sample rate, length in frames, channel count, tempo and gain;
        // the tests below write them as bare braces.
        const AudioDataInfo info{c.from, c.length, 2, 120.0, 0.0f};
        const auto adapted = adaptAudio(source, info, RenderContext(2, c.to));
        ASSERT_TRUE(adapted.has_value());
        EXPECT_EQ(adapted->info.lengthInSamples, c.expected);
        EXPECT_EQ(adapted->buffer->getNumSamples(), c.expected);
        EXPECT_EQ(adapted->info.sampleRate, c.to);
    }
}

TEST(SampleAdaptation, ResamplingKeepsTheTone)
{
    const auto source = makeSine(1, 44100, 44100.0, 1000.0);
    const auto adapted = adaptAudio(source, {44100.0, 44100, 1, 120.0, 0.0f}, RenderContext(1, 48000.0));
    ASSERT_TRUE(adapted.has_value());
    // The interpolator's history delays the output by a couple of samples.
    const auto expected = makeSine(1, 48000, 48000.0, 1000.0);
    double best = 0.0;
    // At 48000 Hz one sample of a 1000 Hz tone is 7.5 degrees, so being a single sample off
    // already lowers the correlation to about 0.991, under the 0.999 asked for. Trying delays 0 to
    // 4 finds the alignment, and 40000 + 4 frames stay inside the 48000 available.
    for (int delay = 0; delay < 5; ++delay)
    {
        juce::AudioBuffer<float> shifted(1, 40000);
        shifted.copyFrom(0, 0, *adapted->buffer, 0, delay, 40000);
        best = std::max(best, correlation(shifted, expected, 0, 40000));
    }
    EXPECT_GT(best, 0.999);
}

TEST(SampleAdaptation, SameRateCopiesAndMonoSpreadsToBothChannels)
{
    const auto source = makeSine(1, 1000, 48000.0, 440.0);
    // The first rate equals the source's and takes the plain copy; the second needs resampling.
    // Both must fill the two output channels with identical samples.
    for (const double rate : {48000.0, 44100.0})
    {
        const auto adapted = adaptAudio(source, {48000.0, 1000, 1, 120.0, 0.0f}, RenderContext(2, rate));
        ASSERT_TRUE(adapted.has_value());
        ASSERT_EQ(adapted->buffer->getNumChannels(), 2);
        for (int i = 0; i < adapted->buffer->getNumSamples(); ++i)
            ASSERT_EQ(adapted->buffer->getSample(0, i), adapted->buffer->getSample(1, i));
        // Exact equality with the source can be asked for only without resampling, since
        // interpolation changes the values.
        if (rate == 48000.0)
        {
            for (int i = 0; i < 1000; ++i)
                ASSERT_EQ(adapted->buffer->getSample(0, i), source.getSample(0, i));
        }
    }

    // Audio shorter than its info says: the copy, then silence to the stated length on each side.
    const auto shorter = makeSine(1, 600, 48000.0, 440.0);
    const auto padded = adaptAudio(shorter, {48000.0, 1000, 1, 120.0, 0.0f}, RenderContext(2, 48000.0));
    ASSERT_TRUE(padded.has_value());
    ASSERT_EQ(padded->buffer->getNumSamples(), 1000);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ(padded->buffer->getSample(channel, i), i < 600 ? shorter.getSample(0, i) : 0.0f) << i;
}

TEST(SampleAdaptation, EmptyResultIsNoData)
{
    const juce::AudioBuffer<float> empty(1, 0);
    EXPECT_FALSE(adaptAudio(empty, {44100.0, 0, 1, 120.0, 0.0f}, RenderContext(2, 48000.0)).has_value());
    // One frame at 96000 Hz becomes 44100 / 96000, about 0.46 frames, which truncates to 0. The
    // outcome is the same as for empty input: no value, not a buffer of length zero.
    const juce::AudioBuffer<float> single(1, 1);
    EXPECT_FALSE(adaptAudio(single, {96000.0, 1, 1, 120.0, 0.0f}, RenderContext(2, 44100.0)).has_value());
}

// GoogleTest builds a new fixture for each test, so the reader and its open count start afresh and
// the counts asserted below do not depend on test order.
class SampleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_reader = std::make_shared<MemoryEntryReader>();
        m_reader->add("sine.wav", writeWav(makeSine(1, 44100, 44100.0, 440.0), 44100.0, 24));
    }

    std::shared_ptr<MemoryEntryReader> m_reader;
};

TEST_F(SampleTest, MetadataComesFromTheEntry)
{
    auto entry = makeEntry(3, "sine.wav");
    entry.Bpm = 90.0;
    entry.Key = KeyProperties("A", "minor");
    entry.Gain = -6.0f;
    entry.Percussive = true;
    SampleObject sample(entry, m_reader);
    EXPECT_EQ(sample.getInfo().bpm, 90.0);
    ASSERT_TRUE(sample.getInfo().key.has_value());
    EXPECT_EQ(sample.getInfo().key->Root.Name, A);
    EXPECT_FALSE(sample.getInfo().key->isMajor());
    EXPECT_EQ(sample.getInfo().gain, -6.0f);
    EXPECT_EQ(sample.getInfo().percussive, true);

    SampleObject bare(makeEntry(3, "sine.wav"), m_reader);
    // Tests that the fields are unset, so a sample can tell a missing value from one that was
    // given.
    EXPECT_FALSE(bare.getInfo().bpm || bare.getInfo().key || bare.getInfo().gain || bare.getInfo().percussive);
}

TEST_F(SampleTest, PreProcessingIsMadeOnceAndReusedForTheSameSetting)
{
    SampleObject sample(makeEntry(1, "sine.wav"), m_reader);
    // Nothing is decoded until a voice asks.
    EXPECT_FALSE(sample.hasOriginalData());
    EXPECT_FALSE(sample.holdsAudio());
    ASSERT_TRUE(sample.preProcess(RenderContext(2, 48000.0)));
    const PreProcessor* first = sample.waitForPreProcessedData();
    ASSERT_NE(first, nullptr);
    // A finished pre-processor may hold no audio, so its data is checked apart from the pointer to
    // it.
    ASSERT_NE(first->getData(), nullptr);
    EXPECT_EQ(first->getData()->getNumSamples(), 48000);
    EXPECT_EQ(first->getData()->getNumChannels(), 2);
    // The entry names no tempo, so the audio's info falls back to 120 while the sample's own info
    // stays unset.
    EXPECT_EQ(first->getInfo()->bpm, 120.0);
    // The decoded audio goes once adapted.
    EXPECT_FALSE(sample.hasOriginalData());
    EXPECT_TRUE(sample.holdsAudio());

    // Finished once preProcess returns, so the audio thread's accessor gives the same result.
    EXPECT_EQ(sample.getPreProcessedDataIfReady(), first);

    // Doubles near 48000 are about 7e-12 apart, so adding 1e-17 changes nothing and this is the
    // same setting again. The same object must come back, with no second open of the entry.
    ASSERT_TRUE(sample.preProcess(RenderContext(2, 48000.0 + 1e-17)));
    EXPECT_EQ(sample.waitForPreProcessedData(), first);
    EXPECT_EQ(m_reader->getNumOpens(), 1);

    // A different setting replaces the result. The decoded audio was dropped after the first
    // adaptation, so the entry has to be opened a second time.
    ASSERT_TRUE(sample.preProcess(RenderContext(1, 44100.0)));
    EXPECT_EQ(sample.waitForPreProcessedData()->getData()->getNumSamples(), 44100);
    EXPECT_EQ(sample.waitForPreProcessedData()->getData()->getNumChannels(), 1);
    EXPECT_EQ(m_reader->getNumOpens(), 2);
}

TEST_F(SampleTest, EveryIdLoadsOnDemand)
{
    for (const int id : {1, 14, 15})
    {
        SCOPED_TRACE(id);
        SampleObject sample(makeEntry(id, "sine.wav"), m_reader);
        EXPECT_FALSE(sample.hasOriginalData());
        // The original data may be asked for only after loadOriginalData. The death check runs in
        // a child process, so this sample is untouched and can go on to load.
        EXPECT_DEATH(sample.getOriginalData(), "m_originalData != nullptr");
        sample.loadOriginalData();
        // The result must be waited for before hasData is asked, as loading need not have finished
        // when loadOriginalData returns.
        sample.getOriginalData()->wait();
        EXPECT_TRUE(sample.getOriginalData()->hasData());
        // Loading twice without dropping the first result breaks the opposite precondition and
        // also ends the process.
        EXPECT_DEATH(sample.loadOriginalData(), "m_originalData == nullptr");
    }
}

TEST_F(SampleTest, EveryLoaderFailureLeavesTheSampleSilentAndTheProcessRunning)
{
    for (int kind = 0; kind < 3; ++kind)
    {
        SCOPED_TRACE(kind);
        SampleObject sample(makeEntry(0, "sine.wav"), std::make_shared<ThrowingReader>(kind));
        sample.loadOriginalData();
        sample.getOriginalData()->wait();
        EXPECT_FALSE(sample.getOriginalData()->hasData());
        // Here the failed load is already present and preProcess has to cope with it; the fresh
        // sample below meets the same failure inside preProcess itself. Both report false instead
        // of letting the exception out.
        EXPECT_FALSE(sample.preProcess(RenderContext(2, 48000.0)));
        EXPECT_EQ(sample.waitForPreProcessedData(), nullptr);
        SampleObject fresh(makeEntry(0, "sine.wav"), std::make_shared<ThrowingReader>(kind));
        EXPECT_FALSE(fresh.preProcess(RenderContext(2, 48000.0)));
        EXPECT_FALSE(fresh.holdsAudio());
    }

    // Bad content: a missing entry, bytes no format reads, audio over the limit.
    m_reader->add("noise.bin", Bytes(1000, 7));
    // 31 s at 8000 Hz, one second over the limit, so the content is valid audio refused for its
    // length alone.
    m_reader->add("long.wav", writeWav(makeSine(1, 8000 * 31, 8000.0, 100.0), 8000.0));
    for (const char* name : {"absent.wav", "noise.bin", "long.wav"})
    {
        SCOPED_TRACE(name);
        SampleObject sample(makeEntry(0, name), m_reader);
        sample.loadOriginalData();
        sample.getOriginalData()->wait();
        EXPECT_FALSE(sample.getOriginalData()->hasData());
        juce::AudioBuffer<float> buffer;
        AudioDataInfo info;
        // The fourth argument asks for audio adapted to the context, the fifth for the entry's
        // gain. Failure must be reported with and without adaptation.
        EXPECT_FALSE(sample.readAudio(buffer, info, RenderContext(2, 48000.0), false, false));
        EXPECT_FALSE(sample.readAudio(buffer, info, RenderContext(2, 48000.0), true, false));
    }
}

// The adapted audio of a sample already in the format is shared with the decoding instead of
// copied: the same samples as adapting it, at every rate and in every channel layout.
TEST_F(SampleTest, AudioInTheOutputsFormatIsSharedAndMatchesTheAdaptedCopy)
{
    for (const double fileRate : {44100.0, 48000.0, 96000.0})
        for (const int fileChannels : {1, 2})
        {
            juce::AudioBuffer<float> audio(fileChannels, 2000);
            // The second channel runs at twice the first one's frequency, so swapped or merged
            // channels cannot pass unnoticed.
            for (int channel = 0; channel < fileChannels; ++channel)
                for (int i = 0; i < 2000; ++i)
                    audio.setSample(channel, i, std::sin(0.01f * static_cast<float>(i * (channel + 1))) * 0.5f);
            const Bytes bytes = writeWav(audio, fileRate, 24);
            const auto decoded = decodeAudio(bytes.data(), bytes.size(), 120.0, 0.0f);
            ASSERT_NE(decoded.buffer, nullptr);
            for (const double rate : {44100.0, 48000.0, 96000.0})
                for (const int channels : {1, 2})
                {
                    SCOPED_TRACE(testing::Message()
                                 << fileRate << " Hz " << fileChannels << " -> " << rate << " Hz " << channels);
                    auto reader = std::make_shared<MemoryEntryReader>();
                    reader->add("a.wav", bytes);
                    SampleObject sample(makeEntry(1, "a.wav"), reader);
                    const RenderContext context(channels, rate);
                    ASSERT_TRUE(sample.preProcess(context));
                    const auto* made = sample.waitForPreProcessedData();
                    // The reference goes through adaptAudio directly, from a separate decoding of
                    // the same bytes, so it shares no buffer with the sample under test.
                    const auto plain = adaptAudio(*decoded.buffer, decoded.info, context);
                    ASSERT_TRUE(plain.has_value());
                    ASSERT_NE(made->getData(), nullptr);
                    const auto& shared = *made->getData();
                    ASSERT_EQ(shared.getNumChannels(), plain->buffer->getNumChannels());
                    ASSERT_EQ(shared.getNumSamples(), plain->buffer->getNumSamples());
                    // Compares the bytes, which is stricter than comparing floats: even 0.0
                    // against -0.0 would fail. Sharing the decoded audio must not alter a single
                    // bit.
                    for (int channel = 0; channel < shared.getNumChannels(); ++channel)
                        ASSERT_EQ(std::memcmp(shared.getReadPointer(channel), plain->buffer->getReadPointer(channel),
                                              sizeof(float) * static_cast<std::size_t>(shared.getNumSamples())),
                                  0);
                    const auto info = *made->getInfo();
                    EXPECT_EQ(info.sampleRate, plain->info.sampleRate);
                    EXPECT_EQ(info.lengthInSamples, plain->info.lengthInSamples);
                    EXPECT_EQ(info.numChannels, plain->info.numChannels);
                }
        }
}

// A sample's voices hold its audio; once the last lets go it goes to the cache, which gives it to
// the next voice without decoding, or is freed where there is no cache.
TEST_F(SampleTest, AudioLastsAsLongAsAVoiceHoldsItAndThenWaitsInTheCache)
{
    const RenderContext context(2, 48000.0);
    SampleObject alone(makeEntry(1, "sine.wav"), m_reader);
    // Two retains stand for two voices. The first release leaves the audio held, and the second
    // drops it, as this sample was given no cache.
    alone.retainAudio();
    alone.retainAudio();
    ASSERT_TRUE(alone.preProcess(context));
    alone.releaseAudio();
    EXPECT_TRUE(alone.holdsAudio());
    alone.releaseAudio();
    EXPECT_FALSE(alone.holdsAudio());
    EXPECT_EQ(alone.getPreProcessedDataIfReady(), nullptr);

    const auto cache = std::make_shared<Sample::SampleAudioCache>();
    auto reader = std::make_shared<MemoryEntryReader>();
    reader->add("sine.wav", writeWav(makeSine(1, 44100, 44100.0, 440.0), 44100.0, 24));
    {
        SampleObject sample(makeEntry(1, "sine.wav"), reader, cache);
        sample.retainAudio();
        ASSERT_TRUE(sample.preProcess(context));
        // Holding this share keeps the buffer alive through the release, so the pointer comparison
        // further down cannot be met by a new buffer that happens to get the same address.
        const auto before = sample.getPreProcessedDataIfReady()->shareData();
        sample.releaseAudio();
        EXPECT_FALSE(sample.holdsAudio());
        EXPECT_EQ(cache->getNumEntries(), 1u);
        EXPECT_EQ(cache->getBytes(), Sample::SampleAudioCache::bytesOf(*before));

        // Read from the cache as it stands, decoded afresh otherwise: the same samples.
        juce::AudioBuffer<float> cached, fresh;
        AudioDataInfo cachedInfo, freshInfo;
        ASSERT_TRUE(sample.readAudio(cached, cachedInfo, context, true, true));
        // Still one open: the read was served from the cache. It also leaves the entry there,
        // which the later preProcess relies on.
        EXPECT_EQ(reader->getNumOpens(), 1);
        // This temporary sample has no cache and so must decode, which raises the shared reader's
        // open count. That is why the count is taken again below.
        ASSERT_TRUE(SampleObject(makeEntry(1, "sine.wav"), reader).readAudio(fresh, freshInfo, context, true, true));
        ASSERT_EQ(cached.getNumSamples(), fresh.getNumSamples());
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ(std::memcmp(cached.getReadPointer(channel), fresh.getReadPointer(channel),
                                  sizeof(float) * static_cast<std::size_t>(fresh.getNumSamples())),
                      0);
        EXPECT_EQ(cachedInfo.lengthInSamples, freshInfo.lengthInSamples);

        const int opens = reader->getNumOpens();
        sample.retainAudio();
        ASSERT_TRUE(sample.preProcess(context));
        EXPECT_EQ(reader->getNumOpens(), opens);
        // The very same buffer returns, not an equal copy, and the cache then holds nothing:
        // taking audio out moves it back to the sample.
        EXPECT_EQ(sample.getPreProcessedDataIfReady()->shareData(), before);
        EXPECT_EQ(cache->getNumEntries(), 0u);
        // Another format is decoded anew.
        ASSERT_TRUE(sample.preProcess(RenderContext(2, 44100.0)));
        EXPECT_EQ(reader->getNumOpens(), opens + 1);
        sample.releaseAudio();
        EXPECT_EQ(cache->getNumEntries(), 1u);
    }
    // A sample that goes takes its entry along.
    EXPECT_EQ(cache->getNumEntries(), 0u);
    EXPECT_EQ(cache->getBytes(), 0u);
}

// A mono file played in stereo holds its samples once, wherever they are kept: the sample's
// adapted audio, the cache's account, the keys' audio together; it reads as two equal channels,
// and a caller's read is a copy of its own.
TEST_F(SampleTest, MonoAudioHoldsOneChannelWhereverItIsKept)
{
    constexpr double rate = 48000.0;
    constexpr int length = 4800;
    for (const double fileRate : {48000.0, 44100.0})
        for (const int fileChannels : {1, 2})
            for (const int channels : {1, 2})
            {
                SCOPED_TRACE(testing::Message() << fileRate << " Hz " << fileChannels << " -> " << channels);
                // Makes the file as long as the target in time: 4800 frames at 48000 Hz, 4410 at
                // 44100 Hz.
                const int fileLength = static_cast<int>(length * fileRate / rate);
                auto reader = std::make_shared<MemoryEntryReader>();
                reader->add("a.wav", writeWav(makeSine(fileChannels, fileLength, fileRate, 440.0), fileRate, 24));
                const auto cache = std::make_shared<SampleAudioCache>();
                SampleObject sample(makeEntry(1, "a.wav"), reader, cache);
                const RenderContext context(channels, rate);
                sample.retainAudio();
                ASSERT_TRUE(sample.preProcess(context));
                const auto audio = sample.getPreProcessedDataIfReady()->shareData();
                ASSERT_NE(audio, nullptr);
                EXPECT_EQ(audio->getNumChannels(), channels);
                EXPECT_EQ(sample.getPreProcessedDataIfReady()->getInfo()->numChannels, channels);
                // Taken from the audio and not assumed to be 4800, since resampled lengths are
                // truncated.
                const int samples = audio->getNumSamples();
                // The smaller channel count is what has to be stored. For 4800 frames, mono played
                // in stereo holds 4800 * 4 = 19200 bytes, and stereo in stereo 38400.
                const std::size_t held =
                    static_cast<std::size_t>(std::min(fileChannels, channels) * samples) * sizeof(float);
                EXPECT_EQ(SampleAudioCache::bytesOf(*audio), held);
                // The same audio given twice is counted once, which is how keys sharing a sample
                // are accounted for.
                EXPECT_EQ(Sample::heldAudioBytes({audio.get(), audio.get()}), held);
                // The condition in the loop header makes this run just for a mono file in stereo;
                // in the other layouts it ends at once.
                for (int i = 0; fileChannels == 1 && channels == 2 && i < samples; ++i)
                    ASSERT_EQ(audio->getSample(1, i), audio->getSample(0, i)) << i;

                juce::AudioBuffer<float> read;
                AudioDataInfo info;
                ASSERT_TRUE(sample.readAudio(read, info, context, true, false));
                ASSERT_EQ(read.getNumChannels(), channels);
                EXPECT_EQ(Sample::heldAudioBytes({&read}),
                          static_cast<std::size_t>(channels * samples) * sizeof(float));
                // Wiping the caller's buffer must leave the sample's audio sounding. If the read
                // merely referred to the held samples, the magnitude below would be zero.
                read.clear();
                EXPECT_NE(audio->getMagnitude(0, 0, samples), 0.0f);

                sample.releaseAudio();
                EXPECT_EQ(cache->getBytes(), held);
            }
}

TEST_F(SampleTest, ReadAudioAppliesTheGainOnRequest)
{
    auto entry = makeEntry(2, "sine.wav");
    entry.Gain = -6.0f;
    SampleObject sample(entry, m_reader);

    juce::AudioBuffer<float> plain, gained, adapted;
    AudioDataInfo info;
    ASSERT_TRUE(sample.readAudio(plain, info, RenderContext(2, 48000.0), false, false));
    // Without adaptation the context has no effect: the file's own 44100 Hz and single channel
    // come back although stereo at 48000 Hz was passed.
    EXPECT_EQ(info.sampleRate, 44100.0);
    EXPECT_EQ(plain.getNumChannels(), 1);
    ASSERT_TRUE(sample.readAudio(gained, info, RenderContext(2, 48000.0), false, true));
    // Decibels to a linear factor: -6 dB is 10^(-6 / 20) = 10^-0.3, about 0.501.
    const float factor = std::pow(10.0f, -0.3f);
    for (int i = 0; i < 1000; ++i)
        ASSERT_FLOAT_EQ(gained.getSample(0, i), plain.getSample(0, i) * factor);

    ASSERT_TRUE(sample.readAudio(adapted, info, RenderContext(2, 48000.0), true, false));
    EXPECT_EQ(info.sampleRate, 48000.0);
    EXPECT_EQ(info.lengthInSamples, 48000);
    EXPECT_EQ(adapted.getNumChannels(), 2);
}

TEST(SampleDuration, FilesAreMeasuredAgainstTheLimit)
{
    const double rate = 44100.0;
    struct Case
    {
        int samples;
        bool accepted;
    };
    // At 44100 Hz, 1323000 samples are exactly 30 s and accepted. 45 more add about a millisecond
    // and are refused.
    const Case cases[] = {{1323000, true}, {1323045, false}, {44100, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.samples);
        const juce::TemporaryFile file(".wav");
        const Bytes bytes = writeWav(juce::AudioBuffer<float>(1, c.samples), rate);
        ASSERT_TRUE(file.getFile().replaceWithData(bytes.data(), bytes.size()));
        EXPECT_EQ(isAudioFileWithinDuration(file.getFile(), 30.0f), c.accepted);
    }

    const juce::TemporaryFile unreadable(".wav");
    ASSERT_TRUE(unreadable.getFile().replaceWithText("not audio"));
    // A file no format can read counts as not within the limit and does not throw, so a caller
    // needs no separate check for it.
    EXPECT_FALSE(isAudioFileWithinDuration(unreadable.getFile(), 30.0f));

    const juce::TemporaryFile windowsMedia(".wma");
    const Bytes wma = writeWindowsMedia(makeSine(1, 44100, rate, 440.0), 44100);
    ASSERT_TRUE(windowsMedia.getFile().replaceWithData(wma.data(), wma.size()));
    // The same one-second file passes at 30 s and fails at 0.5 s. Together the two results show
    // its length is really measured, not that the format is accepted or refused outright.
    EXPECT_TRUE(isAudioFileWithinDuration(windowsMedia.getFile(), 30.0f));
    EXPECT_FALSE(isAudioFileWithinDuration(windowsMedia.getFile(), 0.5f));
}
