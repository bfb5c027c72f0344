// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace Velmo::Core::Sample
{
// Walks the trimmed region of a sample's audio and copies it, block by block, into the engine's
// input, applying the region fades or the loop crossfade on the way. A plain value: a copy
// continues exactly where its source stands.
class SamplePlayHead
{
public:
    struct Region
    {
        int start;
        int end;
    };

    // Automation can produce an empty or inverted trim; playback keeps at least one sample of
    // a non-empty audio so the region's invariants hold.
    static Region makeValidRegion(int lengthInSamples, int start, int end);

    // An empty or inverted trim becomes the valid region makeValidRegion gives.
    SamplePlayHead(int lengthInSamples, int trimStart, int trimEnd, bool forward, bool loop, bool pendulum);

    double getTimeRatio() const { return m_timeRatio; }
    void setTimeRatio(double timeRatio) { m_timeRatio = timeRatio; }
    double getPitchScale() const { return m_pitchScale; }
    void setPitchScale(double pitchScale) { m_pitchScale = pitchScale; }

    void setFadeLength(int fadeLengthInSamples) { m_fadeLengthInSamples = fadeLengthInSamples; }
    int getFadeLength() const { return m_fadeLengthInSamples; }

    // True when the renderer must treat the region as changed; an empty or inverted region is
    // refused (the old one is kept) but still reported, so that the voice fades out.
    bool setTrim(int start, int end);

    void advance(double offsetInSamples);
    int getRemainingSamples() const;
    float getNormalisedPosition() const;
    // getNormalisedPosition in samples, unrounded: whole while the head moves by whole samples.
    double getPlayedSamples() const;

    // Copies numSamples of the region from the current position; does not move the play head.
    void read(juce::AudioBuffer<float>& outputBuffer, const juce::AudioBuffer<float>& inputBuffer,
              int numSamples) const;

    bool isForward() const { return m_forward; }
    bool isFinished() const { return m_finished; }
    bool isLooping() const { return m_loop; }
    bool isPendulum() const { return m_pendulum; }
    int getRepeats() const { return m_repeats; }
    double getPosition() const { return m_position; }
    double getOffset() const { return m_offset; }
    int getTrimStart() const { return m_trimStartInSamples; }
    int getTrimEnd() const { return m_trimEndInSamples; }
    int getTrimLength() const { return m_trimLengthInSamples; }

    // The same play state over audio `scale` times as long, such as a stretched copy of the sample
    // (or back from one): position, offset and fade scale with it, the region is the one given.
    SamplePlayHead rescaled(int lengthInSamples, int trimStart, int trimEnd, double scale) const;

    void applyInverse();
    void revertInverse();
    bool isInverseApplied() const { return m_inverseApplied; }
    void markStretch() { m_stretchApplied = true; }
    void clearStretch() { m_stretchApplied = false; }
    bool isStretchApplied() const { return m_stretchApplied; }

private:
    SamplePlayHead(int lengthInSamples, Region region, bool forward, bool loop, bool pendulum);

    double wrap(double position) const;
    void moveOrPin(double offsetInSamples);

    void applyEdges(juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input, int chunkStart,
                    int chunkEnd, int writeIndex, bool firstChunk) const;
    void applyRegionFadeIn(juce::AudioBuffer<float>& output, int chunkStart, int chunkEnd, int writeIndex) const;
    void applyRegionFadeOut(juce::AudioBuffer<float>& output, int chunkStart, int chunkEnd, int writeIndex) const;
    void applyForwardSeam(juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input, int chunkStart,
                          int chunkEnd, int writeIndex, int crossfadeLength) const;
    void applyBackwardSeam(juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input, int chunkStart,
                           int chunkEnd, int writeIndex, int crossfadeLength) const;

    int m_lengthInSamples;
    int m_trimStartInSamples;
    int m_trimEndInSamples;
    int m_trimLengthInSamples;
    bool m_forward;
    bool m_loop;
    bool m_pendulum;
    double m_position;
    double m_offset = 0.0;
    int m_repeats = 0;
    bool m_finished = false;
    bool m_inverted = false;
    int m_fadeLengthInSamples = 0;
    bool m_inverseApplied = false;
    bool m_stretchApplied = false;
    double m_timeRatio = 1.0;
    double m_pitchScale = 1.0;
};
} // namespace Velmo::Core::Sample
