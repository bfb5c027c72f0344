// SPDX-License-Identifier: GPL-3.0-or-later
#include "AllocationCounter.h"
#include "Core/Sample/Sample.h"
#include "Core/Sequencer/NoteMessages.h"
#include "SamplerRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

using namespace Velmo::Testing;
namespace Sequencer = Velmo::Core::Sequencer;

namespace
{
// Drives the sampler with timed MIDI and checks what it renders, how it changes voices, and what
// it does on the audio thread. Most tests build a rig on small synthetic banks, assign samples to
// keys, set a voice's temporary properties, play a script and compare levels or whole buffers.
// Constant samples make gains readable at a single position, while decaying tones make timing
// errors audible in each frame. Assignments are prepared in the background, so tests that bypass
// the rig's own assign call wait for pending preparations before they look at a key.
std::vector<SampleSpec> constantSamples(int count, float level = 0.2f, int numSamples = 48000)
{
    std::vector<SampleSpec> samples;
    for (int id = 1; id <= count; ++id)
        samples.push_back({id, constant(level, numSamples), std::nullopt});
    return samples;
}

// Reads the left channel only, which is enough for a level when both sides play alike.
float levelAt(const juce::AudioBuffer<float>& buffer, int position)
{
    return buffer.getSample(0, position);
}

// An empty key has no voice and counts as not playing.
bool isPlaying(Sampler& sampler, int note)
{
    const auto voice = sampler.getPlayableSample(note);
    return voice != nullptr && voice->getSoundState().IsPlaying;
}
} // namespace

// Covers the mapping from note to slot, the level on both channels and the silence of notes
// without a slot.
TEST(Sampler, WhiteKeysPlayTheirSlots)
{
    std::vector<SampleSpec> samples;
    // Each sample has its own level, from 0.02 for the first to 0.28 for the last, so a key that
    // played its neighbour's sample would be noticed.
    for (int id = 1; id <= 14; ++id)
        samples.push_back({id, constant(0.02f * static_cast<float>(id)), std::nullopt});
    SamplerRig rig(samples);
    for (int slot = 0; slot < 14; ++slot)
    {
        EXPECT_EQ(Sampler::getSlotForNote(Sampler::k_keySlotNotes[static_cast<std::size_t>(slot)]), slot);
        rig.assign(Sampler::k_keySlotNotes[static_cast<std::size_t>(slot)], slot + 1);
    }
    // One note below the first slot, two black keys between slots, and one note above the last
    // slot at 71.
    for (const int note : {47, 49, 61, 72})
        EXPECT_EQ(Sampler::getSlotForNote(note), -1);

    for (int slot = 0; slot < 14; ++slot)
    {
        SCOPED_TRACE(slot);
        const int note = Sampler::k_keySlotNotes[static_cast<std::size_t>(slot)];
        const auto out = rig.play({noteOn(0, note)}, 4096);
        EXPECT_NEAR(levelAt(out, 4000), 0.02f * static_cast<float>(slot + 1) * k_centre, 1e-4f);
        EXPECT_NEAR(out.getSample(1, 4000), 0.02f * static_cast<float>(slot + 1) * k_centre, 1e-4f);
        EXPECT_GT(rig.sampler().getSlotProgress(slot), 0.0f);
        // Lets the release run out, so that the next slot is measured without a rest of this one.
        rig.play({noteOff(0, note)}, 9600);
        EXPECT_FALSE(isPlaying(rig.sampler(), note));
    }

    // Black keys without a binding, and notes outside the slots, play nothing.
    const auto silent = rig.play({noteOn(0, 61), noteOn(0, 73)}, 2048);
    EXPECT_EQ(peak(silent, 0, 0, 2048), 0.0f);
}

// Holds each combination of modifier keys over a sounding note and reads the factors and the
// direction the renderer last used.
TEST(Sampler, ModifierKeysChangeSpeedOctaveAndDirectionWhileHeld)
{
    struct Case
    {
        std::vector<int> held;
        float stretch;
        float pitch;
        bool forward;
    };
    // When opposite keys are held together, the raising one wins whatever the order: 49 is pressed
    // before 51, 58 after 56, and both pairs give 2.
    const Case cases[] = {
        {{}, 1.0f, 1.0f, true},       {{49}, 2.0f, 1.0f, true},  {{51}, 0.5f, 1.0f, true},
        {{49, 51}, 2.0f, 1.0f, true}, {{56}, 1.0f, 0.5f, true},  {{58}, 1.0f, 2.0f, true},
        {{56, 58}, 1.0f, 2.0f, true}, {{54}, 1.0f, 1.0f, false}, {{49, 58, 54}, 2.0f, 2.0f, false},
    };
    SamplerRig rig(constantSamples(1));
    const auto voice = rig.assign(48, 1);
    for (const auto& test : cases)
    {
        // The note comes first and the modifiers follow at the same position, so they act on a
        // note that has already started.
        std::vector<TimedMessage> press{noteOn(0, 48)};
        std::vector<TimedMessage> release;
        for (const int note : test.held)
        {
            press.push_back(noteOn(0, note));
            release.push_back(noteOff(0, note));
        }
        rig.play(press, 1024);
        const auto& renderer = voice->getRenderer();
        const auto* held = renderer.getCurrentPlayHead();
        EXPECT_FLOAT_EQ(renderer.getLastStretch(), test.stretch);
        EXPECT_FLOAT_EQ(renderer.getLastPitch(), test.pitch);
        EXPECT_TRUE(held != nullptr && held->isForward() == test.forward);

        // Released, the note plays on as it would without them.
        rig.play(release, 1024);
        EXPECT_FLOAT_EQ(renderer.getLastStretch(), 1.0f);
        EXPECT_FLOAT_EQ(renderer.getLastPitch(), 1.0f);
        // Asked for again, because the play head in use after the modifiers are released need not
        // be the one from before.
        const auto* head = renderer.getCurrentPlayHead();
        EXPECT_TRUE(head != nullptr && head->isForward());
        // Ends the note before the next case, which uses the same voice.
        rig.play({noteOff(0, 48)}, 9600);
    }
}

TEST(Sampler, ChokeGroupStopsOnlyItsOwnGroup)
{
    // A choke releases over 50 ms whatever the release says, even none at all.
    for (const float release : {2.0f, 0.0f})
    {
        SCOPED_TRACE(release);
        SamplerRig rig(constantSamples(4));
        const auto a = rig.assign(48, 1);
        const auto b = rig.assign(50, 2);
        const auto c = rig.assign(52, 3);
        const auto d = rig.assign(53, 4);
        // Keys 48 and 50 share group 2, 52 is in group 3 and 53 has none, so striking 48 may stop
        // 50 alone.
        a->getTemporaryProperties().ChokeGroup = 2;
        b->getTemporaryProperties().ChokeGroup = 2;
        b->getTemporaryProperties().Release = release;
        c->getTemporaryProperties().ChokeGroup = 3;

        rig.play({noteOn(0, 50), noteOn(0, 52), noteOn(0, 53)}, 4800);
        // The choke takes 50 ms, 2400 samples at 48 kHz. The further 512 samples let the voice
        // reach its idle state before it is asked.
        const auto out = rig.play({noteOn(0, 48)}, 2400 + 512);
        EXPECT_FALSE(b->getSoundState().IsPlaying);
        EXPECT_TRUE(a->getSoundState().IsPlaying);
        EXPECT_TRUE(c->getSoundState().IsPlaying);
        // At position 1200 the choked voice is halfway down: three full voices and one half make
        // the 3.5 levels expected below.
        EXPECT_TRUE(d->getSoundState().IsPlaying);
        // b falls linearly from full level over 2400 samples while c and d hold theirs.
        EXPECT_NEAR(levelAt(out, 1200), 0.2f * k_centre * 3.5f, 0.01f);
    }
}

