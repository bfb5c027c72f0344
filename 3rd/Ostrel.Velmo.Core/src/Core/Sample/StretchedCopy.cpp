// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/StretchedCopy.h"

#include "Core/Sample/AttackSplice.h"
#include "Core/Sample/Resampler.h"
#include "Core/Sample/SpreadChannels.h"
#include "Core/Sample/TimeStretcher.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace Velmo::Core::Sample
{
namespace
{
using RubberBand::RubberBandStretcher;

// Onsets are read off the peak level in frames of 1 ms: a frame 6 dB above the loudest of the
// 10 ms before it, and no more than 40 dB below the sample's peak. Within the 50 ms from it, the
// onset lies where the rise first reaches a tenth of the attack's peak.
constexpr double k_levelFrameMs = 1.0;
constexpr int k_lookBackFrames = 10;
constexpr int k_attackFrames = 50;
constexpr float k_onsetRise = 2.0f;
constexpr float k_onsetFloor = 0.01f;
constexpr double k_onsetFraction = 0.1;
// A piece starts this far ahead of its onset, the first on silence: a stream's own start comes out
// weak, and what comes within its first 10 ms lands to a small fraction of a millisecond, deeper
// in it a burst may land milliseconds off.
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

// Offline, so that the engine places its output on the input's time scale from the stream's
// start; the finer engine's standard window keeps attacks sharp and pitch exact there.
RubberBandStretcher::Options engineOptions(float envelopeFactor)
{
    return RubberBandStretcher::OptionProcessOffline | RubberBandStretcher::OptionEngineFiner |
           RubberBandStretcher::OptionThreadingNever | RubberBandStretcher::OptionTransientsMixed |
           (envelopeFactor == 1.0f ? RubberBandStretcher::OptionFormantShifted
                                   : RubberBandStretcher::OptionFormantPreserved);
}

// Where the attack whose first loud level frame starts at `frame` reaches a tenth of the level it
// rises to over the attack window, by the RMS over the last millisecond; no earlier than where it
// first stands out from what came before.
int refineOnset(const juce::AudioBuffer<float>& source, int frame, int millisecond)
{
    const int length = source.getNumSamples();
    const int from = std::max(0, frame - 2 * millisecond);
    const int to = std::min(length, frame + k_attackFrames * millisecond);
    const auto power = [&source](int at)
    {
        double sum = 0.0;
        for (int channel = 0; channel < source.getNumChannels(); ++channel)
            sum += std::pow(static_cast<double>(source.getSample(channel, at)), 2.0);
        return sum;
    };
    std::vector<double> energy(static_cast<std::size_t>(std::max(0, to - from)), 0.0);
    double sum = 0.0;
    for (int at = from; at < to; ++at)
    {
        sum += power(at) - (at - millisecond >= from ? power(at - millisecond) : 0.0);
        energy[static_cast<std::size_t>(at - from)] = sum;
    }
    const auto energyAt = [&](int at) { return energy[static_cast<std::size_t>(at - from)]; };
    double attackPeak = 0.0;
    for (int at = frame; at < to; ++at)
        attackPeak = std::max(attackPeak, energyAt(at));
    const int scanFrom = std::max(from, frame - millisecond);
    const double threshold = std::max(k_onsetFraction * k_onsetFraction * attackPeak, 2.0 * energyAt(scanFrom));
    for (int at = scanFrom; at < to; ++at)
        if (energyAt(at) > threshold)
            return at;
    return frame;
}
} // namespace

std::vector<StretchedCopy::Piece> StretchedCopy::findPieces(const juce::AudioBuffer<float>& source, double sampleRate)
{
    std::vector<Piece> pieces{Piece{}};
    const int frame = msToFrames(k_levelFrameMs, sampleRate);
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
        return pieces;

    const int lead = msToFrames(k_leadMs, sampleRate);
    const int minPiece = msToFrames(k_minPieceMs, sampleRate);
    for (int k = 0; k < numFrames; ++k)
    {
        const auto current = level[static_cast<std::size_t>(k)];
        if (current <= k_onsetFloor * peak)
            continue;
        const auto first = level.begin() + std::max(0, k - k_lookBackFrames);
        const float before = k > 0 ? *std::max_element(first, level.begin() + k) : 0.0f;
        const int start = k * frame - lead;
        if (current > k_onsetRise * before && start >= pieces.back().start + minPiece)
            pieces.push_back({start, refineOnset(source, k * frame, frame)});
        // A sample that swells into its first sound holds its onset where it first rises to be heard.
        else if (pieces.size() == 1 && pieces.front().onset < 0)
            pieces.front().onset = refineOnset(source, k * frame, frame);
    }
    return pieces;
}

std::vector<int> StretchedCopy::findPieceStarts(const juce::AudioBuffer<float>& source, double sampleRate)
{
    std::vector<int> starts;
    for (const Piece& piece : findPieces(source, sampleRate))
        starts.push_back(piece.start);
    return starts;
}

StretchedCopy::~StretchedCopy()
{
    countHolding(false);
}

void StretchedCopy::countHolding(bool holding) noexcept
{
    if (holding != m_holdingAudio)
        s_holdingAudio += holding ? 1 : -1;
    m_holdingAudio = holding;
}

void StretchedCopy::clear()
{
    m_valid = false;
    m_played = juce::AudioBuffer<float>();
    m_audio.setSize(0, 0);
    countHolding(false);
}

bool StretchedCopy::render(const juce::AudioBuffer<float>& source, double sampleRate, const StretchFactors& factors,
                           int engineChannels, const KeepGoing& keepGoing)
{
    m_valid = false;
    m_played = juce::AudioBuffer<float>();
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

    m_audio.setSize(engineChannels, static_cast<int>(std::llround(outputLength)), false, false, false);
    m_audio.clear();
    countHolding(m_audio.getNumSamples() > 0);
    RubberBandStretcher engine(static_cast<std::size_t>(sampleRate), static_cast<std::size_t>(engineChannels),
                               engineOptions(envelopeFactor), static_cast<double>(stretch), static_cast<double>(pitch));
    engine.setFormantScale(1.0 / static_cast<double>(envelopeFactor));
    engine.setMaxProcessSize(k_chunkFrames);

    const std::vector<Piece> pieces = findPieces(source, sampleRate);
    const int overrun = msToFrames(k_overrunMs, sampleRate);
    const int fadeIn = msToFrames(k_fadeInMs, sampleRate);
    const auto toOutput = [stretch](double samples)
    { return static_cast<int>(std::llround(samples * static_cast<double>(stretch))); };
    const int settle = msToFrames(k_settleMs, sampleRate);
    const int crossfade = std::max(1, toOutput(msToFrames(k_crossfadeMs, sampleRate)));
    // Where piece `index` takes over from the one before, in output frames, and its weight there.
    const auto takeover = [&](std::size_t index) { return toOutput(pieces[index].start + settle); };
    const auto rising = [crossfade](int frame, int from)
    { return std::clamp(static_cast<float>(frame - from) / static_cast<float>(crossfade), 0.0f, 1.0f); };

    std::optional<Resampler> resampler;
    if (pitch != 1.0f)
        resampler.emplace(static_cast<double>(pitch), engineChannels);

    juce::AudioBuffer<float> piece(engineChannels, k_chunkFrames);
    juce::AudioBuffer<float> output(engineChannels, 4 * k_chunkFrames);
    juce::AudioBuffer<float> streamAudio;
    std::vector<AttackSplice> splices;
    const int total = m_audio.getNumSamples();
    const int lead = msToFrames(k_leadMs, sampleRate);
    for (std::size_t index = 0; index < pieces.size(); ++index)
    {
        const bool first = index == 0;
        const bool last = index + 1 == pieces.size();
        const int streamStart = pieces[index].start - (first ? lead : 0);
        const int end = last ? length : std::min(length, pieces[index + 1].start + overrun);
        const int takesOver = first ? 0 : takeover(index);
        const int handsOver = last ? total : takeover(index + 1);
        engine.reset();
        engine.setTimeRatio(static_cast<double>(stretch));
        engine.setPitchScale(static_cast<double>(pitch));
        engine.setExpectedInputDuration(static_cast<std::size_t>(end - streamStart));

        // A piece cut from the middle of the audio opens with a short fade.
        const auto readPiece = [&](int from, int count)
        {
            for (int channel = 0; channel < engineChannels; ++channel)
            {
                auto* samples = piece.getWritePointer(channel);
                for (int i = 0; i < count; ++i)
                    samples[i] = from + i >= 0 ? source.getSample(channel, from + i) : 0.0f;
                for (int i = 0; !first && i < count && from + i - streamStart < fadeIn; ++i)
                    samples[i] *= static_cast<float>(from + i - streamStart) / static_cast<float>(fadeIn);
            }
        };
        for (int from = streamStart; from < end; from += k_chunkFrames)
        {
            const int count = std::min(k_chunkFrames, end - from);
            readPiece(from, count);
            engine.study(piece.getArrayOfReadPointers(), static_cast<std::size_t>(count), from + count >= end);
        }

        int streamLength = 0;
        const int expected = toOutput(end - streamStart) + 2 * k_chunkFrames;
        streamAudio.setSize(engineChannels, std::max(expected, streamAudio.getNumSamples()), false, false, true);
        const auto collect = [&]
        {
            for (int available = engine.available(); available > 0; available = engine.available())
            {
                const int count = std::min(available, output.getNumSamples());
                const auto got = static_cast<int>(
                    engine.retrieve(output.getArrayOfWritePointers(), static_cast<std::size_t>(count)));
                if (got <= 0)
                    break;
                if (streamLength + got > streamAudio.getNumSamples())
                    streamAudio.setSize(engineChannels, 2 * (streamLength + got), true, false, true);
                for (int channel = 0; channel < engineChannels; ++channel)
                    streamAudio.copyFrom(channel, streamLength, output, channel, 0, got);
                streamLength += got;
            }
        };
        for (int from = streamStart; from < end; from += k_chunkFrames)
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

        const StreamAudio stream{streamAudio, toOutput(streamStart), streamLength};
        AttackSplice splice;
        const bool spliced = pieces[index].onset >= 0 &&
                             splice.plan(source, sampleRate, pieces[index].onset, stretch, pitch, engineChannels,
                                         splices.empty() ? 0 : splices.back().end(), first ? 0 : takesOver + crossfade,
                                         handsOver, stream, resampler ? &*resampler : nullptr);
        for (int frame = takesOver; frame < std::min(total, last ? total : handsOver + crossfade); ++frame)
        {
            const float weight =
                (first ? 1.0f : rising(frame, takesOver)) * (last ? 1.0f : 1.0f - rising(frame, handsOver));
            const int at = spliced ? splice.streamFrame(frame) : frame;
            for (int channel = 0; channel < engineChannels; ++channel)
                m_audio.addSample(channel, frame, weight * stream.at(channel, at));
        }
        if (spliced)
            splices.push_back(std::move(splice));
    }
    for (const AttackSplice& splice : splices)
        splice.applyTo(m_audio, engineChannels);
    if (engineChannels < numChannels)
        referToSpread(m_played, m_audio, numChannels);

    m_factors = factors;
    m_scale = static_cast<double>(stretch);
    m_valid = true;
    return true;
}
} // namespace Velmo::Core::Sample
