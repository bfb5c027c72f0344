// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Dsp/Algos/NoiseEnvelopeFollower.h"
#include "Dsp/Algos/NoiseLoopLibrary.h"
#include "Dsp/Algos/ToneFilter.h"
#include "Dsp/Algos/WavSampleSound.h"
#include "Dsp/MixableEffectBase.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// Lays one of the fifteen noise loops under the signal: at a constant level while the host
// transport plays, pushed down by the input, or following the input above a threshold. The
// loops are the process's shared copies; one not yet made for this rate is asked for from the
// audio thread, stays silent until it is ready, then fades in.
class NoiseLoopProcessor : public MixableEffectBase
{
public:
    enum Mode : int
    {
        Constant = 0,
        Ducked = 1,
        Dynamic = 2
    };

    static constexpr int k_numSources = NoiseLoopClient::k_numLoops;

    explicit NoiseLoopProcessor(NoiseLoopLibrary& library = NoiseLoopLibrary::getInstance());

    // 0..14; other values are ignored.
    void setSource(int index) noexcept;
    void setMode(int mode) noexcept;
    void setThreshold(float thresholdDb) noexcept { m_thresholdDb.fill(thresholdDb); }
    void setRelease(float ms) noexcept;
    void setGainDb(float gainDb) noexcept;
    void setTilt(double percent) { m_tone.setTilt(percent); }
    void setPositionInfo(const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept;
    // Off the audio thread, while it does not run, after a prepare: makes the loop of that index
    // ready at the prepared rate now rather than on the library's worker once the audio asks for
    // it, so that an offline render never depends on when the worker finishes.
    void makeLoopReady(int index);

    // A layer that does not sound at prepare (switched off or at mix 0) leaves its loop until it
    // first plays, so an instance whose layer never sounds decodes none. Offline, where the audio
    // thread may wait, the loop is made then, and what plays is what a loop made at prepare would
    // have played; in real time it is asked of the worker then, as a source chosen while playing is.
    void setNonRealtime(bool nonRealtime) noexcept { m_nonRealtime = nonRealtime; }
    // Whether the layer around the player is silent; the next prepare reads it.
    void setLayerSilent(bool silent) noexcept { m_layerSilent = silent; }

    // Audio thread, as a new preset's state arrives with source `kept`: the loops of the other
    // sources are let go, each once its sound has faded out, where they would otherwise stay held
    // for as long as the player lives. Until the player has `kept` selected (the state's source may
    // reach it a block or two later) it keeps at that. A source selected again is then made again,
    // as one never selected is.
    void releaseUnusedLoops(int kept) noexcept;
    // Audio thread, while nothing runs this player and nothing it plays is heard: the fades of the
    // sources a release waits for end at once, so that their loops go now rather than once the
    // player runs again (which a layer switched off may never do).
    void settleReleasedFades() noexcept;

    int getSource() const noexcept { return m_source; }
    int getMode() const noexcept { return m_mode; }
    // Selected, but its loop is not ready at this rate yet.
    bool isWaitingForSource() const noexcept { return m_waiting; }
    // The source whose loop prepare left for the first play, or -1.
    int getLeftSource() const noexcept { return m_left; }
    const WavSampleSound& getSound(int index) const { return m_sounds[static_cast<std::size_t>(index)]; }
    const NoiseEnvelopeFollower& getFollowerA() const noexcept { return m_followerA; }
    const NoiseEnvelopeFollower& getFollowerB() const noexcept { return m_followerB; }
    const Tolvane::Algos::ToneFilter& getToneFilter() const noexcept { return m_tone; }

protected:
    void prepareEffect(const juce::dsp::ProcessSpec& spec) override;
    void processEffect(juce::AudioBuffer<float>& buffer) override;

private:
    void startSourceWhenReady() noexcept;
    void takeLeftLoop() noexcept;
    void releaseSilentLoops() noexcept;

    juce::Optional<juce::AudioPlayHead::PositionInfo> m_position;
    std::array<float, NoiseEnvelopeFollower::k_numChannels> m_thresholdDb{-12.0f, -12.0f};
    NoiseEnvelopeFollower m_followerA;
    NoiseEnvelopeFollower m_followerB;
    NoiseLoopClient m_loops;
    std::array<WavSampleSound, k_numSources> m_sounds;
    juce::AudioBuffer<float> m_noise;
    int m_source = 0;
    int m_mode = Constant;
    bool m_waiting = true;
    bool m_releasing = false;
    int m_kept = 0;
    // Its sound is as prepare would have left it with the loop, which it does not have yet.
    int m_left = -1;
    bool m_nonRealtime = false;
    bool m_layerSilent = false;
    Tolvane::Algos::ToneFilter m_tone;
};