// Compares one rig that strikes the key twice with two others that render the old and the new note
// apart. Their weighted sum must give the same samples.
TEST(Sampler, RetriggerFadesTheOldSoundOutUnderTheNewOneOverTenMilliseconds)
{
    const auto sine = Velmo::Testing::makeSine(1, 48000, k_rate, 441.0, 0.5f);
    const std::vector<SampleSpec> samples{{1, sine, std::nullopt}};
    SamplerRig retriggered(samples), released(samples), fresh(samples);
    const auto voice = retriggered.assign(48, 1);
    released.assign(48, 1);
    fresh.assign(48, 1);
    // Ten milliseconds are computed from the float 0.01f, which lies slightly below 0.01. Times
    // 48000 that is just under 480, and the conversion to int cuts it to 479.
    ASSERT_EQ(voice->getTailLengthInSamples(), 479);

    // The 37 extra samples keep the second strike away from round block positions.
    constexpr int P = 4800 + 37;
    constexpr int total = P + 2000;
    const auto a = retriggered.play({noteOn(0, 48), noteOn(P, 48)}, total);
    // The old note is released where the other rig strikes again, because the tail plays the old
    // sound on as a released note.
    const auto b = released.play({noteOn(0, 48), noteOff(P, 48)}, total);
    const auto c = fresh.play({noteOn(P, 48)}, total);

    // Makes sure that the old sound is still loud after the strike; without it the comparison
    // below would prove little.
    EXPECT_GT(peak(b, 0, P, P + k_lookAhead), 0.2f);
    for (int channel = 0; channel < 2; ++channel)
    {
        for (int k = 0; k < 479; ++k)
        {
            // The weight falls from 1 at the strike to 1/479 on the last tail sample. The new note
            // is added at full weight, so this is no crossfade.
            const float fade = 1.0f - static_cast<float>(k) / 479.0f;
            ASSERT_NEAR(a.getSample(channel, P + k), b.getSample(channel, P + k) * fade + c.getSample(channel, P + k),
                        1e-5f)
                << k;
        }
        // From sample 479 on the tail is over and the new note must stand alone.
        for (int k = 479; k < 2000; ++k)
            ASSERT_NEAR(a.getSample(channel, P + k), c.getSample(channel, P + k), 1e-6f) << k;
    }

    // The same rounding at the lower rate gives 440 instead of 441.
    SamplerRig at44k(samples, 44100.0);
    EXPECT_EQ(at44k.assign(48, 1)->getTailLengthInSamples(), 440);
}

TEST(Sampler, NoteOffReleasesOverTheReleaseTime)
{
    SamplerRig rig(constantSamples(1));
    const auto voice = rig.assign(48, 1);
    // 0.05 s are 2400 samples at 48 kHz, so the level should be at half 1200 samples into the
    // release.
    voice->getTemporaryProperties().Release = 0.05f;
    const float full = 0.2f * k_centre;
    // The note sounds a look-ahead after its note-on, and so its release after its note-off.
    constexpr int k_release = 4800 + k_lookAhead;
    const auto out = rig.play({noteOn(0, 48), noteOff(4800, 48)}, 4800 + 4800);
    EXPECT_NEAR(levelAt(out, k_release - 1), full, 1e-4f);
    EXPECT_NEAR(levelAt(out, k_release + 1200), full * 0.5f, full * 0.02f);
    // The release has ended after 2400 samples, and from one sample later the output must be
    // exactly zero.
    EXPECT_EQ(peak(out, 0, k_release + 2401, 9600), 0.0f);
    EXPECT_FALSE(voice->getSoundState().IsPlaying);

    // No release time: silent at once, idle from the next render.
    voice->getTemporaryProperties().Release = 0.0f;
    const auto cut = rig.play({noteOn(0, 48), noteOff(4800, 48)}, k_release + 256);
    EXPECT_NEAR(levelAt(cut, k_release - 1), full, 1e-4f);
    EXPECT_EQ(peak(cut, 0, k_release, k_release + 256), 0.0f);
    EXPECT_FALSE(voice->getSoundState().IsPlaying);
}

// A note shorter than the look-ahead is released only once it sounds: every note renders as the
// same note held, cut at its length, then its release, whatever the rate and the block size. The
// key has the settings a fresh key gets (Hold, 1 ms attack and release, the shortest region fade).
TEST(Sampler, ShortNotesSoundAsTheHeldNoteCutAtTheirLength)
{
    struct Length
    {
        const char* name;
        double milliseconds; // 0: one sample
    };
    // The look-ahead is 5 ms, so the list has notes shorter than it, one as long and one longer.
    const Length lengths[] = {{"1 sample", 0.0}, {"1 ms", 1.0}, {"2 ms", 2.0},
                              {"3 ms", 3.0},     {"5 ms", 5.0}, {"10 ms", 10.0}};
    // A decaying tone that starts at once, so that every frame tells.
    juce::AudioBuffer<float> hit(1, 24000);
    for (int i = 0; i < hit.getNumSamples(); ++i)
        hit.setSample(0, i, static_cast<float>(0.5 * std::exp(-i / 6000.0) * std::sin(0.07 * i)));
    const std::vector<SampleSpec> samples{{1, hit, std::nullopt}};
    constexpr float k_settingSeconds = 0.001f;
    // Both the held note and the short ones get their settings here, so the note length is the one
    // difference between them.
    const auto setUp = [&](SamplerRig& rig)
    {
        const auto voice = rig.assign(48, 1);
        auto& properties = voice->getTemporaryProperties();
        properties.Attack = k_settingSeconds;
        properties.Release = k_settingSeconds;
        properties.FadeMs = 1.0f;
        properties.Loop = false;
        rig.setOffline(true);
        return voice;
    };
    for (const double rate : {44100.0, 48000.0})
        for (const int block : {64, 512})
        {
            SamplerRig heldRig(samples, rate);
            const auto held = setUp(heldRig);
            // Cut to whole frames: 240 at 48 kHz, and 220 at 44.1 kHz, where 5 ms would be 220.5.
            const int lookAhead = held->getRenderer().getLookAheadFrames();
            ASSERT_EQ(lookAhead, static_cast<int>(rate * 0.005));
            // Not on a block boundary, so that notes start and end inside blocks.
            constexpr int k_noteOn = 1000 + 37;
            constexpr int k_total = 8192;
            // Held to the end of the render, this note serves as the reference for each of the
            // lengths.
            const auto reference = heldRig.play({noteOn(k_noteOn, 48)}, k_total, block);
            const int onset = k_noteOn + lookAhead;
            for (const Length& length : lengths)
            {
                SCOPED_TRACE(testing::Message() << length.name << " at " << rate << " Hz in blocks of " << block);
                // Fractions of a frame are dropped: 1 ms at 44.1 kHz is 44 frames. The entry with
                // zero milliseconds stands for a single frame.
                const int frames = length.milliseconds > 0.0 ? static_cast<int>(length.milliseconds * 0.001 * rate) : 1;
                SamplerRig rig(samples, rate);
                setUp(rig);
                const auto out = rig.play({noteOn(k_noteOn, 48), noteOff(k_noteOn + frames, 48)}, k_total, block);

                // The envelope as the voice runs it: from the note-on, released where the note's
                // audio reaches the note-off.
                juce::ADSR envelope;
                envelope.setSampleRate(rate);
                const juce::ADSR::Parameters parameters{k_settingSeconds, 0.1f, 1.0f, k_settingSeconds};
                envelope.setParameters(parameters);
                envelope.noteOn();
                // Advances the envelope through the look-ahead and the note's length. For one
                // frame at 48 kHz that is 241 steps, so the 48-step attack is over before the
                // release starts.
                for (int i = k_noteOn; i < onset + frames; ++i)
                    envelope.getNextSample();
                envelope.noteOff();
                envelope.setParameters(parameters);
                for (int channel = 0; channel < 2; ++channel)
                {
                    // Up to the release the two renders must match exactly, not just closely: a
                    // short note may not change anything before its end.
                    for (int i = 0; i < onset + frames; ++i)
                        ASSERT_EQ(out.getSample(channel, i), reference.getSample(channel, i)) << "at " << i;
                    // Reading the envelope moves it on, so each channel works on its own copy,
                    // starting at the same point of the release.
                    juce::ADSR release = envelope;
                    for (int i = onset + frames; i < k_total; ++i)
                        ASSERT_NEAR(out.getSample(channel, i),
                                    reference.getSample(channel, i) * release.getNextSample(), 1e-6f)
                            << "at " << i;
                }
                const int releaseFrames = static_cast<int>(static_cast<double>(k_settingSeconds) * rate);
                // One frame is left as a margin after the release; from there on nothing may
                // sound.
                EXPECT_EQ(peak(out, 0, onset + frames + releaseFrames + 1, k_total), 0.0f);
                // The one-frame note is left out because the tone starts at sin(0), which is zero,
                // and so has no peak to compare.
                if (length.milliseconds >= 1.0)
                {
                    const float heldPeak = peak(reference, 0, onset, onset + frames);
                    ASSERT_GT(heldPeak, 0.01f);
                    // The factor is about 0.71, so a short note may peak at most 3 dB below the
                    // held note over the same stretch.
                    EXPECT_GE(peak(out, 0, onset, onset + frames), heldPeak * std::pow(10.0f, -3.0f / 20.0f));
                }
            }
        }
}

