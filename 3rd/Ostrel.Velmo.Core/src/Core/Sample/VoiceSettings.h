// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <optional>

namespace Velmo::Core::Sample
{
// A voice's playing state: written on the audio thread, read by the editor for display only.
struct SoundState
{
    bool IsPlaying = false;
    int midiChannel = 0;
    int position = 0;
    float progress = 0.0f;
};

// A key's current sound settings. Times in seconds, pitches in semitones. Written and read on the
// audio thread only: by parameter callbacks, per-note overrides and the renderer.
struct TemporaryProperties
{
    float Attack = 0.002f;
    std::optional<float> AttackOverride;
    float Release = 0.1f;
    std::optional<float> ReleaseOverride;
    float Pan = 0.0f;
    float Gain = 1.0f;
    std::optional<float> VolumeOverride;
    float PitchOffset = 0.0f;
    std::optional<float> PitchOverride;
    float Fine = 0.0f;
    float Formant = 0.0f;
    float Start = 0.0f;
    float End = 1.0f;
    bool Forward = true;
    bool Loop = true;
    bool Pendulum = false;
    std::optional<int> ChokeGroup;
    std::optional<float> Speed;
    bool Latch = false;
    bool Oneshot = false;
    bool Relative = false;
    bool PitchSyncTime = false;
    bool Warp = true;
    float FadeMs = 2.0f;
};

// How a key's sample parameters become its sound settings.
namespace VoiceSettings
{
constexpr float k_minimumFadeMs = 2.0f;

inline float millisecondsToSeconds(float milliseconds)
{
    return milliseconds * 0.001f;
}

// -100 (left) .. +100 (right) to -1 .. +1.
inline float panFromPercent(float percent)
{
    return (percent + 100.0f) * 2.0f / 200.0f - 1.0f;
}

// Anything at or below -120 dB is silence.
inline float gainFromDecibels(float decibels)
{
    return decibels > -120.0f ? std::pow(10.0f, decibels * 0.05f) : 0.0f;
}

// Cents are hundredths of a semitone: the -50..+50 control spans half a semitone either way.
inline float fineFromCents(float cents)
{
    return cents * 0.01f;
}

inline float clampUnit(float value)
{
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

// 0 "Forwards", 1 "Backwards".
inline bool forwardFromDirectionChoice(int choice)
{
    return choice == 0;
}

// 0 "-" is no group, 1..4 that group.
inline std::optional<int> chokeGroupFromChoice(int choice)
{
    return choice >= 1 && choice <= 4 ? std::optional<int>(choice) : std::nullopt;
}

// 0 "Normal", 1 "Double" (the region plays in half the time), 2 "Half".
inline std::optional<float> speedFromChoice(int choice)
{
    if (choice == 1)
        return 0.5f;
    if (choice == 2)
        return 2.0f;
    return std::nullopt;
}

enum class PlaybackMode
{
    Hold = 0,
    Latch = 1,
    Relative = 2,
    Oneshot = 3,
};

inline void applyPlaybackMode(TemporaryProperties& properties, PlaybackMode mode)
{
    properties.Latch = mode == PlaybackMode::Latch;
    properties.Relative = mode == PlaybackMode::Relative;
    properties.Oneshot = mode == PlaybackMode::Oneshot;
}

// 0 lets time follow pitch as on tape; 1 warps the sample to the song's tempo.
inline void applyWarpChoice(TemporaryProperties& properties, int choice)
{
    properties.Warp = choice == 1;
    properties.PitchSyncTime = choice == 0;
}

// Step messages carry milliseconds, cents and tenths of a decibel.
inline float overrideSecondsFromMilliseconds(int milliseconds)
{
    return static_cast<float>(milliseconds) * 0.001f;
}
inline float overrideSemitonesFromCents(int cents)
{
    return static_cast<float>(cents) * 0.01f;
}
inline float overrideDecibelsFromTenths(int tenths)
{
    return static_cast<float>(tenths) * 0.1f;
}

inline float effectiveFadeMs(float fadeMs)
{
    return fadeMs > k_minimumFadeMs ? fadeMs : k_minimumFadeMs;
}
} // namespace VoiceSettings
} // namespace Velmo::Core::Sample
