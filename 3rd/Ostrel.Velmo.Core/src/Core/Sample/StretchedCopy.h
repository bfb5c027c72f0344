// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <vector>

namespace Velmo::Core::Sample
{
// The factors a voice plays its sample at, as the renderer works them out.
struct StretchFactors
{
    float stretch = 1.0f;
    float pitch = 1.0f;
    float envelopeFactor = 1.0f;

    bool operator==(const StretchFactors& other) const
    {
        return stretch == other.stretch && pitch == other.pitch && envelopeFactor == other.envelopeFactor;
    }
    bool operator!=(const StretchFactors& other) const { return !(*this == other); }
    bool isUnity() const { return stretch == 1.0f && pitch == 1.0f && envelopeFactor == 1.0f; }
};

// A sample's whole audio stretched and pitched ahead of time, off the audio thread, so that a note
// whose factors stay put plays it like a plain sample: no engine work at the note-on, the same
// output whatever the threads do, and every attack where its place in the sample times the stretch
// puts it.
//
// The engine runs offline. What comes within the first few milliseconds of a stream lands
// precisely, while a burst deep inside a stream lands a few milliseconds off, depending on where it
// falls among the engine's frames. So a fresh stream starts a little before each onset, and takes
// over from the stream before it with a short crossfade ahead of the onset.
//
// Even so the engine blunts a sharp attack: its first millisecond comes out far weaker, and so
// later (and it may delay a noisy one too). There the onset's first milliseconds are the source's
// own, unstretched (only resampled to the note's pitch) and placed by the onset's stretched place,
// fading back into the stream where the two match best.
class StretchedCopy
{
public:
    // Longer copies are not made: such notes play through the live engine.
    static constexpr double k_maxSeconds = 64.0;

    StretchedCopy() = default;
    ~StretchedCopy();
    StretchedCopy(const StretchedCopy&) = delete;
    StretchedCopy& operator=(const StretchedCopy&) = delete;

    // Copies in the process that hold audio, made or being made.
    static int getNumHoldingAudio() noexcept { return s_holdingAudio.load(); }

    // Between engine calls; false stops the work (the copy is then not valid).
    using KeepGoing = std::function<bool()>;

    // Renders source at the factors: channels beyond engineChannels read the first, which the copy
    // holds once (see spreadChannels). False when stopped or too long; the copy then holds nothing.
    bool render(const juce::AudioBuffer<float>& source, double sampleRate, const StretchFactors& factors,
                int engineChannels, const KeepGoing& keepGoing);

    bool isValid() const { return m_valid; }
    void clear();
    // In the source's channels.
    const juce::AudioBuffer<float>& getAudio() const
    {
        return m_played.getNumChannels() > m_audio.getNumChannels() ? m_played : m_audio;
    }
    const StretchFactors& getFactors() const { return m_factors; }
    // Output samples per source sample: the stretch the engine really ran at.
    double getScale() const { return m_scale; }

    // One stream of the copy, in source samples: where it starts, and where the attack it is
    // there for rises (-1 when it holds none: a sample that starts without one).
    struct Piece
    {
        int start = 0;
        int onset = -1;
    };

    // The first piece starts at 0 and holds the sample's first onset, if it comes soon; the others
    // start 10 ms before every later onset that rises well above what precedes it. An onset lies
    // where its rise first passes a tenth of the attack's peak.
    static std::vector<Piece> findPieces(const juce::AudioBuffer<float>& source, double sampleRate);
    static std::vector<int> findPieceStarts(const juce::AudioBuffer<float>& source, double sampleRate);

private:
    void countHolding(bool holding) noexcept;

    // The engine's channels, and the source's read from them where it has more.
    juce::AudioBuffer<float> m_audio;
    juce::AudioBuffer<float> m_played;
    StretchFactors m_factors;
    double m_scale = 1.0;
    bool m_valid = false;
    bool m_holdingAudio = false;

    static inline std::atomic<int> s_holdingAudio{0};
};
} // namespace Velmo::Core::Sample