TEST(Sampler, AllNotesOffReleasesOnlyItsChannel)
{
    SamplerRig rig(constantSamples(3));
    rig.assign(48, 1);
    rig.assign(50, 2);
    rig.assign(52, 3);
    // Three keys on three channels, so that each message below has one voice to stop and others to
    // leave alone.
    rig.play({noteOn(0, 48, 3), noteOn(0, 50, 4), noteOn(0, 52, 16)}, 2048);
    EXPECT_TRUE(isPlaying(rig.sampler(), 52)); // channel 16 plays like any other

    // 14400 samples are 300 ms, enough for the release to finish and the voice to turn idle.
    rig.play({{0, juce::MidiMessage::allNotesOff(3)}}, 14400);
    EXPECT_FALSE(isPlaying(rig.sampler(), 48));
    EXPECT_TRUE(isPlaying(rig.sampler(), 50));
    EXPECT_TRUE(isPlaying(rig.sampler(), 52));

    // All-sound-off is bound to its channel in the same way: the voice on channel 16 has to
    // survive both messages.
    rig.play({{0, juce::MidiMessage::allSoundOff(4)}}, 14400);
    EXPECT_FALSE(isPlaying(rig.sampler(), 50));
    EXPECT_TRUE(isPlaying(rig.sampler(), 52));
}

TEST(Sampler, LatchedKeyTogglesOnTheSameChannel)
{
    SamplerRig rig(constantSamples(1));
    const auto voice = rig.assign(48, 1);
    voice->getTemporaryProperties().Latch = true;
    // The note-off comes early and is ignored: the key still sounds 300 ms later.
    rig.play({noteOn(0, 48), noteOff(500, 48)}, 14400);
    EXPECT_TRUE(voice->getSoundState().IsPlaying);
    // Struck on another channel it plays on; on its own channel it releases.
    rig.play({noteOff(0, 48, 2)}, 1024);
    EXPECT_TRUE(voice->getSoundState().IsPlaying);
    // On the channel that started it, a second note-on releases the latched voice instead of
    // starting it again.
    rig.play({noteOn(0, 48)}, 14400);
    EXPECT_FALSE(voice->getSoundState().IsPlaying);

    // The transport's stop releases latched voices too.
    rig.play({noteOn(0, 48)}, 1024);
    rig.sampler().stopLatchedSamples();
    // Stopping only begins the release. Blocks without events have to be rendered before the voice
    // becomes idle.
    rig.play({}, 14400);
    EXPECT_FALSE(voice->getSoundState().IsPlaying);
}

TEST(Sampler, OneshotIgnoresNoteOffAndRestartsOnNoteOn)
{
    // 0.2 s of audio: the last 0.1 s (the release time) fade out.
    SamplerRig rig(constantSamples(1, 0.2f, 9600));
    const auto voice = rig.assign(48, 1);
    voice->getTemporaryProperties().Oneshot = true;
    // The note-off at 100 must have no effect. Had it released the voice over 0.1 s, the level at
    // 2000 would already be well below full.
    const auto first = rig.play({noteOn(0, 48), noteOff(100, 48)}, 2048);
    EXPECT_NEAR(levelAt(first, 2000), 0.2f * k_centre, 1e-4f);
    EXPECT_TRUE(voice->getSoundState().IsPlaying);
    // Twice the length of the sample, so the voice runs into its end without any further message.
    rig.play({}, 19200);
    EXPECT_FALSE(voice->getSoundState().IsPlaying); // ended with its sample

    // The second note-on comes 48 samples before the end of the render. Without a restart the
    // progress would be near 0.2 of the 9600 samples; after one it is close to zero.
    const auto second = rig.play({noteOn(0, 48), noteOn(2000, 48)}, 2048);
    EXPECT_NEAR(levelAt(second, 1990), 0.2f * k_centre, 1e-4f);
    EXPECT_LT(voice->getSoundState().progress, 0.1f);
}

