// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/AttackSplice.h"

#include "Core/Sample/Resampler.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Velmo::Core::Sample
{
namespace
{
// Before the onset, far enough back to cover the engine's smear of the attack ahead of itself;
// after it, the attack's first milliseconds. The fades: in from the streams, out into the stream.
constexpr double k_leadMs = 10.0;
constexpr double k_entryFadeMs = 1.0;
constexpr double k_attackMs = 5.0;
constexpr double k_exitFadeMs = 2.0;
// Lags within a millisecond either way first; a low tone may need up to half its period.
constexpr double k_nearLagMs = 1.0;
constexpr double k_wideLagMs = 6.0;
// The attack and the stream are compared over a few milliseconds from the exit on, below a corner
// where a partial weighs by its period squared.
constexpr double k_matchMs = 5.0;
constexpr double k_lowCornerMs = 2.0;
constexpr double k_strongMatch = 0.7;
// Peaks this close to the best count as good: the nearest is taken.
constexpr double k_peakTolerance = 0.02;
// A rise sharper than this in power over a millisecond is spliced; a smoother one where its stream
// comes more than a few frames late or weaker than this share of the source's power.
constexpr double k_sharpRise = 8.0;
constexpr int k_lateFrames = 3;
constexpr double k_keptLevel = 0.89;
// The attack plays at the note's pitch, not at the stretch's pace: it is placed so that its first
// millisecond lands, on the whole, where the stretch puts it (the point this far into it exactly),
// but with its onset no further than k_driftMs from its own place.
constexpr double k_placedMs = 0.5;
constexpr double k_driftMs = 0.125;

// The normalised correlation of a and b over frames [from, from + length).
template <typename A, typename B>
double correlation(int channels, int from, int length, const A& a, const B& b)
{
    double product = 0.0, energyA = 0.0, energyB = 0.0;
    for (int channel = 0; channel < channels; ++channel)
        for (int frame = from; frame < from + length; ++frame)
        {
            const auto x = static_cast<double>(a(channel, frame));
            const auto y = static_cast<double>(b(channel, frame));
            product += x * y;
            energyA += x * x;
            energyB += y * y;
        }
    return energyA > 0.0 && energyB > 0.0 ? product / std::sqrt(energyA * energyB) : 0.0;
}

// The gains of what fades out and what fades in at x in [0, 1], for material that correlates by
// `match`: complementary in amplitude where it matches, in power where it does not, so that the
// level holds through the fade.
std::pair<float, float> fadeGains(double x, double match)
{
    x = std::clamp(x, 0.0, 1.0);
    match = std::clamp(match, -0.5, 1.0);
    const double out = 1.0 - x;
    const double norm = std::sqrt(out * out + x * x + 2.0 * out * x * match);
    return {static_cast<float>(out / norm), static_cast<float>(x / norm)};
}

// A one-pole low-pass of signal over [from, count), run in from `warmUp` frames earlier.
template <typename Signal>
void lowPass(const Signal& signal, int channels, int from, int count, int warmUp, double pole,
             juce::AudioBuffer<float>& into)
{
    into.setSize(channels, count, false, false, true);
    for (int channel = 0; channel < channels; ++channel)
    {
        double state = 0.0;
        for (int frame = from - warmUp; frame < from + count; ++frame)
        {
            state = pole * state + (1.0 - pole) * static_cast<double>(signal(channel, frame));
            if (frame >= from)
                into.setSample(channel, frame - from, static_cast<float>(state));
        }
    }
}

// The mean power over the millisecond up to each frame of [from, to) of a signal.
template <typename Signal>
std::vector<double> trailingPower(const Signal& signal, int channels, int from, int to, int millisecond)
{
    std::vector<double> levels(static_cast<std::size_t>(std::max(0, to - from)), 0.0);
    const auto power = [&](int frame)
    {
        double sum = 0.0;
        for (int channel = 0; channel < channels; ++channel)
            sum += std::pow(static_cast<double>(signal(channel, frame)), 2.0);
        return sum;
    };
    double sum = 0.0;
    for (int frame = from - millisecond; frame < to; ++frame)
    {
        sum += power(frame) - power(frame - millisecond);
        if (frame >= from)
            levels[static_cast<std::size_t>(frame - from)] = std::max(0.0, sum) / millisecond;
    }
    return levels;
}

// Whether the onset's stream needs the source's attack. A sharp onset, whose power over the last
// millisecond grows k_sharpRise times over the millisecond after, the engine always blunts. A
// smoother one it keeps, a tone's at least: unless its stream reaches the source's level at the
// onset later than the stretch puts it, or comes weaker over the millisecond after (a noise's).
bool needsAttack(const juce::AudioBuffer<float>& source, double sampleRate, int onset, double stretch, int channels,
                 const StreamAudio& stream)
{
    const int millisecond = msToFrames(1.0, sampleRate);
    const auto sourceAt = [&source](int channel, int frame)
    { return frame >= 0 && frame < source.getNumSamples() ? source.getSample(channel, frame) : 0.0f; };
    const auto sourceLevels = trailingPower(sourceAt, channels, onset, onset + millisecond + 1, millisecond);
    const double threshold = sourceLevels.front();
    if (sourceLevels.back() >= k_sharpRise * threshold)
        return true;

    // Over the stream's frames around the onset, its level and the source's where the stretch puts it.
    const auto place = static_cast<int>(std::llround(onset * stretch));
    const int from = place - msToFrames(k_matchMs, sampleRate);
    const int to = place + msToFrames(k_matchMs, sampleRate);
    const auto streamLevels = trailingPower([&stream](int channel, int frame) { return stream.at(channel, frame); },
                                            channels, from, to, millisecond);
    const int sourceFrom = onset + static_cast<int>(std::floor((from - place) / stretch)) - 1;
    const int sourceTo = onset + static_cast<int>(std::ceil((to - place) / stretch)) + 1;
    const int stretchedMillisecond = std::max(1, static_cast<int>(std::lround(millisecond / stretch)));
    const auto stretchedLevels = trailingPower(sourceAt, channels, sourceFrom, sourceTo, stretchedMillisecond);
    const auto stretched = [&](int frame)
    {
        const auto at = onset + static_cast<long>(std::lround((frame - place) / stretch)) - sourceFrom;
        return stretchedLevels[static_cast<std::size_t>(std::clamp<long>(at, 0, std::ssize(stretchedLevels) - 1))];
    };
    const auto firstReaching = [&](const auto& level)
    {
        int frame = from;
        while (frame < to && level(frame) < threshold)
            ++frame;
        return frame;
    };
    const auto streamLevel = [&](int frame) { return streamLevels[static_cast<std::size_t>(frame - from)]; };
    const int expected = firstReaching(stretched);
    if (firstReaching(streamLevel) > expected + k_lateFrames)
        return true;
    double kept = 0.0, own = 0.0;
    for (int frame = expected; frame < std::min(to, expected + millisecond); ++frame)
    {
        kept += streamLevel(frame);
        own += stretched(frame);
    }
    return kept < own * k_keptLevel;
}
} // namespace

bool AttackSplice::plan(const juce::AudioBuffer<float>& source, double sampleRate, int onset, float stretch,
                        float pitch, int channels, int lower, int alone, int upper, const StreamAudio& stream,
                        Resampler* resampler)
{
    const auto s = static_cast<double>(stretch);
    const auto p = static_cast<double>(pitch);
    if (!needsAttack(source, sampleRate, onset, s, channels, stream))
        return false;
    // Output frame n sounds the source at onset + (n - exactAnchor) * pitch.
    const double placed = k_placedMs * 0.001 * sampleRate;
    const double drift =
        std::clamp(placed * (1.0 / p - s), -k_driftMs * 0.001 * sampleRate, k_driftMs * 0.001 * sampleRate);
    const double exactAnchor = onset * s - drift;
    const auto anchor = static_cast<int>(std::llround(exactAnchor));
    m_exitFade = msToFrames(k_exitFadeMs, sampleRate);
    m_entry = std::max({0, lower, anchor - msToFrames(k_leadMs, sampleRate)});
    m_entryFade = std::min(anchor - m_entry, msToFrames(k_entryFadeMs, sampleRate));
    m_exit =
        std::min(anchor + static_cast<int>(std::lround(msToFrames(k_attackMs, sampleRate) / p)), upper - m_exitFade);
    m_lag = 0;
    if (m_exit < std::max(alone, anchor + msToFrames(1.0, sampleRate)))
        return false;

    const int matchFrames = std::max(m_exitFade, msToFrames(k_matchMs, sampleRate));
    const int frames = m_exit + matchFrames - m_entry;
    m_attack.setSize(channels, frames, false, false, true);
    const double from = onset - (exactAnchor - m_entry) * p;
    if (resampler != nullptr)
    {
        if (!resampler->render(source, from, m_attack, frames))
            return false;
    }
    else
    {
        const auto origin = static_cast<int>(std::lround(from));
        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < frames; ++i)
            {
                const int at = origin + i;
                m_attack.setSample(channel, i,
                                   at >= 0 && at < source.getNumSamples() ? source.getSample(channel, at) : 0.0f);
            }
    }

    m_lag = chooseLag(stream, channels, sampleRate);
    m_exitMatch = correlation(
        channels, m_exit, m_exitFade, [this](int channel, int frame) { return attackAt(channel, frame); },
        [&stream, this](int channel, int frame) { return stream.at(channel, frame + m_lag); });
    return true;
}

