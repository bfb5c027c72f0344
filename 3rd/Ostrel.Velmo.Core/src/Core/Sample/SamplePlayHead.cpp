// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/SamplePlayHead.h"

#include "Core/Assert.h"

#include <algorithm>
#include <cmath>

namespace Velmo::Core::Sample
{
namespace
{
// Gain g0 + (g1 - g0) * i / count on sample i, as a linear ramp over count samples.
// Each sample's gain follows from its own step into the fade, so that a fade read in pieces
// gives the same samples as one read whole.
void applyFade(juce::AudioBuffer<float>& buffer, int writeStart, int count, int firstStep, int fadeLength, bool rising)
{
    CORE_ASSERT(fadeLength > 0);
    CORE_ASSERT(firstStep >= 0 && firstStep + count <= fadeLength);
    CORE_ASSERT(writeStart >= 0 && writeStart < buffer.getNumSamples());
    CORE_ASSERT((writeStart + count) <= buffer.getNumSamples());
    const auto length = static_cast<float>(fadeLength);
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        float* samples = buffer.getWritePointer(channel, writeStart);
        for (int i = 0; i < count; ++i)
        {
            // With a fade of 4, a rising fade gives 0, 0.25, 0.5, 0.75 and a falling one 1, 0.75,
            // 0.5, 0.25. The end value itself belongs to the sample just past the fade.
            const float position = static_cast<float>(firstStep + i) / length;
            samples[i] *= rising ? position : 1.0f - position;
        }
    }
}

// Adds one sample from across the loop seam; read indices below 0 wrap by the input length.
void mixCrossSample(juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input, int crossReadIndex,
                    int crossWriteIndex, float gain)
{
    if (crossReadIndex < 0)
        crossReadIndex += input.getNumSamples();
    CORE_ASSERT(crossReadIndex >= 0 && crossReadIndex < input.getNumSamples());
    CORE_ASSERT(crossWriteIndex >= 0 && crossWriteIndex < output.getNumSamples());
    // This adds to what the output already holds, so the outgoing gain must be applied before the
    // mix, or it would scale the incoming audio too.
    for (int channel = 0; channel < output.getNumChannels(); ++channel)
        output.getWritePointer(channel)[crossWriteIndex] += gain * input.getSample(channel, crossReadIndex);
}

float squareRoot(double value)
{
    // The clamp keeps a rounding error just below 0 from turning into NaN.
    return static_cast<float>(std::sqrt(std::clamp(value, 0.0, 1.0)));
}
} // namespace

SamplePlayHead::Region SamplePlayHead::makeValidRegion(int lengthInSamples, int start, int end)
{
    // With a length of 0 the clamp below would get an upper bound under its lower one, which is
    // undefined.
    CORE_ASSERT(lengthInSamples > 0);
    const int validStart = std::clamp(start, 0, lengthInSamples - 1);
    // The end is clamped against the corrected start, so at least one sample remains: in 100
    // samples, 40..30 becomes 40..41 and 120..50 becomes 99..100.
    const int validEnd = std::clamp(end, validStart + 1, lengthInSamples);
    return {validStart, validEnd};
}

SamplePlayHead::SamplePlayHead(int lengthInSamples, int trimStart, int trimEnd, bool forward, bool loop, bool pendulum)
    : SamplePlayHead(lengthInSamples, makeValidRegion(lengthInSamples, trimStart, trimEnd), forward, loop, pendulum)
{
}

// The position begins at the region start for a backward head too. The start and end are the same
// point on the circle that wrap describes, and read turns the start into the end when going
// backward.
SamplePlayHead::SamplePlayHead(int lengthInSamples, Region region, bool forward, bool loop, bool pendulum)
    : m_lengthInSamples(lengthInSamples),
      m_trimStartInSamples(region.start),
      m_trimEndInSamples(region.end),
      m_trimLengthInSamples(region.end - region.start),
      m_forward(forward),
      m_loop(loop),
      m_pendulum(pendulum),
      m_position(region.start)
{
}

double SamplePlayHead::wrap(double position) const
{
    const double start = m_trimStartInSamples;
    const double end = m_trimEndInSamples;
    // For the region 10..30, position 5 becomes 25. This holds for a step of up to one region
    // length below the start; a longer one would land before the region.
    if (position < start)
        return end - (start - position);
    // The end maps onto the start: 30 gives 10, and 35 gives 15.
    return start + std::fmod(position - start, end - start);
}