// A Oneshot voice ends with its sample: where that end falls against the block edges must not
// change what sounds after it, nor what a later note of the key plays.
TEST(Sampler, OneshotRendersTheSameWhateverTheBlockSize)
{
    // A decaying tone cut off well above silence, as a drum sample may be.
    juce::AudioBuffer<float> hit = makeSine(1, 28800, k_rate, 61.0);
    // At the last sample the decay factor is still exp(-2.4), about 0.09, so the end of the sample
    // is a real edge.
    for (int i = 0; i < hit.getNumSamples(); ++i)
        hit.getWritePointer(0)[i] *= 0.8f * std::exp(-static_cast<float>(i) / 12000.0f);
    // Key 50 is struck again while it still sounds. Key 48 first runs out, is struck again at
    // 48000, and then once more at 60100 before those 28800 samples are over.
    const std::vector<TimedMessage> script{noteOn(0, 48),     noteOn(0, 50),     noteOff(2400, 48),
                                           noteOn(20000, 50), noteOn(48000, 48), noteOn(60100, 48)};
    const auto render = [&](int block)
    {
        SamplerRig rig({{1, hit, std::nullopt}, {2, hit, std::nullopt}});
        rig.setOffline(true);
        for (const int note : {48, 50})
        {
            // Turns the note into a sample id: 48 gives 1 and 50 gives 2.
            auto& properties = rig.assign(note, note / 2 - 23)->getTemporaryProperties();
            properties.Oneshot = true;
            properties.FadeMs = 1.0f;
            properties.Attack = 0.001f;
            properties.Release = 0.001f;
        }
        return rig.play(script, 96000, block);
    };
    // The smallest block size serves as the reference for the others.
    const auto reference = render(64);
    ASSERT_GT(reference.getMagnitude(0, reference.getNumSamples()), 0.1f);
    // The last note sounds its whole sample, the look-ahead's faded tail included, then nothing.
    const int end = 60100 + 28800 + k_lookAhead;
    EXPECT_GT(peak(reference, 0, end - k_lookAhead, end - k_lookAhead / 2), 0.01f);
    // Sound up to the last 20 samples and exact silence from the end on fix the place where the
    // voice stops.
    EXPECT_GT(peak(reference, 0, end - 20, end), 0.0f);
    EXPECT_EQ(peak(reference, 0, end, reference.getNumSamples()), 0.0f);
    // 128 is a multiple of the reference size and 1000 is not, so the sample's end falls at other
    // places within a block.
    for (const int block : {128, 1000})
    {
        SCOPED_TRACE(block);
        const auto other = render(block);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < reference.getNumSamples(); ++i)
                ASSERT_EQ(reference.getSample(channel, i), other.getSample(channel, i)) << "at " << i;
    }
}

// On channel 1 the velocity counts only when the setting is on; on channel 15 it counts either
// way.
TEST(Sampler, VelocityCountsWhenEnabledOrFromTheSequencer)
{
    struct Case
    {
        bool enabled;
        int channel;
        float expected;
    };
    // Velocity 64 gives a gain of 64/127, about 0.504. The first case ignores it and plays at full
    // level.
    const Case cases[] = {
        {false, 1, 1.0f},
        {true, 1, 64.0f / 127.0f},
        {false, 15, 64.0f / 127.0f},
        {true, 15, 64.0f / 127.0f},
    };
    SamplerRig rig(constantSamples(1));
    rig.assign(48, 1);
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.channel);
        rig.sampler().setVelocityEnabled(test.enabled);
        const auto out = rig.play({noteOn(0, 48, test.channel, 64)}, 2048);
        EXPECT_NEAR(levelAt(out, 2000), 0.2f * k_centre * test.expected, 1e-4f);
        // Released on the channel it was struck on, with time to fade, so that the next case
        // starts from silence.
        rig.play({noteOff(0, 48, test.channel)}, 9600);
    }
}

TEST(Sampler, EventsTakeEffectAtTheirPositionsAndLateOnesAfterTheBlock)
{
    // The second rig gets the same notes through two calls split at position 10, which shows what
    // an event in the middle of a block has to do.
    const auto samples = constantSamples(2);
    SamplerRig rig(samples), reference(samples);
    const auto voice = rig.assign(48, 1);
    rig.assign(50, 2);
    reference.assign(48, 1);
    reference.assign(50, 2);

    constexpr int block = 512;
    juce::AudioBuffer<float> out(2, block);
    out.clear();
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 48, static_cast<juce::uint8>(127)), 0);
    midi.addEvent(juce::MidiMessage::noteOn(1, 50, static_cast<juce::uint8>(127)), 10);
    // Volume steps are counted in tenths of a decibel, so -60 arrives at the voice as -6 dB.
    const auto late = Sequencer::encodeStepParamSysEx(48, static_cast<int>(Sequencer::StepParam::Volume), -60);
    // Position 517 lies beyond the 512 samples of the block.
    midi.addEvent(late.data(), static_cast<int>(late.size()), block + 5);
    rig.sampler().process(out, midi, 0, block, rig.context());
    // The late volume step came after the audio: the block is untouched by it, the voice has it.
    ASSERT_TRUE(voice->getTemporaryProperties().VolumeOverride.has_value());
    EXPECT_FLOAT_EQ(*voice->getTemporaryProperties().VolumeOverride, -6.0f);

    juce::AudioBuffer<float> expected(2, block);
    expected.clear();
    juce::MidiBuffer first, second;
    first.addEvent(juce::MidiMessage::noteOn(1, 48, static_cast<juce::uint8>(127)), 0);
    second.addEvent(juce::MidiMessage::noteOn(1, 50, static_cast<juce::uint8>(127)), 10);
    reference.sampler().process(expected, first, 0, 10, reference.context());
    // The second call renders the remaining 502 samples. Event positions count from the start of
    // the buffer, so the note keeps position 10 although the range begins there.
    reference.sampler().process(expected, second, 10, block - 10, reference.context());
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < block; ++i)
            ASSERT_FLOAT_EQ(out.getSample(channel, i), expected.getSample(channel, i)) << i;
    // Rules out that the two buffers are equal because both are silent.
    EXPECT_GT(peak(out, 0, 0, block), 0.1f);
}

// Values whose offset-binary bytes held an 0xF7 were cut short on the wire before.
TEST(Sampler, StepMessagesArriveWholeForEveryValueThatOnceHeldAnEndByte)
{
    SamplerRig rig(constantSamples(1));
    const auto voice = rig.assign(48, 1);
    // A reference into the voice, valid because the shared pointer above is kept for the whole
    // test.
    auto& properties = voice->getTemporaryProperties();
    juce::AudioBuffer<float> out(2, 64);
    int checked = 0;
    for (int parameter = 0; parameter < 4; ++parameter)
    {
        const auto step = static_cast<Sequencer::StepParam>(parameter);
        const auto range = Sequencer::getStepParamRange(step);
        for (int value = -32768; value <= 32767; ++value)
        {
            // Moves the signed range to 0 to 65535, so that its two bytes can be checked for 0xF7.
            const auto offset = static_cast<unsigned>(value + 0x8000);
            if (((offset >> 8) & 0xFF) != 0xF7 && (offset & 0xFF) != 0xF7)
                continue;
            // Values outside the range of the parameter are expected at its nearest limit.
            const float expected =
                Sequencer::StepParamMessage{48, step, std::clamp(value, range.Min, range.Max)}.toOverrideValue();
            // Both ways into a buffer: as a message, and as raw bytes, which the buffer scans
            // up to the first end byte.
            for (const bool raw : {false, true})
            {
                // Cleared before each message, so that a value found afterwards must come from
                // this one.
                properties.AttackOverride.reset();
                properties.ReleaseOverride.reset();
                properties.PitchOverride.reset();
                properties.VolumeOverride.reset();
                juce::MidiBuffer midi;
                if (raw)
                {
                    const auto bytes = Sequencer::encodeStepParamSysEx(48, parameter, value);
                    midi.addEvent(bytes.data(), static_cast<int>(bytes.size()), 3);
                }
                else
                {
                    midi.addEvent(Sequencer::buildStepParamSysEx(48, parameter, value), 3);
                }
                out.clear();
                rig.sampler().process(out, midi, 0, 64, rig.context());
                // Listed in the order of the parameter numbers, 0 to 3, so that the number picks
                // the field to check.
                const std::optional<float>* applied[] = {&properties.AttackOverride, &properties.ReleaseOverride,
                                                         &properties.PitchOverride, &properties.VolumeOverride};
                ASSERT_TRUE(applied[parameter]->has_value()) << parameter << " " << value;
                ASSERT_FLOAT_EQ(**applied[parameter], expected) << parameter << " " << value;
                ++checked;
            }
        }
    }
    // 256 values have 0xF7 as the high byte and 256 as the low byte, with one in both groups: 511.
    // Four parameters and two ways of adding a message make 4088 checks.
    EXPECT_EQ(checked, 4 * 2 * 511);

    // Written right after its note-on, a step applies to the note just started, which cleared
    // the overrides of the note before.
    properties.PitchOverride = 5.0f;
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(15, 48, static_cast<juce::uint8>(100)), 0);
    // 247 is 0xF7, so this value belongs to the group tested above. Attack steps are thousandths
    // of a second, which gives 0.247.
    const auto attack = Sequencer::encodeStepParamSysEx(48, 0, 247);
    // Added at the same position as the note-on and after it. The buffer keeps that order, so the
    // step meets a voice whose old overrides are already gone.
    midi.addEvent(attack.data(), static_cast<int>(attack.size()), 0);
    out.clear();
    rig.sampler().process(out, midi, 0, 64, rig.context());
    EXPECT_FLOAT_EQ(properties.AttackOverride.value_or(0.0f), 0.247f);
    EXPECT_FALSE(properties.PitchOverride.has_value());
}

