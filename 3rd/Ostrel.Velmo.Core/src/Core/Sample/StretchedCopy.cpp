// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/StretchedCopy.h"

#include "Core/Sample/TimeStretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

namespace Velmo::Core::Sample
{
namespace
{
using RubberBand::RubberBandStretcher;

// Onsets are read off the peak level in frames of 1 ms: a frame 6 dB above the loudest of the
// 10 ms before it, and no more than 40 dB below the sample's peak.
constexpr double k_levelFrameMs = 1.0;
constexpr int k_lookBackFrames = 10;
constexpr float k_onsetRise = 2.0f;
constexpr float k_onsetFloor = 0.01f;
// A piece starts this far ahead of its onset: a fresh stream places what comes within its first
// 10 ms to a small fraction of a millisecond, deeper in it a burst may land milliseconds off.
constexpr double k_leadMs = 10.0;
// The piece before runs on past the next one's start, so that its own end (where the engine's
// output tapers off) falls after the crossfade; the next piece takes over once its start has
// settled, and well before the onset, which the piece before may place a little early.
constexpr double k_overrunMs = 40.0;
constexpr double k_settleMs = 3.0;
constexpr double k_crossfadeMs = 1.5;
constexpr double k_fadeInMs = 2.0;
constexpr double k_minPieceMs = 20.0;
constexpr int k_chunkFrames = 1024;

int msToSamples(double milliseconds, double sampleRate)
{
    return std::max(1, static_cast<int>(std::lround(milliseconds * 0.001 * sampleRate)));
}

// Offline, so that the engine places its output on the input's time scale from the stream's
// start; the finer engine's standard window keeps attacks sharp and pitch exact there.
RubberBandStretcher::Options engineOptions(float envelopeFactor)
{
    return RubberBandStretcher::OptionProcessOffline | RubberBandStretcher::OptionEngineFiner |
           RubberBandStretcher::OptionThreadingNever | RubberBandStretcher::OptionTransientsMixed |
           (envelopeFactor == 1.0f ? RubberBandStretcher::OptionFormantShifted
                                   : RubberBandStretcher::OptionFormantPreserved);
}
} // namespace

std::vector<int> StretchedCopy::findPieceStarts(const juce::AudioBuffer<float>& source, double sampleRate)
{
    std::vector<int> starts{0};
    const int frame = msToSamples(k_levelFrameMs, sampleRate);
    const int numFrames = source.getNumSamples() / frame;
    std::vector<float> level(static_cast<std::size_t>(std::max(0, numFrames)), 0.0f);
    float peak = 0.0f;
    for (int k = 0; k < numFrames; ++k)
    {
        float loudest = 0.0f;
        for (int channel = 0; channel < source.getNumChannels(); ++channel)
        {
            const auto range =
                juce::FloatVectorOperations::findMinAndMax(source.getReadPointer(channel, k * frame), frame);
            loudest = std::max({loudest, std::abs(range.getStart()), std::abs(range.getEnd())});
        }
        level[static_cast<std::size_t>(k)] = loudest;
        peak = std::max(peak, loudest);
    }
    if (!(peak > 0.0f) || !std::isfinite(peak))
        return starts;

    const int lead = msToSamples(k_leadMs, sampleRate);
    const int minPiece = msToSamples(k_minPieceMs, sampleRate);
    for (int k = 1; k < numFrames; ++k)
    {
        const auto current = level[static_cast<std::size_t>(k)];
        const auto first = level.begin() + std::max(0, k - k_lookBackFrames);
        const float before = *std::max_element(first, level.begin() + k);
        if (current <= k_onsetFloor * peak || current <= k_onsetRise * before)
            continue;
        const int start = k * frame - lead;
        if (start >= starts.back() + minPiece)
            starts.push_back(start);
    }
    return starts;
}

void StretchedCopy::clear()
{
    m_valid = false;
    m_audio.setSize(0, 0);
}

bool StretchedCopy::render(const juce::AudioBuffer<float>& source, double sampleRate, const StretchFactors& factors,
                           int engineChannels, const KeepGoing& keepGoing)
{
    m_valid = false;
    const int numChannels = source.getNumChannels();
    const int length = source.getNumSamples();
    engineChannels = std::clamp(engineChannels, 1, std::max(1, numChannels));
    float stretch = factors.stretch;
    float pitch = factors.pitch;
    TimeStretcher::clampFactors(stretch, pitch);
    const float envelopeFactor = TimeStretcher::validEnvelopeFactor(factors.envelopeFactor);
    const auto outputLength = static_cast<double>(length) * static_cast<double>(stretch);
    if (numChannels < 1 || length < 1 || outputLength > k_maxSeconds * sampleRate)
    {
        clear();
        return false;
    }

    m_audio.setSize(numChannels, static_cast<int>(std::llround(outputLength)), false, false, false);
    m_audio.clear();
    RubberBandStretcher engine(static_cast<std::size_t>(sampleRate), static_cast<std::size_t>(engineChannels),
                               engineOptions(envelopeFactor), static_cast<double>(stretch), static_cast<double>(pitch));
    engine.setFormantScale(1.0 / static_cast<double>(envelopeFactor));
    engine.setMaxProcessSize(k_chunkFrames);

    const std::vector<int> starts = findPieceStarts(source, sampleRate);
    const int overrun = msToSamples(k_overrunMs, sampleRate);
    const int fadeIn = msToSamples(k_fadeInMs, sampleRate);
    const auto toOutput = [stretch](double samples)
    { return static_cast<int>(std::llround(samples * static_cast<double>(stretch))); };
    const int settle = msToSamples(k_settleMs, sampleRate);
    const int crossfade = std::max(1, toOutput(msToSamples(k_crossfadeMs, sampleRate)));
    // Where piece `index` takes over from the one before, in output frames, and its weight there.
    const auto takeover = [&](std::size_t index) { return toOutput(starts[index] + settle); };
    const auto rising = [crossfade](int frame, int from)
    { return std::clamp(static_cast<float>(frame - from) / static_cast<float>(crossfade), 0.0f, 1.0f); };

    juce::AudioBuffer<float> piece(engineChannels, k_chunkFrames);
    juce::AudioBuffer<float> output(engineChannels, 4 * k_chunkFrames);
    const int total = m_audio.getNumSamples();
    for (std::size_t index = 0; index < starts.size(); ++index)
    {
        const int start = starts[index];
        const bool first = index == 0;
        const bool last = index + 1 == starts.size();
        const int end = last ? length : std::min(length, starts[index + 1] + overrun);
        const int takesOver = first ? 0 : takeover(index);
        const int handsOver = last ? total : takeover(index + 1);
        engine.reset();
        engine.setTimeRatio(static_cast<double>(stretch));
        engine.setPitchScale(static_cast<double>(pitch));
        engine.setExpectedInputDuration(static_cast<std::size_t>(end - start));

        // A piece cut from the middle of the audio opens with a short fade.
        const auto readPiece = [&](int from, int count)
        {
            for (int channel = 0; channel < engineChannels; ++channel)
            {
                piece.copyFrom(channel, 0, source, channel, from, count);
                for (int i = 0; !first && i < count && from + i - start < fadeIn; ++i)
                    piece.getWritePointer(channel)[i] *=
                        static_cast<float>(from + i - start) / static_cast<float>(fadeIn);
            }
        };
        for (int from = start; from < end; from += k_chunkFrames)
        {
            const int count = std::min(k_chunkFrames, end - from);
            readPiece(from, count);
            engine.study(piece.getArrayOfReadPointers(), static_cast<std::size_t>(count), from + count >= end);
        }

        int at = toOutput(start);
        const auto collect = [&]
        {
            for (int available = engine.available(); available > 0; available = engine.available())
            {
                const int count = std::min(available, output.getNumSamples());
                const auto got = static_cast<int>(
                    engine.retrieve(output.getArrayOfWritePointers(), static_cast<std::size_t>(count)));
                if (got <= 0)
                    break;
                for (int i = 0; i < got; ++i)
                {
                    const int frame = at + i;
                    if (frame < takesOver || frame >= std::min(total, handsOver + crossfade))
                        continue;
                    const float weight =
                        (first ? 1.0f : rising(frame, takesOver)) * (last ? 1.0f : 1.0f - rising(frame, handsOver));
                    for (int channel = 0; channel < engineChannels; ++channel)
                        m_audio.addSample(channel, frame, weight * output.getSample(channel, i));
                }
                at += got;
            }
        };
        for (int from = start; from < end; from += k_chunkFrames)
        {
            if (keepGoing && !keepGoing())
            {
                clear();
                return false;
            }
            const int count = std::min(k_chunkFrames, end - from);
            readPiece(from, count);
            engine.process(piece.getArrayOfReadPointers(), static_cast<std::size_t>(count), from + count >= end);
            collect();
        }
        collect();
    }
    for (int channel = engineChannels; channel < numChannels; ++channel)
        m_audio.copyFrom(channel, 0, m_audio, 0, 0, total);

    m_factors = factors;
    m_scale = static_cast<double>(stretch);
    m_valid = true;
    return true;
}
} // namespace Velmo::Core::Sample