void SamplePlayHead::moveOrPin(double offsetInSamples)
{
    // A finished head is pinned to the edge it was heading for. Wrapping would put it back at the
    // opposite edge.
    if (m_finished)
        m_position = m_forward ? m_trimEndInSamples : m_trimStartInSamples;
    else
        m_position = wrap(m_forward ? m_position + offsetInSamples : m_position - offsetInSamples);
}

// Moves two values together: m_position, the place in the audio, and m_offset, the progress
// through the current pass. The offset decides when a pass ends, because the position wraps and
// cannot tell the end from the start. While inverted the offset counts down, possibly below zero,
// so the end of a pass is tested on its absolute value.
void SamplePlayHead::advance(double offsetInSamples)
{
    CORE_ASSERT(!(offsetInSamples < 0.0));
    CORE_ASSERT(m_trimStartInSamples < m_trimEndInSamples);
    CORE_ASSERT(m_trimStartInSamples >= 0 && m_trimStartInSamples < m_lengthInSamples);
    CORE_ASSERT(m_trimEndInSamples > 0 && m_trimEndInSamples <= m_lengthInSamples);

    const double length = m_trimLengthInSamples;
    m_offset =
        m_inverted ? std::max(m_offset - offsetInSamples, -length) : std::min(m_offset + offsetInSamples, length);

    if (m_loop)
    {
        m_finished = false;
        const bool wrapped = std::abs(m_offset) >= length;
        if (wrapped)
        {
            ++m_repeats;
            m_offset = 0.0;
        }
        // For the region 10..30 at position 25 and offset 15, a step of 5 completes the pass: the
        // offset returns to 0, m_repeats goes up and the position wraps to 10.
        m_position = wrap(m_forward ? m_position + offsetInSamples : m_position - offsetInSamples);
        // The turn comes after the move, because the step just taken belongs to the old direction.
        // The head then stands at the start, from which a backward pass begins at the trim end.
        if (wrapped && m_pendulum)
            m_forward = !m_forward;
        return;
    }

    if (!m_pendulum)
    {
        // Set before moveOrPin, which reads it: the last step must pin the position at the edge
        // instead of wrapping it.
        m_finished = std::abs(m_offset) >= length;
        moveOrPin(offsetInSamples);
        return;
    }

    // A pendulum without loop plays the region once forward and once back, then stops.
    moveOrPin(offsetInSamples);
    if (std::abs(m_offset) >= length && !m_finished)
    {
        CORE_ASSERT(m_repeats + 1 <= 2);
        const bool firstTurn = m_repeats == 0;
        ++m_repeats;
        // The first turn clears the offset and starts the way back. The second leaves the offset
        // at full length, so no samples remain, and m_finished keeps later calls from turning
        // again.
        m_finished = !firstTurn;
        m_forward = !m_forward;
        if (firstTurn)
            m_offset = 0.0;
    }
}

int SamplePlayHead::getRemainingSamples() const
{
    const double length = m_trimLengthInSamples;
    // With a length of 100, an offset of 30.5 leaves 69.5, rounded up to 70, while an offset of
    // -30 leaves 69.
    const double remaining = m_offset >= 0.0 ? length - m_offset : std::max(0.0, length - std::abs(m_offset) - 1.0);
    CORE_ASSERT(remaining >= 0 && remaining <= m_trimLengthInSamples);
    const int result = static_cast<int>(std::ceil(remaining));
    // A loop never runs dry.
    return m_loop && result == 0 ? m_trimLengthInSamples : result;
}

float SamplePlayHead::getNormalisedPosition() const
{
    if (m_trimLengthInSamples == 0)
        return 0.0f;
    const float progress = static_cast<float>(m_offset / m_trimLengthInSamples);
    // The offset is below zero once an inverted head has gone back past the point where its pass
    // began and wrapped to the other edge. Going backward at -0.25 it stands at 0.75 of the
    // region.
    if (progress < 0.0f)
        return m_forward ? std::abs(progress) : 1.0f - std::abs(progress);
    // The result is the place in the region, 0 at the trim start and 1 at the end, whatever the
    // direction. A forward head at offset 30 of 100 gives 0.3. Inverting it flips both flags, so
    // it still gives 0.3 and then falls. A plain backward head at the same offset gives 0.7.
    const bool inPlaybackOrder = (m_forward && !m_inverted) || (!m_forward && m_inverted);
    return inPlaybackOrder ? progress : 1.0f - progress;
}