// A lane note as the sequencer writes it: its velocity kept on the lane channel, an accent
// 3 dB louder than the same note without one.
TEST(Sampler, SequencerNotePlaysWithItsVelocityAndAccent)
{
    SamplerRig rig(constantSamples(1));
    rig.assign(48, 1);
    // Has the sequencer write one note with the given volume, plays its events as a script and
    // returns the level reached.
    const auto levelOf = [&](std::optional<float> volumeDb)
    {
        juce::MidiBuffer lane;
        Sequencer::writeNoteEvents(48, lane, 0.5f, std::nullopt, 0.0f, std::nullopt, volumeDb, 0);
        std::vector<TimedMessage> script;
        for (const auto event : lane)
            script.push_back({event.samplePosition, event.getMessage()});
        const auto out = rig.play(script, 4096);
        // Ends the note on the lane's channel, so that the next call measures a note of its own.
        rig.play({{0, juce::MidiMessage::noteOff(Sequencer::k_laneMidiChannel, 48)}}, 9600);
        return levelAt(out, 4000);
    };
    const float plain = levelOf(0.0f);
    // A velocity of 0.5 becomes 64 of 127.
    EXPECT_NEAR(plain, 0.2f * k_centre * 64.0f / 127.0f, 1e-4f);
    // 3 dB are a factor of about 1.41 in level.
    EXPECT_NEAR(levelOf(3.0f) / plain, std::pow(10.0f, 3.0f / 20.0f), 1e-3f);
}

TEST(Sampler, VoiceWithoutAudioStaysSilentAndTheOthersPlay)
{
    // The first sample has an empty buffer; the second is constant, so a disturbance by the first
    // would show in its level.
    SamplerRig rig({{1, {}, std::nullopt}, {2, constant(0.2f), std::nullopt}});
    rig.assign(48, 1); // first in the render loop
    rig.assign(50, 2);
    // The silent key is struck, struck again and released while the other sounds; the levels are
    // read before and after those events.
    const auto out = rig.play({noteOn(0, 48), noteOn(0, 50), noteOn(3000, 48), noteOff(3500, 48)}, 6000);
    EXPECT_NEAR(levelAt(out, 2900), 0.2f * k_centre, 1e-4f);
    EXPECT_NEAR(levelAt(out, 5900), 0.2f * k_centre, 1e-4f);
}

TEST(Sampler, AssignmentOfASampleALaterBankEditRemovedIsDropped)
{
    Velmo::Testing::TemporaryFolder userFolder;
    SamplerRig rig(constantSamples(1));
    const int user = rig.manager().allocateBankIndex();
    rig.manager().loadSampleBank(
        user, writeBank(userFolder.path(), {{20, constant(0.1f), std::nullopt}, {21, constant(0.1f), std::nullopt}}));

    // Hold the scheduler in a first job's completion while the second job waits behind it.
    std::promise<void> release;
    // A shared future can be copied into the callback, which then has its own handle to wait on.
    auto released = release.get_future().share();
    std::promise<bool> firstDone;
    // True means that the job was accepted. Whether the voice was put in place is reported later,
    // through the callback.
    ASSERT_TRUE(rig.sampler().assignSample(50, rig.bank(), 1,
                                           [&, released](bool ok)
                                           {
                                               released.wait();
                                               firstDone.set_value(ok);
                                           }));
    std::promise<bool> secondDone;
    ASSERT_TRUE(rig.sampler().assignSample(48, user, 21, [&](bool ok) { secondDone.set_value(ok); }));
    // Loads the bank again without sample 21 while the job for that sample is still waiting.
    rig.manager().loadSampleBank(user,
                                 writeBank(userFolder.path(), {{20, constant(0.1f), std::nullopt}}, "edited.json"));
    // Lets the first completion return, after which the second job runs against the edited bank.
    release.set_value();

    EXPECT_TRUE(firstDone.get_future().get());
    // The job was accepted while the sample existed, so the loss can only be reported through its
    // callback.
    EXPECT_FALSE(secondDone.get_future().get());
    rig.sampler().waitForPendingPreparations();
    EXPECT_EQ(rig.sampler().getPlayableSample(48), nullptr);
    EXPECT_NE(rig.sampler().getPlayableSample(50), nullptr);
    // Now the sample is missing at the time of the call, and the refusal comes at once. An unknown
    // bank index is refused in the same way.
    EXPECT_FALSE(rig.sampler().assignSample(48, user, 21));
    EXPECT_FALSE(rig.sampler().assignSample(48, 99, 1));
}

// A key emptied while its sample was still being prepared stays empty.
TEST(Sampler, UnassignmentOrFailedAssignmentSupersedesAPendingOne)
{
    SamplerRig rig(constantSamples(3));

    // Hold the scheduler in a first job's completion while the others wait behind it.
    std::promise<void> release;
    auto released = release.get_future().share();
    // This callback blocks until the release below, which keeps the jobs for 50 and 52 pending
    // meanwhile.
    ASSERT_TRUE(rig.sampler().assignSample(48, rig.bank(), 1, [released](bool) { released.wait(); }));
    std::promise<bool> unassignedDone;
    ASSERT_TRUE(rig.sampler().assignSample(50, rig.bank(), 2, [&](bool ok) { unassignedDone.set_value(ok); }));
    std::promise<bool> replacedDone;
    ASSERT_TRUE(rig.sampler().assignSample(52, rig.bank(), 3, [&](bool ok) { replacedDone.set_value(ok); }));
    rig.sampler().unassignSample(50);
    // The refused request still cancels the pending one: key 52 ends up empty instead of getting
    // sample 3.
    EXPECT_FALSE(rig.sampler().assignSample(52, rig.bank(), 99));
    release.set_value();

    // A superseded job still calls its completion, with false, so a caller waiting for it is not
    // left hanging.
    EXPECT_FALSE(unassignedDone.get_future().get());
    EXPECT_FALSE(replacedDone.get_future().get());
    rig.sampler().waitForPendingPreparations();
    EXPECT_NE(rig.sampler().getPlayableSample(48), nullptr);
    EXPECT_EQ(rig.sampler().getPlayableSample(50), nullptr);
    EXPECT_EQ(rig.sampler().getPlayableSample(52), nullptr);
    const auto silent = rig.play({noteOn(0, 50), noteOn(0, 52)}, 2048);
    EXPECT_EQ(peak(silent, 0, 0, 2048), 0.0f);
}

