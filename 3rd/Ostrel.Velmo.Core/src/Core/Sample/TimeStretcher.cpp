// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/TimeStretcher.h"

#include "Core/Assert.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>

namespace Velmo::Core::Sample
{
namespace
{
using RubberBand::RubberBandStretcher;

// One processing step hands the engine this much of the pending input.
constexpr int k_stepFrames = 256;
constexpr std::size_t k_warmUpFrames = 1024;
constexpr int k_sizingPasses = 4;

// Mixed transients keep drum attacks crisp without the phase resets that detune steady tones in
// the faster engine; high consistency lets the pitch change from block to block without clicks.
// Formant handling is switched on only while the formants move (see applyFormant).
constexpr RubberBandStretcher::Options k_commonOptions =
    RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionThreadingNever |
    RubberBandStretcher::OptionTransientsMixed | RubberBandStretcher::OptionPitchHighConsistency |
    RubberBandStretcher::OptionFormantShifted;
} // namespace

TimeStretcher::TimeStretcher(int numChannels, double sampleRate, float minimumCombinedFactor, Engine engine,
                             int engineChannels)
    : m_numChannels(numChannels),
      m_engineChannels(engineChannels > 0 ? std::min(engineChannels, numChannels) : numChannels),
      m_sampleRate(sampleRate),
      m_minimumCombinedFactor(std::max(minimumCombinedFactor, k_minCombined)),
      m_engine(engine),
      m_stretcher(makeEngine(m_engineChannels, sampleRate, engine)),
      m_pending(static_cast<std::size_t>(numChannels), std::vector<float>(k_maxProcessFrames)),
      m_pendingPointers(static_cast<std::size_t>(numChannels)),
      m_silence(k_maxProcessFrames, 0.0f),
      m_silencePointers(static_cast<std::size_t>(numChannels), m_silence.data()),
      m_outputPointers(static_cast<std::size_t>(numChannels))
{
    CORE_ASSERT(numChannels > 0);
    ++s_alive;
}

TimeStretcher::~TimeStretcher()
{
    --s_alive;
}

std::unique_ptr<RubberBandStretcher> TimeStretcher::makeEngine(int numChannels, double sampleRate, Engine choice)
{
    const auto engine = choice == Engine::FinerShortWindow
                            ? RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionWindowShort
                            : RubberBandStretcher::OptionEngineFaster;
    auto stretcher = std::make_unique<RubberBandStretcher>(static_cast<std::size_t>(sampleRate),
                                                           static_cast<std::size_t>(numChannels),
                                                           k_commonOptions | engine, 1.0, 1.0);
    stretcher->setMaxProcessSize(k_maxProcessFrames);

    // The pitch resampler sizes its state for the ratios it has seen: show it both ends here so
    // that most of it is in place. Ending on the highest pitch keeps its delay as the engine
    // reports it; a voice's first note at a new, lower pitch may still grow it once.
    const std::vector<float> silence(k_warmUpFrames, 0.0f);
    const std::vector<const float*> channels(static_cast<std::size_t>(numChannels), silence.data());
    for (const float pitch : {k_minPitch, k_maxPitch})
    {
        stretcher->setPitchScale(static_cast<double>(pitch));
        for (int pass = 0; pass < 4; ++pass)
            stretcher->process(channels.data(), k_warmUpFrames, false);
    }
    stretcher->reset();
    stretcher->setTimeRatio(1.0);
    stretcher->setPitchScale(1.0);
    stretcher->setFormantScale(1.0);
    return stretcher;
}

int TimeStretcher::getFramesNeeded() const
{
    const auto required =
        static_cast<int>(std::min<std::size_t>(m_stretcher->getSamplesRequired(), k_maxProcessFrames));
    return std::max(1, required);
}

void TimeStretcher::feedStartPadIfDue()
{
    if (m_primed)
    {
        m_primed = false;
        // Primed at other factors: the start belongs to those, so start again at these.
        if (m_stretch != m_primedStretch || m_pitch != m_primedPitch)
        {
            m_stretcher->reset();
            m_startPadDue = true;
        }
    }
    if (!m_startPadDue)
        return;
    m_startPadDue = false;
    startStream();
}

// Every stream starts the same way, primed or on the spot, so that all land alike: the start pad,
// then silence until the resampler has run (it builds its state for the ratio after every reset,
// which allocates), discarding what comes out until only the start delay is in flight. The
// factors are set by now, as the pad and the delay depend on them.
void TimeStretcher::startStream()
{
    const int inFlight = static_cast<int>(m_stretcher->getStartDelay());
    for (std::size_t channel = 0; channel < m_outputPointers.size(); ++channel)
        m_outputPointers[channel] = m_pending[channel].data();
    // A frame per call, as the stream goes on (see processStep): the pad is the start of the first
    // call. What the silence after it becomes is counted from its whole length, so that no
    // rounding adds up.
    std::int64_t silenceFed = -static_cast<std::int64_t>(m_stretcher->getPreferredStartPad());
    std::int64_t discarded = 0;
    const auto toDiscard = [&]
    {
        const double expected =
            static_cast<double>(std::max<std::int64_t>(0, silenceFed)) * static_cast<double>(m_stretch);
        return static_cast<std::int64_t>(std::llround(expected)) - discarded;
    };
    bool producedOutput = false;
    for (int frame = 0; frame < 64 && !(producedOutput && toDiscard() <= 0); ++frame)
    {
        const int count = getFramesNeeded();
        m_stretcher->process(m_silencePointers.data(), static_cast<std::size_t>(count), false);
        silenceFed += count;
        while (toDiscard() > 0 && m_stretcher->available() > 0)
        {
            const auto wanted = std::min<std::int64_t>({m_stretcher->available(), toDiscard(), k_maxProcessFrames});
            discarded += static_cast<std::int64_t>(
                m_stretcher->retrieve(m_outputPointers.data(), static_cast<std::size_t>(wanted)));
            producedOutput = true;
        }
    }
    m_startDelayToDiscard = inFlight + static_cast<int>(std::max<std::int64_t>(0, toDiscard()));
}

int TimeStretcher::retrieve(float* const* output, int outputCapacity)
{
    int written = 0;
    for (;;)
    {
        const int available = m_stretcher->available();
        if (available <= 0)
            break;
        if (m_startDelayToDiscard > 0)
        {
            // The discarded frames go through the caller's buffer and are overwritten below.
            const int count = std::min({available, m_startDelayToDiscard, outputCapacity});
            if (count <= 0)
                break;
            m_stretcher->retrieve(output, static_cast<std::size_t>(count));
            m_startDelayToDiscard -= count;
            continue;
        }
        const int count = std::min(available, outputCapacity - written);
        if (count <= 0)
            break;
        for (int channel = 0; channel < m_numChannels; ++channel)
            m_outputPointers[static_cast<std::size_t>(channel)] = output[channel] + written;
        const auto got =
            static_cast<int>(m_stretcher->retrieve(m_outputPointers.data(), static_cast<std::size_t>(count)));
        for (int channel = m_engineChannels; channel < m_numChannels; ++channel)
            std::copy_n(output[0] + written, got, output[channel] + written);
        written += got;
    }
    return written;
}

int TimeStretcher::process(const float* const* input, int numFrames, float* const* output, int outputCapacity)
{
    feedStartPadIfDue();
    numFrames = std::clamp(numFrames, 0, k_maxProcessFrames);
    if (numFrames > 0 && !m_finalSent)
    {
        m_stretcher->process(input, static_cast<std::size_t>(numFrames), false);
        m_inputPosition += numFrames;
    }
    return retrieve(output, outputCapacity);
}

int TimeStretcher::preProcess(const float* const* input, int numFrames)
{
    feedStartPadIfDue();
    // Input still pending from an earlier call goes first.
    while (getStepsNeeded() > 0)
        processStep();
    m_pendingFrames = std::clamp(numFrames, 0, k_maxProcessFrames);
    m_pendingOffset = 0;
    for (int channel = 0; channel < m_numChannels; ++channel)
        std::copy_n(input[channel], m_pendingFrames, m_pending[static_cast<std::size_t>(channel)].begin());
    return 0;
}

int TimeStretcher::getStepsNeeded() const
{
    return (m_pendingFrames - m_pendingOffset + k_stepFrames - 1) / k_stepFrames;
}

// The engine's stretch calculator counts one frame per call, whether the call completes a frame or
// not: fed in slices, its frame count runs ahead of the frames actually made and its drift
// correction pulls the output off the input's time scale. So the pending input goes to the
// engine in one call, at the last step, where the frame it completes is made anyway.
void TimeStretcher::processStep()
{
    const int count = std::min(k_stepFrames, m_pendingFrames - m_pendingOffset);
    if (count <= 0 || m_finalSent)
        return;
    m_pendingOffset += count;
    if (m_pendingOffset < m_pendingFrames)
        return;
    for (int channel = 0; channel < m_numChannels; ++channel)
        m_pendingPointers[static_cast<std::size_t>(channel)] = m_pending[static_cast<std::size_t>(channel)].data();
    m_stretcher->process(m_pendingPointers.data(), static_cast<std::size_t>(m_pendingFrames), false);
    m_inputPosition += m_pendingFrames;
}

int TimeStretcher::getProcessedData(float* const* output, int outputCapacity)
{
    while (getStepsNeeded() > 0)
        processStep();
    return retrieve(output, outputCapacity);
}

int TimeStretcher::flush(float* const* output, int outputCapacity)
{
    if (!m_finalSent)
    {
        feedStartPadIfDue();
        while (getStepsNeeded() > 0)
            processStep();
        m_stretcher->process(m_silencePointers.data(), 0, true);
        m_finalSent = true;
    }
    return retrieve(output, outputCapacity);
}

void TimeStretcher::clampFactors(float& stretch, float& pitch, float minimumCombinedFactor)
{
    stretch = std::isfinite(stretch) ? std::clamp(stretch, k_minStretch, k_maxStretch) : 1.0f;
    pitch = std::isfinite(pitch) ? std::clamp(pitch, k_minPitch, k_maxPitch) : 1.0f;
    if (pitch * stretch < minimumCombinedFactor)
        pitch = std::min(minimumCombinedFactor / stretch, k_maxPitch);
}

float TimeStretcher::validEnvelopeFactor(float factor)
{
    return factor > 0.0f && std::isfinite(factor) ? factor : 1.0f;
}

int TimeStretcher::setStretchAndPitch(float stretch, float& pitch)
{
    clampFactors(stretch, pitch, m_minimumCombinedFactor);
    if (stretch != m_stretch)
        m_stretcher->setTimeRatio(stretch);
    if (pitch != m_pitch)
    {
        m_stretcher->setPitchScale(pitch);
        m_sizedPitch = 0.0f;
    }
    m_pitch = pitch;
    m_stretch = stretch;
    return 0;
}

int TimeStretcher::setEnvelopeFactor(float factor)
{
    factor = validEnvelopeFactor(factor);
    if (factor != m_envelopeFactor)
    {
        m_envelopeFactor = factor;
        applyFormant();
    }
    return 0;
}

void TimeStretcher::applyFormant()
{
    // The scale is relative to the pitch-shifted spectrum: 1 leaves the formants where the shift
    // puts them, which the engine does without its envelope analysis, a good share of every frame's
    // cost. The analysis holds no state from frame to frame, so it can be switched at any time.
    m_stretcher->setFormantScale(1.0 / static_cast<double>(m_envelopeFactor));
    m_stretcher->setFormantOption(m_envelopeFactor == 1.0f ? RubberBandStretcher::OptionFormantShifted
                                                           : RubberBandStretcher::OptionFormantPreserved);
}

// The pitch resampler keeps two states and, after a reset, builds its new one from the other: it
// allocates unless that other has the size this ratio needs. Meeting this pitch, the lowest (whose
// state is the smallest) and this pitch again leaves both at this pitch's size, so that a reset on
// the audio thread at the same factors allocates nothing.
void TimeStretcher::sizeResamplerStates()
{
    // Both stay at this size while the pitch does.
    if (m_sizedPitch == m_pitch)
        return;
    m_sizedPitch = m_pitch;
    m_stretcher->reset();
    for (const float pitch : {m_pitch, k_minPitch, m_pitch})
    {
        m_stretcher->setPitchScale(static_cast<double>(pitch));
        for (int pass = 0; pass < k_sizingPasses; ++pass)
            m_stretcher->process(m_silencePointers.data(), k_warmUpFrames, false);
    }
}

void TimeStretcher::prime(float stretch, float pitch, float envelopeFactor)
{
    setStretchAndPitch(stretch, pitch);
    setEnvelopeFactor(envelopeFactor);
    sizeResamplerStates();

    // The stream's start runs the engine until it has produced output, where it allocates.
    m_stretcher->reset();
    m_startPadDue = true;
    feedStartPadIfDue();
    m_primed = true;
    m_primedStretch = m_stretch;
    m_primedPitch = m_pitch;
}

void TimeStretcher::reset()
{
    m_stretcher->reset();
    m_primed = false;
    m_startPadDue = true;
    m_finalSent = false;
    m_startDelayToDiscard = 0;
    m_inputPosition = 0;
    m_pendingFrames = 0;
    m_pendingOffset = 0;
}
} // namespace Velmo::Core::Sample