double SamplePlayHead::getPlayedSamples() const
{
    const double length = m_trimLengthInSamples;
    if (m_offset < 0.0)
        return m_forward ? -m_offset : length + m_offset;
    const bool inPlaybackOrder = (m_forward && !m_inverted) || (!m_forward && m_inverted);
    return inPlaybackOrder ? m_offset : length - m_offset;
}

bool SamplePlayHead::setTrim(int start, int end)
{
    if ((start == m_trimStartInSamples && end == m_trimEndInSamples) || m_trimLengthInSamples == 0)
        return false;
    if (start >= end)
        return true;

    m_position = std::clamp(m_position, static_cast<double>(start), static_cast<double>(end));
    const double oldLength = m_trimLengthInSamples;
    const double newLength = end - start;
    // Progress keeps its proportion while the position is only clamped: offset 50 of 100 becomes
    // 20 when the region shrinks to 40. The old length has to be read before the members below are
    // overwritten.
    m_offset = std::clamp(m_offset / oldLength * newLength, -newLength, newLength);
    m_trimStartInSamples = start;
    m_trimEndInSamples = end;
    m_trimLengthInSamples = end - start;
    return true;
}

// Copies in chunks that run up to the region's edge and then continue from the opposite edge. For
// the region 10..30 at position 25, 12 forward samples are 25 to 29 and then 10 to 16. The
// direction is fixed for the whole call, since only advance turns a pendulum.
void SamplePlayHead::read(juce::AudioBuffer<float>& outputBuffer, const juce::AudioBuffer<float>& inputBuffer,
                          int numSamples) const
{
    CORE_ASSERT(numSamples <= m_trimLengthInSamples);
    CORE_ASSERT(m_trimEndInSamples <= inputBuffer.getNumSamples());
    // Old contents are neither kept nor cleared and the storage is reused where it fits, so the
    // loop has to fill all numSamples.
    outputBuffer.setSize(inputBuffer.getNumChannels(), numSamples, false, false, true);

    const int numChannels = inputBuffer.getNumChannels();
    // A fractional position is cut down to a whole sample.
    int index = static_cast<int>(m_position);
    int writeIndex = 0;
    bool firstChunk = true;
    while (writeIndex < numSamples)
    {
        const int wanted = numSamples - writeIndex;
        if (m_forward)
        {
            const int chunk = std::min(wanted, m_trimEndInSamples - index);
            // The head stands on the edge. The region holds at least one sample, so the next round
            // makes progress.
            if (chunk <= 0)
            {
                index = m_trimStartInSamples;
                continue;
            }
            for (int channel = 0; channel < numChannels; ++channel)
                outputBuffer.copyFrom(channel, writeIndex, inputBuffer, channel, index, chunk);
            applyEdges(outputBuffer, inputBuffer, index, index + chunk, writeIndex, firstChunk);
            index = m_trimStartInSamples;
            writeIndex += chunk;
        }
        else
        {
            // A backward play head standing at the trim start begins at the trim end.
            const int chunk = std::min(wanted, index - m_trimStartInSamples);
            if (chunk <= 0)
            {
                index = m_trimEndInSamples;
                continue;
            }
            for (int channel = 0; channel < numChannels; ++channel)
                outputBuffer.copyFrom(channel, writeIndex, inputBuffer, channel, index - chunk, chunk);
            // Edges are applied in source order, where chunk positions match the region's;
            // reversing first would put the gains on the wrong samples.
            applyEdges(outputBuffer, inputBuffer, index - chunk, index, writeIndex, firstChunk);
            for (int channel = 0; channel < numChannels; ++channel)
            {
                float* samples = outputBuffer.getWritePointer(channel, writeIndex);
                std::reverse(samples, samples + chunk);
            }
            index = m_trimEndInSamples;
            writeIndex += chunk;
        }
        // A wrap inside this block already counts as a later pass, although m_repeats changes only
        // in advance.
        firstChunk = false;
    }
}

