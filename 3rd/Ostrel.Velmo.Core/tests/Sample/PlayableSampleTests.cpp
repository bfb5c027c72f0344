// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/PlayableSample.h"
#include "Core/Sample/Sample.h"
#include "Core/Sample/SampleRenderer.h"
#include "TestAudio.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Velmo::Core;
using Velmo::Core::Sample::PlayableSample;
using Velmo::Core::Sample::RenderContext;
using Velmo::Testing::MemoryEntryReader;
using SampleObject = Velmo::Core::Sample::Sample;

namespace
{
constexpr double k_voiceRate = 48000.0;
constexpr int k_voiceBlock = 256;

// Constant levels make the expected output a plain product of level, gain and pan factor.
juce::AudioBuffer<float> stereoConstant(float left, float right, int numSamples = 48000)
{
    juce::AudioBuffer<float> buffer(2, numSamples);
    juce::FloatVectorOperations::fill(buffer.getWritePointer(0), left, numSamples);
    juce::FloatVectorOperations::fill(buffer.getWritePointer(1), right, numSamples);
    return buffer;
}

// A voice over a sample served from memory; no audio at all when the buffer has no channels.
struct VoiceRig
{
    explicit VoiceRig(const juce::AudioBuffer<float>& audio, int numChannels = 2, std::int32_t id = 1)
        : channels(numChannels)
    {
        auto reader = std::make_shared<MemoryEntryReader>();
        // Without channels nothing is added to the reader, yet the entry below still names
        // audio.wav, so the sample refers to audio that can't be found. At 24 bits the rounding,
        // about 1e-7, stays far below the tolerances used here.
        if (audio.getNumChannels() > 0)
            reader->add("audio.wav", Velmo::Testing::writeWav(audio, k_voiceRate, 24));
        Sampler::SampleEntry entry;
        entry.Id = id;
        entry.Audio = "audio.wav";
        sample = std::make_shared<SampleObject>(entry, reader);
        voice = std::make_unique<PlayableSample>(sample);
    }

    RenderContext context() const { return RenderContext(channels, k_voiceRate, 0.0, 4, 4, 120.0, Key(C, MajorScale)); }

    // Renders in blocks as a host would, with a shorter last block if needed. Frames after the
    // voice has stopped keep the silence from clear().
    juce::AudioBuffer<float> play(int numSamples)
    {
        juce::AudioBuffer<float> out(channels, numSamples);
        out.clear();
        for (int start = 0; start < numSamples; start += k_voiceBlock)
        {
            if (voice->getSoundState().IsPlaying)
                voice->render(out, start, std::min(k_voiceBlock, numSamples - start), context(), {});
            // Called for each block, also when the voice was not playing and nothing was rendered.
            voice->markBlockEnd();
        }
        return out;
    }

    int channels;
    std::shared_ptr<SampleObject> sample;
    std::unique_ptr<PlayableSample> voice;
};
} // namespace

// The pan position maps to an angle from 0 to a quarter turn, with cosine for the left and sine
// for the right. In the centre both are 0.7071, so the squares add up to 0.5 + 0.5 = 1.
TEST(PlayableSample, PanLawKeepsThePowerConstant)
{
    struct Case
    {
        float pan;
        float left;
        float right;
    };
    const Case cases[] = {
        {-1.0f, 1.0f, 0.0f},
        {0.0f, 0.70710677f, 0.70710677f},
        {1.0f, std::cos(1.5707964f), 1.0f},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.pan);
        VoiceRig rig(stereoConstant(0.4f, 0.4f));
        ASSERT_TRUE(rig.voice->prepare(RenderContext(2, k_voiceRate)));
        rig.voice->getTemporaryProperties().Pan = test.pan;
        rig.voice->startNote(rig.context(), {}, 1, 1.0f);
        const auto out = rig.play(4096);
        // Frame 4000 is about 83 ms into the note. In the centre the expected level is 0.4 *
        // 0.7071 = 0.2828.
        EXPECT_NEAR(out.getSample(0, 4000), 0.4f * test.left, 1e-5f);
        EXPECT_NEAR(out.getSample(1, 4000), 0.4f * test.right, 1e-5f);
    }
}