// A caller that keeps the voices asks again only when the version moved: it moves with every
// change of what a note answers, and stays with everything else.
TEST(Sampler, VoicesVersionMovesWhenANoteMayAnswerAnotherVoice)
{
    SamplerRig rig(constantSamples(2));
    auto& sampler = rig.sampler();
    struct Step
    {
        const char* name;
        std::function<void()> action;
        bool moves;
    };
    // The steps run in this order on one sampler, each starting from the state the one before it
    // left.
    const std::vector<Step> steps{
        {"assignment", [&] { rig.assign(48, 1); }, true},
        {"a second key", [&] { rig.assign(50, 2); }, true},
        {"a block with a note", [&] { rig.play({noteOn(0, 48)}, 1024); }, false},
        {"the same format", [&] { sampler.prepare(2, k_rate); }, false},
        {"another sample on the key", [&] { rig.assign(48, 2); }, true},
        {"a modifier on a key with a voice", [&] { sampler.setModifierKey(50, 0); }, true},
        {"unassignment", [&] { sampler.unassignSample(48); }, true},
        {"another format",
         [&]
         {
             // This assignment moves the version by itself, so the effect of the new rate is
             // measured on its own with a second reading.
             rig.assign(52, 1);
             const auto before = sampler.getVoicesVersion();
             sampler.prepare(2, 44100.0);
             EXPECT_NE(sampler.getVoicesVersion(), before);
             sampler.waitForPendingPreparations();
         },
         true},
        {"asking for a voice", [&] { sampler.getPlayableSample(52); }, false},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        const auto before = sampler.getVoicesVersion();
        step.action();
        // Compares for change only, since the version may move by more than one in a single step.
        EXPECT_EQ(sampler.getVoicesVersion() != before, step.moves);
    }
    EXPECT_EQ(sampler.getPlayableSample(48), nullptr);
    // The key was turned into a modifier, which took its voice away; 48 was unassigned.
    EXPECT_EQ(sampler.getPlayableSample(50), nullptr);
    EXPECT_NE(sampler.getPlayableSample(52), nullptr);
}

// A repeated prepare with the same settings must leave the voices alone, while a new rate builds
// them anew from the samples the keys already have.
TEST(Sampler, PrepareRequeuesEveryKeyOnlyWhenTheFormatChanges)
{
    SamplerRig rig(constantSamples(2));
    const auto before48 = rig.assign(48, 1);
    const auto before50 = rig.assign(50, 2);

    rig.sampler().prepare(2, k_rate);
    // The same pointer as before shows that the voice was kept and not rebuilt.
    EXPECT_EQ(rig.sampler().getPlayableSample(48), before48);

    rig.sampler().prepare(2, 44100.0);
    rig.sampler().waitForPendingPreparations();
    const auto after48 = rig.sampler().getPlayableSample(48);
    const auto after50 = rig.sampler().getPlayableSample(50);
    ASSERT_NE(after48, nullptr);
    ASSERT_NE(after50, nullptr);
    // A new voice around the same sample: what depends on the rate is made again, the assignment
    // stays.
    EXPECT_NE(after48, before48);
    EXPECT_EQ(after48->getSample(), before48->getSample());
    EXPECT_EQ(after50->getSample(), before50->getSample());
    EXPECT_EQ(after48->getTailLengthInSamples(), 440);
}