void SamplePlayHead::applyEdges(juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input, int chunkStart,
                                int chunkEnd, int writeIndex, bool firstChunk) const
{
    // A pendulum turns round at the edges instead of jumping across them, so even a looping one
    // has no seam to crossfade and takes the region fades.
    if (!m_loop || m_pendulum)
    {
        if (m_fadeLengthInSamples <= 0)
            return;
        applyRegionFadeIn(output, chunkStart, chunkEnd, writeIndex);
        applyRegionFadeOut(output, chunkStart, chunkEnd, writeIndex);
        return;
    }

    // A crossfade longer than the region would reach outside it.
    const int crossfadeLength = std::min(m_trimLengthInSamples, m_fadeLengthInSamples);
    if (crossfadeLength < 1)
        return;

    // The first pass opens with a plain fade; later passes arrive through the seam, and open with
    // the same fade where the sample holds nothing beyond the region to cross into.
    const bool firstPass = m_repeats == 0 && firstChunk;
    if (m_forward && (firstPass || m_trimStartInSamples == 0))
        applyRegionFadeIn(output, chunkStart, chunkEnd, writeIndex);
    else if (!m_forward && (firstPass || m_trimEndInSamples == m_lengthInSamples))
        applyRegionFadeOut(output, chunkStart, chunkEnd, writeIndex);

    // The seam comes after the opening fade, so that in a short region, where both zones overlap,
    // the incoming audio is not faded as well.
    if (m_forward)
        applyForwardSeam(output, input, chunkStart, chunkEnd, writeIndex, crossfadeLength);
    else
        applyBackwardSeam(output, input, chunkStart, chunkEnd, writeIndex, crossfadeLength);
}

void SamplePlayHead::applyRegionFadeIn(juce::AudioBuffer<float>& output, int chunkStart, int chunkEnd,
                                       int writeIndex) const
{
    const int fade = m_fadeLengthInSamples;
    const int start = m_trimStartInSamples;
    if (!(chunkStart >= start && chunkStart < start + fade))
        return;
    const int count = std::min(start + fade - chunkStart, chunkEnd - chunkStart);
    // A chunk that begins inside the fade picks it up midway: with start 10 and fade 8, a chunk
    // from 14 begins at step 4, gain 0.5.
    applyFade(output, writeIndex, count, chunkStart - start, fade, true);
}

// Works in source order, so for a backward head this ramp becomes the opening fade once the chunk
// is reversed.
void SamplePlayHead::applyRegionFadeOut(juce::AudioBuffer<float>& output, int chunkStart, int chunkEnd,
                                        int writeIndex) const
{
    const int fade = m_fadeLengthInSamples;
    const int zoneStart = m_trimEndInSamples - fade;
    if (!(chunkEnd > zoneStart && chunkEnd <= m_trimEndInSamples))
        return;
    const int chunk = chunkEnd - chunkStart;
    // With end 30 and fade 8 the zone begins at 22. A chunk 20..26 fades its last 4 samples from
    // step 0, leaving the first 2 untouched. A fade longer than the region puts the zone before
    // its start, and the ramp then begins partway down.
    const int count = std::min(chunkEnd - zoneStart, chunk);
    applyFade(output, writeIndex + chunk - count, count, chunkEnd - count - zoneStart, fade, false);
}

void SamplePlayHead::applyForwardSeam(juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                                      int chunkStart, int chunkEnd, int writeIndex, int crossfadeLength) const
{
    const int end = m_trimEndInSamples;
    const int numChannels = output.getNumChannels();

    // Outgoing: falls as sqrt(1 - x) over the last X samples before the trim end.
    const int outZone = end - crossfadeLength;
    const int outFirst = std::max(chunkStart, outZone);
    if (outFirst < chunkEnd)
    {
        const double zone = crossfadeLength;
        for (int source = outFirst; source < chunkEnd; ++source)
        {
            // Over a crossfade of 4 the gains are 1, 0.866, 0.707 and 0.5.
            const float gain = squareRoot(1.0 - (source - outZone) / zone);
            for (int channel = 0; channel < numChannels; ++channel)
                output.getWritePointer(channel)[writeIndex + source - chunkStart] *= gain;
        }
    }

    // Incoming: the audio before the trim start rises as 1 - sqrt(1 - y), so the two gains sum
    // to 1 and the wrap to the trim start continues from what was faded in.
    const int incomingLength = std::min(m_trimStartInSamples, crossfadeLength);
    if (incomingLength < 1)
        return;
    // The incoming zone is limited to the audio that exists before the trim start, so it matches
    // the outgoing zone only when at least crossfadeLength samples lie there.
    const int inZone = end - incomingLength;
    const int inFirst = std::max(chunkStart, inZone);
    const double zone = incomingLength;
    for (int source = inFirst; source < chunkEnd; ++source)
    {
        const float gain = 1.0f - squareRoot(1.0 - (source - inZone) / zone);
        // For the region 10..30 and a zone of 4, outputs 26 to 29 receive samples 6 to 9, and the
        // wrap goes on with 10. The zone's limit keeps the index from going below 0.
        mixCrossSample(output, input, m_trimStartInSamples - (end - source), writeIndex + source - chunkStart, gain);
    }
}