// The envelope shapes every sample of the note as the framework's ADSR does, sample by sample:
// also while it holds the sustain level and the mix runs at one gain, and through a release that
// begins before the attack is over. The release reaches the audio a look-ahead after the note-off,
// inside a block.
TEST(PlayableSample, EnvelopeShapesTheNoteAsTheADSRDoesSampleBySample)
{
    struct Case
    {
        const char* name;
        float attack;
        float release;
        // In frames, rounded down to the start of its block when used: 24000 becomes 23808, 480
        // becomes 256 and 12000 becomes 11776.
        int noteOffAt;
    };
    // In the second case the attack lasts 0.02 * 48000 = 960 frames while the note-off comes at
    // 256.
    const Case cases[] = {
        {"released after the attack", 0.01f, 0.05f, 24000},
        {"released during the attack", 0.02f, 0.05f, 480},
        {"no attack", 0.0f, 0.2f, 12000},
    };
    // A sample that moves, so that every frame tells.
    juce::AudioBuffer<float> audio(2, 48000);
    // The right channel moves at twice the rate of the left, so swapped channels would show up
    // too.
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            audio.setSample(channel, i, 0.5f * std::sin(0.01f * static_cast<float>(i * (channel + 1))));
    // 35840 frames: the latest note-off at 23808 plus its release of 2400 frames ends at 26208,
    // before the look-ahead is added. The audio has 48000 frames, so the source outlasts the test
    // without looping.
    constexpr int k_length = 140 * k_voiceBlock;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VoiceRig rig(audio);
        auto& properties = rig.voice->getTemporaryProperties();
        properties.Attack = c.attack;
        properties.Release = c.release;
        properties.Pan = 0.3f;
        properties.Loop = false;
        ASSERT_TRUE(rig.voice->prepare(RenderContext(2, k_voiceRate)));
        rig.voice->startNote(rig.context(), {}, 1, 0.8f);
        juce::AudioBuffer<float> out(2, k_length);
        out.clear();
        for (int start = 0; start < k_length; start += k_voiceBlock)
        {
            // The note-off is given before the block is rendered, as the expected release position
            // below assumes.
            if (start == c.noteOffAt - c.noteOffAt % k_voiceBlock)
                rig.voice->stopNote(true, false);
            if (rig.voice->getSoundState().IsPlaying)
                rig.voice->render(out, start, k_voiceBlock, rig.context(), {});
            rig.voice->markBlockEnd();
        }

        // The same note from a renderer of its own, times the envelope and the pan law.
        Velmo::Core::Sample::SampleRenderer renderer(*rig.sample, properties);
        renderer.prepare(RenderContext(2, k_voiceRate));
        juce::ADSR envelope;
        envelope.setSampleRate(k_voiceRate);
        // With the sustain at 1.0 the decay has no level to fall through, so only attack and
        // release shape the note.
        envelope.setParameters({c.attack, 0.1f, 1.0f, c.release});
        envelope.noteOn();
        const float theta = (properties.Pan + 1.0f) * 0.5f * 1.5707964f;
        const float gains[] = {std::cos(theta), std::sin(theta)};
        juce::AudioBuffer<float> chunk(2, k_voiceBlock);
        const int releaseAt = c.noteOffAt - c.noteOffAt % k_voiceBlock + renderer.getLookAheadFrames();
        // A release on a block boundary would not show that the voice can begin it inside a block.
        ASSERT_NE(releaseAt % k_voiceBlock, 0);
        for (int start = 0; start < k_length; start += k_voiceBlock)
        {
            // The voice applies its settings at every block, and again after the note-off.
            envelope.setParameters({c.attack, 0.1f, 1.0f, c.release});
            ASSERT_EQ(renderer.render(chunk, k_voiceBlock, rig.context(), {}), k_voiceBlock);
            renderer.markBlockEnd();
            for (int i = 0; i < k_voiceBlock; ++i)
            {
                // Done before this frame's envelope value is taken, so this frame is the first of
                // the release. The order of the two calls matters: setParameters recomputes the
                // rates, replacing the release rate that noteOff derived from the level reached.
                if (start + i == releaseAt)
                {
                    envelope.noteOff();
                    envelope.setParameters({c.attack, 0.1f, 1.0f, c.release});
                }
                // The comparison is exact, so the products are grouped as envelope * velocity,
                // then sample * pan gain; another grouping could round differently. Once the
                // envelope has ended this is zero, which matches the untouched silence in out.
                const float gain = envelope.getNextSample() * 0.8f;
                for (int channel = 0; channel < 2; ++channel)
                    ASSERT_EQ(out.getSample(channel, start + i), gain * (chunk.getSample(channel, i) * gains[channel]))
                        << "channel " << channel << " at " << start + i;
            }
        }
    }
}

// The two source channels differ, so the result tells which is used: 0.4 * 0.5 = 0.2 is the left
// one alone. An average of both would give 0.15, and the centre pan factor 0.141.
TEST(PlayableSample, MonoOutputPlaysTheSingleChannelWithoutPanLaw)
{
    VoiceRig rig(stereoConstant(0.4f, 0.2f), 1);
    ASSERT_TRUE(rig.voice->prepare(RenderContext(1, k_voiceRate)));
    rig.voice->startNote(rig.context(), {}, 1, 0.5f);
    const auto out = rig.play(4096);
    EXPECT_NEAR(out.getSample(0, 4000), 0.4f * 0.5f, 1e-5f);
}