int AttackSplice::chooseLag(const StreamAudio& stream, int channels, double sampleRate)
{
    const int matchFrames = m_attack.getNumSamples() - (m_exit - m_entry);
    const int reach = msToFrames(k_wideLagMs, sampleRate);
    const int nearReach = std::min(reach, msToFrames(k_nearLagMs, sampleRate));
    const double pole = std::exp(-1.0 / (k_lowCornerMs * 0.001 * sampleRate));
    const int warmUp = std::min(m_exit - m_entry, 4 * msToFrames(k_lowCornerMs, sampleRate));
    juce::AudioBuffer<float> lowAttack, lowStream;
    lowPass([this](int channel, int frame) { return attackAt(channel, frame); }, channels, m_exit, matchFrames, warmUp,
            pole, lowAttack);
    lowPass([&stream](int channel, int frame) { return stream.at(channel, frame); }, channels, m_exit - reach,
            matchFrames + 2 * reach, warmUp, pole, lowStream);

    std::vector<double> match(static_cast<std::size_t>(2 * reach + 1), -2.0);
    const auto matchAt = [&](int lag) -> double&
    {
        auto& value = match[static_cast<std::size_t>(lag + reach)];
        if (value < -1.5)
            value = correlation(
                channels, 0, matchFrames, [&](int channel, int frame) { return lowAttack.getSample(channel, frame); },
                [&](int channel, int frame) { return lowStream.getSample(channel, frame + lag + reach); });
        return value;
    };
    // A tone matches once a period: of the peaks about as good as the best, the nearest.
    const auto nearestPeak = [&](int within, double atLeast)
    {
        double best = -1.0;
        for (int lag = -within; lag <= within; ++lag)
            best = std::max(best, matchAt(lag));
        const auto isPeak = [&](int lag)
        {
            return matchAt(lag) >= std::max(atLeast, best - k_peakTolerance) &&
                   (lag == -within || matchAt(lag) >= matchAt(lag - 1)) &&
                   (lag == within || matchAt(lag) >= matchAt(lag + 1));
        };
        for (int distance = 0; distance <= within; ++distance)
        {
            const bool before = isPeak(-distance);
            const bool after = isPeak(distance);
            if (before || after)
                return before && (!after || matchAt(-distance) > matchAt(distance)) ? -distance : distance;
        }
        return 0;
    };
    int lag = nearestPeak(nearReach, -1.0);
    if (matchAt(lag) < k_strongMatch)
        lag = nearestPeak(reach, k_strongMatch);
    return matchAt(lag) >= k_strongMatch ? lag : 0;
}

void AttackSplice::applyTo(juce::AudioBuffer<float>& copy, int channels) const
{
    const int last = std::min(end(), copy.getNumSamples());
    const double entryMatch = correlation(
        channels, m_entry, m_entryFade, [&copy](int channel, int frame) { return copy.getSample(channel, frame); },
        [this](int channel, int frame) { return attackAt(channel, frame); });
    for (int channel = 0; channel < channels; ++channel)
    {
        float* out = copy.getWritePointer(channel);
        for (int frame = m_entry; frame < last; ++frame)
        {
            const float attack = attackAt(channel, frame);
            if (frame < m_entry + m_entryFade)
            {
                const auto [fading, rising] = fadeGains((frame - m_entry + 0.5) / m_entryFade, entryMatch);
                out[frame] = fading * out[frame] + rising * attack;
            }
            else if (frame < m_exit)
            {
                out[frame] = attack;
            }
            else
            {
                const auto [fading, rising] = fadeGains((frame - m_exit + 0.5) / m_exitFade, m_exitMatch);
                out[frame] = fading * attack + rising * out[frame];
            }
        }
    }
}
} // namespace Velmo::Core::Sample