// However prepare and a job in flight interleave, the voice put in place matches the settings.
TEST(Sampler, VoicesAlwaysMatchTheLatestFormat)
{
    SamplerRig rig(constantSamples(2));
    for (int round = 0; round < 20; ++round)
    {
        // The rate changes in every round, so each prepare call meets an assignment made for the
        // rate before it.
        const double rate = round % 2 == 0 ? 44100.0 : 48000.0;
        ASSERT_TRUE(rig.sampler().assignSample(48, rig.bank(), 1 + round % 2));
        // In every fourth round a short pause gives the job time to get under way; in the others
        // prepare follows at once.
        if (round % 4 == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        rig.sampler().prepare(2, rate);
        rig.sampler().waitForPendingPreparations();
        const auto voice = rig.sampler().getPlayableSample(48);
        ASSERT_NE(voice, nullptr);
        // The tail length tells which rate the voice was built for: 440 samples at 44.1 kHz, 479
        // at 48 kHz.
        EXPECT_EQ(voice->getTailLengthInSamples(), static_cast<int>(static_cast<double>(0.01f) * rate)) << round;
    }
}

TEST(Sampler, HeldVoiceOutlivesItsReplacement)
{
    SamplerRig rig(constantSamples(2));
    auto held = rig.assign(48, 1);
    rig.play({noteOn(0, 48)}, 1024);
    // A weak pointer tells whether the voice still exists without keeping it alive.
    const std::weak_ptr<Sampler::Voice> watch = held;

    // The key gets another sample, is emptied, and then the sampler changes its rate. None of this
    // may destroy a voice that somebody still holds.
    rig.assign(48, 2);
    rig.sampler().unassignSample(48);
    rig.sampler().prepare(2, 44100.0);
    rig.sampler().waitForPendingPreparations();
    // Gives background cleanup time to drop its references, so that the check below does not pass
    // merely by being early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_FALSE(watch.expired());
    held->getTemporaryProperties().Pan = 0.5f;
    EXPECT_TRUE(held->getSoundState().IsPlaying);

    held.reset();
    // The voice goes once its last holder lets go. Other references may be dropped on another
    // thread, so the check is repeated for a while.
    EXPECT_TRUE(eventually([&] { return watch.expired(); }));
}

TEST(Sampler, RelativeStartNeverReadsARemovedVoice)
{
    const auto samples = constantSamples(2);
    // In the second rig key 48 never has a voice; this is how the relative key must behave once
    // the other is removed.
    SamplerRig rig(samples), reference(samples);
    rig.assign(48, 1);
    const auto relative = rig.assign(50, 2);
    relative->getTemporaryProperties().Relative = true;
    reference.assign(50, 2)->getTemporaryProperties().Relative = true;

    rig.play({noteOn(0, 48)}, 9600);
    // Removed while its note is sounding, so its position would still be there to read if the
    // sampler kept a trace of it.
    rig.sampler().unassignSample(48);
    const auto out = rig.play({noteOn(0, 50)}, 4800);
    const auto expected = reference.play({noteOn(0, 50)}, 4800);
    for (int i = 0; i < 4800; ++i)
        ASSERT_FLOAT_EQ(out.getSample(0, i), expected.getSample(0, i)) << i;
}

// The retrigger's tail renders the old sound on: the new note's start must survive it.
TEST(Sampler, RelativeKeyStruckWhileSoundingStartsWhereTheLatestVoiceIs)
{
    SamplerRig rig(constantSamples(2));
    const auto relative = rig.assign(50, 2);
    rig.assign(48, 1);
    relative->getTemporaryProperties().Relative = true;

    // Key 48 is struck after 50 at the same position, which makes it the latest voice and the one
    // the relative start follows.
    rig.play({noteOn(0, 50), noteOn(0, 48)}, 9600);
    ASSERT_TRUE(relative->getSoundState().IsPlaying);
    // A start from the beginning would give 1024/48000, about 0.02. Following key 48 gives about
    // 0.22, and the tolerance leaves room for the look-ahead.
    rig.play({noteOn(0, 50)}, 1024);
    // 48's 9600 samples, then 1024 more, of 48000.
    EXPECT_NEAR(relative->getSoundState().progress, (9600.0f + 1024.0f) / 48000.0f, 0.02f);
}

TEST(SamplerDeathTest, SlotProgressOutsideTheSlotsIsFatal)
{
    // The rig has threads of its own, so the child process starts the test afresh instead of going
    // on from a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SamplerRig rig(constantSamples(1));
    // Note 71 is the last slot, 13. The indices below are the nearest ones outside the range on
    // either side.
    rig.assign(71, 1);
    rig.play({noteOn(0, 71)}, 2048);
    EXPECT_GT(rig.sampler().getSlotProgress(13), 0.0f);
    EXPECT_DEATH(rig.sampler().getSlotProgress(14), "Index out of bounds");
    EXPECT_DEATH(rig.sampler().getSlotProgress(-1), "Index out of bounds");
}

TEST(Sampler, ProcessAllocatesNothingAfterWarmUp)
{
    SamplerRig rig(constantSamples(3));
    // The rounds cover choking between 50 and 52 and a relative start on 52, along with plain
    // notes.
    std::vector<Sampler::VoicePtr> voices{rig.assign(48, 1), rig.assign(50, 2), rig.assign(52, 3)};
    voices[1]->getTemporaryProperties().ChokeGroup = 1;
    voices[2]->getTemporaryProperties().ChokeGroup = 1;
    voices[2]->getTemporaryProperties().Relative = true;

    constexpr int block = 256;
    juce::AudioBuffer<float> out(2, block);
    const auto context = rig.context();
    std::size_t allocations = 0;
    constexpr int rounds = 5;
    for (int round = 0; round < rounds; ++round)
    {
        // Sixteen steps mix the three keys with two channels, two modifiers and, on steps 4, 9 and
        // 14, an all-notes-off.
        for (int step = 0; step < 16; ++step)
        {
            const int note = Sampler::k_keySlotNotes[static_cast<std::size_t>(step % 3)];
            // In real time the renderers' workers have long readied their standby engines.
            for (const auto& voice : voices)
                ASSERT_TRUE(eventually([&] { return voice->getRenderer().isStandbyClean(); }));
            for (int b = 0; b < 48; ++b)
            {
                juce::MidiBuffer midi;
                if (b == 0)
                {
                    midi.addEvent(juce::MidiMessage::noteOn(step % 2 == 0 ? 15 : 1, note, static_cast<juce::uint8>(90)),
                                  step);
                    // The same factors for every note: an engine instance reset for a note unlike
                    // the one it was readied for allocates inside the engine, the renderer's matter.
                    const auto pitch = Sequencer::encodeStepParamSysEx(note, 2, 300);
                    midi.addEvent(pitch.data(), static_cast<int>(pitch.size()), step);
                }
                // Reverse and half speed come and go after the input an engine is readied with.
                const int modifier = step % 4 == 1 ? 54 : 49;
                if (step % 2 == 1 && b == 40)
                    midi.addEvent(juce::MidiMessage::noteOn(1, modifier, static_cast<juce::uint8>(90)), 100);
                if (step % 2 == 1 && b == 42)
                    midi.addEvent(juce::MidiMessage::noteOff(1, modifier), 10);
                if (b == 45)
                    midi.addEvent(juce::MidiMessage::noteOff(1, 48), 150);
                if (step % 5 == 4 && b == 46)
                    midi.addEvent(juce::MidiMessage::allNotesOff(1), 200);

                out.clear();
                // The counter exists only in the last round and is created after the MIDI buffer
                // is filled, so the test's own allocations stay out of the count.
                std::optional<AllocationCounter::Scope> counter;
                if (round == rounds - 1)
                    counter.emplace();
                rig.sampler().process(out, midi, 0, block, context);
                if (counter)
                    allocations += counter->getCount();
            }
        }
    }
    EXPECT_EQ(allocations, 0u);
}

// Between notes the keys make the copies their next notes will want, once the song's tempo and key
// hold: the first note in real time plays its copy, and so does the first after a tempo change.
TEST(Sampler, KeysMakeTheirCopiesBetweenNotes)
{
    SamplerRig rig({{1, makeSine(2, 24000, k_rate, 330.0), 100.0}});
    const auto voice = rig.assign(48, 1);
    voice->getTemporaryProperties().Loop = false;
    juce::AudioBuffer<float> out(2, k_block);
    juce::MidiBuffer midi;
    // Not const, because the target tempo is changed further down.
    auto context = rig.context();
    // Renders empty blocks until the given total of copies is reached, sleeping 1 ms each time so
    // that the background work can proceed. The limit of 4000 blocks ends the wait if no copy
    // comes.
    const auto idleUntilCopied = [&](std::uint32_t copies)
    {
        for (int block = 0; block < 4000 && voice->getRenderer().getStretchedCopiesMade() < copies; ++block)
        {
            midi.clear();
            rig.sampler().process(out, midi, 0, k_block, context);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(voice->getRenderer().getStretchedCopiesMade(), copies);
    };
    // Strikes the key and reports, after a single block, whether the note came from a copy and not
    // from the live engine.
    const auto strike = [&]
    {
        midi.clear();
        midi.addEvent(juce::MidiMessage::noteOn(1, 48, static_cast<juce::uint8>(100)), 0);
        rig.sampler().process(out, midi, 0, k_block, context);
        return voice->getRenderer().isPlayingStretchedCopy();
    };
    idleUntilCopied(1);
    EXPECT_TRUE(strike());
    // Without looping the note ends with its sample, so empty blocks are enough and no note-off is
    // needed.
    for (int block = 0; block < 200; ++block)
    {
        midi.clear();
        rig.sampler().process(out, midi, 0, k_block, context);
    }
    ASSERT_FALSE(voice->getSoundState().IsPlaying);
    // The copy was made for the old tempo, so the idle key has to make a second one. The count is
    // a total, hence 2.
    context.TargetBpm = 130.0;
    idleUntilCopied(2);
    EXPECT_TRUE(strike());
}

// Stretched keys in real time: notes from their copies, the live engine taking over while the octave
// key is held and while a pitch lane moves a key's pitch from block to block.
TEST(Sampler, StretchedNotesWithOctaveKeysAndPitchModulationAllocateNothing)
{
    juce::AudioBuffer<float> hit = makeSine(2, 24000, k_rate, 330.0);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < hit.getNumSamples(); ++i)
            hit.getWritePointer(channel)[i] *= std::exp(-static_cast<float>(i) / 6000.0f);
    SamplerRig rig({{1, hit, 100.0}, {2, hit, 100.0}, {3, hit, 100.0}});
    std::vector<Sampler::VoicePtr> voices{rig.assign(48, 1), rig.assign(50, 2), rig.assign(52, 3)};
    constexpr int block = 128;
    const auto script = [](int rounds)
    {
        std::vector<TimedMessage> messages;
        for (int round = 0; round < rounds; ++round)
        {
            const int start = round * 96000;
            // Twenty notes 4800 samples apart fill one round of 96000. With the offset of 77 they
            // fall 77 or 13 samples into a block of 128.
            for (int note = 0; note < 20; ++note)
                messages.push_back(
                    noteOn(start + note * 4800 + 77, Sampler::k_keySlotNotes[static_cast<std::size_t>(note % 3)]));
            messages.push_back(noteOn(start + 30000, 58));
            messages.push_back(noteOff(start + 50000, 58));
            messages.push_back(noteOn(start + 60000, 56));
            messages.push_back(noteOff(start + 70000, 56));
        }
        return messages;
    };
    // The first notes at the factors that stay put make their copies.
    rig.setOffline(true);
    rig.play({noteOn(0, 48), noteOn(0, 50), noteOn(0, 52)}, 4800, block);
    rig.setOffline(false);

    // Two rounds to warm up, two counted; a pitch lane gives the first key a new offset every block.
    const auto messages = script(4);
    const auto context = rig.context();
    juce::AudioBuffer<float> out(2, block);
    juce::MidiBuffer midi;
    midi.ensureSize(4096);
    std::size_t allocations = 0;
    std::size_t next = 0;
    for (int start = 0; start < 4 * 96000; start += block)
    {
        midi.clear();
        for (; next < messages.size() && messages[next].Position < start + block; ++next)
            midi.addEvent(messages[next].Message, messages[next].Position - start);
        // The offset swings within three semitones and moves with each block, so the first key
        // keeps meeting new pitch ratios.
        voices[0]->getTemporaryProperties().PitchOffset = 3.0f * std::sin(static_cast<float>(start / block) * 0.05f);
        out.clear();
        {
            std::optional<AllocationCounter::Scope> counter;
            // Counting starts with the third of the four rounds, at sample 192000.
            if (start >= 2 * 96000)
                counter.emplace();
            rig.sampler().process(out, midi, 0, block, context);
            if (counter)
                allocations += counter->getCount();
        }
        // The workers keep up, as real blocks give them the time to; on a busy machine a fixed
        // pause would leave an engine meeting a new pitch ratio on this thread.
        for (const auto& voice : voices)
            ASSERT_TRUE(eventually([&] { return voice->getRenderer().isWorkerIdle(); }, std::chrono::microseconds(50)));
    }
    EXPECT_EQ(allocations, 0u);
    for (const auto& voice : voices)
        EXPECT_TRUE(voice->getRenderer().hasStretchedCopy());
}

TEST(Sampler, OfflineRenderOfTheSameMidiGivesTheSameBytes)
{
    struct Case
    {
        const char* name;
        std::optional<double> bpm;
        float semitones;
    };
    // Decaying hits with a tone in them; retriggers come faster than a worker readies an engine.
    // The notes play their keys' copies, and through the live engine while the octave key is held
    // (taking over from the copy in the notes it catches).
    juce::AudioBuffer<float> hit = makeSine(2, 24000, k_rate, 330.0);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < hit.getNumSamples(); ++i)
            hit.getWritePointer(channel)[i] *= std::exp(-static_cast<float>(i) / 4000.0f);
    std::vector<TimedMessage> script;
    // Key 48 is struck every 700 samples, about 15 ms apart, key 50 with every third of these
    // strikes and key 52 with every seventh.
    for (int position = 0; position < 2 * 48000; position += 700)
    {
        script.push_back(noteOn(position, 48));
        if (position % 2100 == 0)
            script.push_back(noteOn(position + 50, 50));
        if (position % 4900 == 0)
            script.push_back(noteOn(position + 300, 52));
    }
    script.push_back(noteOn(40000, 58));
    script.push_back(noteOff(60000, 58));
    // The octave messages were appended last although they belong in the middle. A stable sort
    // puts them in place and keeps the order of messages at equal positions.
    std::stable_sort(script.begin(), script.end(),
                     [](const TimedMessage& a, const TimedMessage& b) { return a.Position < b.Position; });
    const Case cases[] = {
        {"warp 100 -> 120 bpm", 100.0, 0.0f}, {"+7 semitones", std::nullopt, 7.0f}, {"warp and pitch", 90.0, -5.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Builds a new rig for each call, so that the second render cannot draw on anything the
        // first one left behind.
        const auto render = [&]
        {
            SamplerRig rig({{1, hit, c.bpm}, {2, hit, c.bpm}, {3, hit, c.bpm}});
            rig.setOffline(true);
            std::vector<Sampler::VoicePtr> voices;
            for (const int note : {48, 50, 52})
            {
                // Keys 48, 50 and 52 get samples 1, 2 and 3.
                voices.push_back(rig.assign(note, note / 2 - 23));
                voices.back()->getTemporaryProperties().PitchOffset = c.semitones;
            }
            // A first note on each key, at about the pace of real time: then the engines are in
            // place and their standbys ready, offline or not.
            rig.play({noteOn(0, 48), noteOn(0, 50), noteOn(0, 52)}, 24000, 128,
                     [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
            for (const auto& voice : voices)
                EXPECT_TRUE(voice->getRenderer().hasStretchedCopy());
            auto out = rig.play(script, 2 * 48000, 128);
            // Shows that the live engine was there as well, so the comparison covers more than the
            // playback of finished copies.
            for (const auto& voice : voices)
                EXPECT_TRUE(voice->getRenderer().hasEngine());
            return out;
        };
        const auto first = render();
        const auto second = render();
        // Two silent renders would also be equal, so the output must carry sound before it is
        // compared.
        ASSERT_GT(first.getMagnitude(0, first.getNumSamples()), 0.1f);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < first.getNumSamples(); ++i)
                ASSERT_EQ(first.getSample(channel, i), second.getSample(channel, i)) << "at " << i;
    }
}

// The bank manager calls sampleBankLoaded under its lock; assignments ask the manager for banks.
TEST(Sampler, BankLoadsAndAssignmentsOnOtherThreadsNeverDeadlock)
{
    SamplerRig rig(constantSamples(2));
    Velmo::Testing::TemporaryFolder userFolder;
    const auto path = writeBank(userFolder.path(), {{20, constant(0.1f, 4800), std::nullopt}});
    const int user = rig.manager().allocateBankIndex();
    rig.manager().loadSampleBank(user, path);

    // Thirty reloads on this thread take the manager's lock and then notify the sampler, while the
    // main thread goes from the sampler to the manager.
    std::thread loads(
        [&]
        {
            for (int i = 0; i < 30; ++i)
                rig.manager().loadSampleBank(user, path);
        });
    for (int assignments = 0; assignments < 60; ++assignments)
    {
        // Alternates between keys 48 and 50, and each third assignment asks for the bank that is
        // being reloaded. The result does not matter here.
        rig.sampler().assignSample(48 + 2 * (assignments % 2), assignments % 3 == 0 ? user : rig.bank(),
                                   assignments % 3 == 0 ? 20 : 1);
        juce::AudioBuffer<float> out(2, 128);
        juce::MidiBuffer midi;
        rig.sampler().process(out, midi, 0, 128, rig.context());
    }
    // If the two threads blocked each other, the test would hang and never reach its end; getting
    // past this point is what it checks.
    loads.join();
    rig.sampler().waitForPendingPreparations();
    SUCCEED();
}
