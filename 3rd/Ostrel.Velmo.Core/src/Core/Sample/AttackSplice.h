// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace Velmo::Core::Sample
{
class Resampler;

// A span in milliseconds as a whole number of frames, at least one.
inline int msToFrames(double milliseconds, double sampleRate)
{
    return std::max(1, static_cast<int>(std::lround(milliseconds * 0.001 * sampleRate)));
}

// One engine stream of a stretched copy, on the copy's output frames; silence beyond what it made.
struct StreamAudio
{
    const juce::AudioBuffer<float>& audio;
    int base = 0;
    int length = 0;

    float at(int channel, int frame) const
    {
        const int index = frame - base;
        return index >= 0 && index < length ? audio.getSample(channel, index) : 0.0f;
    }
};

// The source's own attack laid over one onset of a stretched copy. The engine blunts a sharp
// attack, so the copy plays the source unstretched (resampled to the note's pitch) from a little
// before the onset to a few milliseconds after it, placed so that the onset lands where the stretch
// puts it, and fades back into the onset's stream there. A smoother onset keeps its stream, unless
// the stream comes late or weak. The attack runs at its own pace and the stream at the stretch's,
// so they meet at a lag: the one at which the stream best continues the attack (a tone's
// fundamental kept in phase), when they match well; otherwise the stream as it stands, faded in
// power. From the fade on, the stream is read at that lag.
class AttackSplice
{
public:
    // Plans the splice over the onset at source frame `onset`; false where the stream keeps the
    // onset itself or no splice fits. The copy's output frames [lower, upper) are free for it, and
    // the onset's stream plays alone from `alone` on.
    bool plan(const juce::AudioBuffer<float>& source, double sampleRate, int onset, float stretch, float pitch,
              int channels, int lower, int alone, int upper, const StreamAudio& stream, Resampler* resampler);

    // Where the stream is read from, at output frame `frame` of its piece.
    int streamFrame(int frame) const { return frame >= m_exit ? frame + m_lag : frame; }
    // The first output frame after the splice.
    int end() const { return m_exit + m_exitFade; }

    // Lays the attack over the copy as its streams made it.
    void applyTo(juce::AudioBuffer<float>& copy, int channels) const;

private:
    float attackAt(int channel, int frame) const { return m_attack.getSample(channel, frame - m_entry); }
    int chooseLag(const StreamAudio& stream, int channels, double sampleRate);

    juce::AudioBuffer<float> m_attack; // from m_entry on
    int m_entry = 0;
    int m_entryFade = 0;
    int m_exit = 0;
    int m_exitFade = 0;
    int m_lag = 0;
    double m_exitMatch = 0.0;
};
} // namespace Velmo::Core::Sample