TEST(PlayableSample, ChokeReleasesOverFiftyMillisecondsWhateverTheRelease)
{
    VoiceRig rig(stereoConstant(0.4f, 0.4f));
    ASSERT_TRUE(rig.voice->prepare(RenderContext(2, k_voiceRate)));
    // Three seconds are 144000 frames, so a choke that followed this setting would still be
    // sounding at the end of the test.
    rig.voice->getTemporaryProperties().Release = 3.0f;
    rig.voice->startNote(rig.context(), {}, 1, 1.0f);
    rig.play(4096);
    rig.voice->stopNote(false, true);
    // stopNote only begins the release; the voice has to be rendered further to end.
    EXPECT_TRUE(rig.voice->getSoundState().IsPlaying);
    const auto out = rig.play(4096);
    // 50 ms are 2400 frames, so frame 1200 is halfway down: 0.2828 * 0.5 = 0.141. The level falls
    // by about 0.00012 a frame, so the tolerance allows a shift of some 85 frames. Frame 2500 lies
    // past the end.
    EXPECT_NEAR(out.getSample(0, 1200), 0.4f * 0.70710677f * 0.5f, 0.01f);
    EXPECT_EQ(out.getSample(0, 2500), 0.0f);
    EXPECT_FALSE(rig.voice->getSoundState().IsPlaying);
}

TEST(PlayableSample, SilentVolumeGivesNothing)
{
    VoiceRig rig(stereoConstant(0.4f, 0.4f));
    ASSERT_TRUE(rig.voice->prepare(RenderContext(2, k_voiceRate)));
    // Converted plainly, -120 dB would be a factor of 0.000001 and leave a faint signal, but the
    // output has to be exactly zero.
    rig.voice->getTemporaryProperties().Gain = Velmo::Core::Sample::VoiceSettings::gainFromDecibels(-120.0f);
    rig.voice->startNote(rig.context(), {}, 1, 1.0f);
    const auto out = rig.play(4096);
    EXPECT_EQ(out.getMagnitude(0, 4096), 0.0f);
}

TEST(PlayableSample, WithoutAudioItStaysSilentAndCanBeStruckAgain)
{
    // Id 20 is loaded on demand, so prepare finds the audio missing and returns false. For id 1 it
    // returns true although there is nothing to play.
    for (const std::int32_t id : {1, 20})
    {
        SCOPED_TRACE(id);
        VoiceRig rig(juce::AudioBuffer<float>{}, 2, id);
        // Loaded on demand, the missing audio is known at once; loaded with its bank, later.
        EXPECT_EQ(rig.voice->prepare(RenderContext(2, k_voiceRate)), id == 1);
        // Repeated to show that a note that gave nothing leaves the voice ready for the next
        // start. render reports false and leaves the buffer as it was.
        for (int note = 0; note < 3; ++note)
        {
            rig.voice->startNote(rig.context(), {}, 1, 1.0f);
            juce::AudioBuffer<float> out(2, k_voiceBlock);
            out.clear();
            EXPECT_FALSE(rig.voice->render(out, 0, k_voiceBlock, rig.context(), {}));
            EXPECT_EQ(out.getMagnitude(0, k_voiceBlock), 0.0f);
        }
    }
}

TEST(PlayableSample, RenderNeverStartsLoading)
{
    // Ids above the playable slots load only when a voice prepares them.
    VoiceRig rig(stereoConstant(0.4f, 0.4f), 2, 20);
    ASSERT_FALSE(rig.sample->hasOriginalData());
    juce::AudioBuffer<float> out(2, k_voiceBlock);
    out.clear();
    // Started without prepare on purpose: render must return false and leave the sample unloaded.
    rig.voice->startNote(rig.context(), {}, 1, 1.0f);
    EXPECT_FALSE(rig.voice->render(out, 0, k_voiceBlock, rig.context(), {}));
    EXPECT_FALSE(rig.sample->hasOriginalData());

    // The same voice recovers once prepared. The left channel should reach 0.4 * 0.7071 = 0.2828,
    // well above the 0.2 asked for.
    ASSERT_TRUE(rig.voice->prepare(RenderContext(2, k_voiceRate)));
    rig.voice->startNote(rig.context(), {}, 1, 1.0f);
    EXPECT_GT(rig.play(4096).getMagnitude(0, 0, 4096), 0.2f);
}