void SamplePlayHead::applyBackwardSeam(juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                                       int chunkStart, int chunkEnd, int writeIndex, int crossfadeLength) const
{
    const int start = m_trimStartInSamples;
    const int numChannels = output.getNumChannels();

    // Outgoing (in source order, before the reversal): rises as sqrt from the trim start.
    if (chunkStart >= start && chunkStart < start + crossfadeLength)
    {
        const int count = std::min(start + crossfadeLength - chunkStart, chunkEnd - chunkStart);
        const double zone = crossfadeLength;
        for (int i = 0; i < count; ++i)
        {
            // The sample at the trim start is played last and gets gain 0. With a crossfade of 4
            // the gains from there are 0, 0.5, 0.707 and 0.866.
            const float gain = squareRoot((chunkStart + i - start) / zone);
            for (int channel = 0; channel < numChannels; ++channel)
                output.getWritePointer(channel)[writeIndex + i] *= gain;
        }
    }

    // Incoming: the audio after the trim end, mirrored onto the first Z samples of the region.
    // Every part of the chunk inside that zone gets it, however long the chunk.
    const int incomingLength = std::min(m_lengthInSamples - m_trimEndInSamples, crossfadeLength);
    if (incomingLength < 1)
        return;
    const int inLast = std::min(chunkEnd, start + incomingLength);
    const double zone = incomingLength;
    for (int source = std::max(chunkStart, start); source < inLast; ++source)
    {
        // With equal zones the squares of both gains sum to 1, unlike the forward seam, where the
        // gains themselves do: at the second sample of 4, 0.5 meets 0.866.
        const float gain = squareRoot(1.0 - (source - start) / zone);
        // For the region 10..30 and a zone of 4, playback runs down from 13 to 10 while samples 33
        // to 30 come in, so the wrap carries on at 29.
        mixCrossSample(output, input, m_trimEndInSamples + (source - start), writeIndex + source - chunkStart, gain);
    }
}

SamplePlayHead SamplePlayHead::rescaled(int lengthInSamples, int trimStart, int trimEnd, double scale) const
{
    // The copy carries over direction, repeats, finished and inverse state, and both ratios.
    SamplePlayHead head = *this;
    const Region region = makeValidRegion(lengthInSamples, trimStart, trimEnd);
    head.m_lengthInSamples = lengthInSamples;
    head.m_trimStartInSamples = region.start;
    head.m_trimEndInSamples = region.end;
    head.m_trimLengthInSamples = region.end - region.start;
    // Whole samples, as the play head moves in them.
    const double into = std::round((m_position - m_trimStartInSamples) * scale);
    // At scale 2, position 25 in a region from 10 is 15 in, so it becomes 30 past the new start.
    // The clamp covers a given region shorter than the scaled one.
    head.m_position =
        std::clamp(region.start + into, static_cast<double>(region.start), static_cast<double>(region.end));
    const double length = head.m_trimLengthInSamples;
    head.m_offset = std::clamp(std::round(m_offset * scale), -length, length);
    head.m_fadeLengthInSamples = static_cast<int>(std::lround(m_fadeLengthInSamples * scale));
    return head;
}

// Makes the head retrace its path: the direction flips and the offset counts down, while position
// and offset stay put. At offset 30 a step of 10 then gives 20. The guard matters because a second
// flip would cancel the first.
void SamplePlayHead::applyInverse()
{
    if (m_inverseApplied)
        return;
    m_inverseApplied = true;
    m_forward = !m_forward;
    m_inverted = !m_inverted;
}

void SamplePlayHead::revertInverse()
{
    if (!m_inverseApplied)
        return;
    m_inverseApplied = false;
    // Flipping back, rather than restoring a saved direction, preserves turns a pendulum made in
    // the meantime.
    m_forward = !m_forward;
    m_inverted = !m_inverted;
}
} // namespace Velmo::Core::Sample
