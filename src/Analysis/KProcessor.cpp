// SPDX-License-Identifier: GPL-3.0-or-later
#include "Analysis/KProcessor.h"

#include "Analysis/Analysers.h"
#include "Analysis/Mixer.h"

#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <thread>

namespace ondrel
{
namespace
{
// Parameters the build reads; the others are stored and change nothing measured.
bool isBuildParameter(int id) noexcept
{
    // A new parameter that prepare reads must be listed here too, or changing it would leave the
    // old analysis running.
    switch (id)
    {
        case ProcessorParameters::FftSizeId:
        case ProcessorParameters::WindowId:
        case ProcessorParameters::OverlapId:
        case ProcessorParameters::FirstCycleFactorId:
        case ProcessorParameters::SecondCycleFactorId:
        case ProcessorParameters::SampleRateId:
            return true;
        default:
            return false;
    }
}

// Everything one build makes.
struct Analysis
{
    std::unique_ptr<FftAnalyser> fft;
    // Slots follow the order left, right, mix. prepare fills only k_mixSlot, so the others stay
    // null and every loop over them tests for that.
    std::array<std::unique_ptr<WaveformAnalyser>, 3> waveformAnalysers;
    std::unique_ptr<PhaseAnalyser> phase;
    std::array<std::unique_ptr<LevelAnalyser>, 3> levels;
    // The models are shared because the getters hand them out: a reader keeps its model alive
    // after a rebuild has replaced the set. The analysers are unique, as only the engine uses
    // them.
    std::shared_ptr<Spectrogram> spectrogram;
    std::shared_ptr<Spectrum> spectrum;
    std::array<std::shared_ptr<Waveform>, 3> waveforms;
    std::shared_ptr<PhaseCorrelation> phaseCorrelation;
    std::array<std::shared_ptr<Metering>, 3> meterings;
    std::unique_ptr<Mixer> mixer;
    int cycleSamples = 0;
};
} // namespace

// All mutable state here is guarded by lock, except hasData, which is atomic so that it can be
// read without waiting for a chunk.
struct KProcessor::Impl
{
    static constexpr int k_channels = 2;

    ProcessorParameters parameters;
    // True only while analysis matches the current build parameters; process ignores chunks when
    // it is false.
    bool prepared = false;
    std::atomic<bool> hasData{true};
    bool playing = false;
    // Bumped by every change the build reads, so that a build overtaken by one is not installed.
    std::uint64_t generation = 0;
    int builds = 0;
    // The fixed settings the analysers get: all 0.
    const SpectrumSettings spectrumSettings{};
    const float levelLookBack = 0.0f;
    const float peakAttack = 0.0f;
    const float rmsAttack = 0.0f;
    const float peakRelease = 0.0f;
    const float rmsRelease = 0.0f;

    // Mutable so that the const getters can take it.
    mutable std::mutex lock;
    // Serialises builds, which run outside the engine lock so that chunks never wait on one.
    std::mutex buildLock;
    Analysis analysis;
};

KProcessor::KProcessor() : m_impl(std::make_unique<Impl>()) {}

KProcessor::~KProcessor() = default;

// Returns true only when the stored value really changed; an unknown id, an equal value or a
// refused one gives false.
bool KProcessor::setParameter(int id, const ProcessorParameters::Value& value)
{
    const std::lock_guard lock(m_impl->lock);
    // The range tests come first so that getValue is never called with an id outside the table.
    if (id < 0 || id >= ProcessorParameters::k_count || m_impl->parameters.getValue(id) == value)
        return false;
    if (!m_impl->parameters.set(id, value))
        return false;
    if (isBuildParameter(id))
    {
        // The old analysis stays in place, so getters still return its models, but no chunk
        // reaches it until prepare installs a new one.
        m_impl->prepared = false;
        ++m_impl->generation;
    }
    return true;
}

ProcessorParameters KProcessor::getParameters() const
{
    const std::lock_guard lock(m_impl->lock);
    return m_impl->parameters;
}

// This is the cycle before scaling by the sample rate; factors 0.5 and 4 give 2, which prepare
// turns into 96000 samples at 48000 Hz.
float KProcessor::getCycleLength() const
{
    const std::lock_guard lock(m_impl->lock);
    return m_impl->parameters.get<float>(ProcessorParameters::FirstCycleFactorId) *
           m_impl->parameters.get<float>(ProcessorParameters::SecondCycleFactorId);
}

// False means the sizes were refused, memory ran out or shouldStop asked to stop. True does not
// prove that a set was installed: it is also returned when a parameter entry is empty or a change
// overtook the build, so ask isPrepared. With an empty entry cycleSamples is left untouched.
bool KProcessor::prepare(float& cycleSamples, const std::function<bool()>& shouldStop)
{
    // Always taken before lock, never while holding it; the reverse order could deadlock with a
    // running build.
    const std::lock_guard build(m_impl->buildLock);
    ProcessorParameters parameters;
    std::uint64_t generation = 0;
    {
        const std::lock_guard lock(m_impl->lock);
        // Tested after buildLock is held, so a caller that waited for another build finds its
        // result here and does not build again.
        if (m_impl->prepared)
        {
            cycleSamples = static_cast<float>(m_impl->analysis.cycleSamples);
            return true;
        }
        if (m_impl->parameters.hasEmptyEntry())
            return true;
        // The build works from this copy, and the generation tells at the end whether the copy is
        // still current.
        parameters = m_impl->parameters;
        generation = m_impl->generation;
    }
    // An empty std::function throws when called, so it is tested first and then means "never
    // stop".
    const auto stopping = [&shouldStop] { return shouldStop && shouldStop(); };

    const float sampleRate = parameters.get<float>(ProcessorParameters::SampleRateId);
    const float cycle = parameters.get<float>(ProcessorParameters::FirstCycleFactorId) *
                        parameters.get<float>(ProcessorParameters::SecondCycleFactorId) * sampleRate;
    cycleSamples = cycle;
    // Caps the index at 1: the build runs with 256 or 512 points, even when a larger size is set.
    const int sizeIndex = std::min(static_cast<int>(parameters.get<FtSize>(ProcessorParameters::FftSizeId)), 1);
    const int size = ondrel::getFftSize(sizeIndex);
    const Window window = parameters.get<Window>(ProcessorParameters::WindowId);
    const float overlap = parameters.get<float>(ProcessorParameters::OverlapId);
    const int hop = ondrel::getHopSize(sizeIndex, overlap);
    // With a cycle of 96000 samples, 512 points and overlap 0.75, the hop is 128 and a cycle holds
    // 750 steps.
    const int steps = getStepsPerCycle(cycle, sizeIndex, overlap);
    const auto bins = static_cast<std::uint64_t>(getNumBins(sizeIndex));

    // Refuse sizes of 0 and sizes beyond reason before anything is allocated.
    if (!(sampleRate <= k_maxSampleRate && cycle >= 1.0f && cycle <= k_maxCycleSamples) || hop < 1 || steps < 1 ||
        PhaseCorrelation::getLengthFor(sampleRate) < 1 || 2.0f * cycle < 4.0f)
        return false;
    // Converted only after the range check, which also turned away NaN; the fraction of a sample
    // is dropped.
    const auto cycleCount = static_cast<std::uint64_t>(cycle);
    // Half the spacing between bins: 48000 / 512 x 0.5 = 46.875 Hz, with the top at half the
    // sample rate.
    const float lowest = sampleRate / static_cast<float>(size) * 0.5f;
    const float highest = sampleRate * 0.5f;

    // Filled locally, so any early return frees the partial set and leaves the installed one as it
    // was.
    Analysis next;
    try
    {
        next.cycleSamples = static_cast<int>(cycleCount);
        next.fft = std::make_unique<FftAnalyser>(cycle, sampleRate, sizeIndex, window, overlap);
        next.waveformAnalysers[k_mixSlot] = std::make_unique<WaveformAnalyser>(sampleRate, sizeIndex, overlap);
        // Asked between the larger allocations, so that a build no longer wanted ends early.
        if (stopping())
            return false;
        // Holds two cycles of columns, as the waveform below holds two cycles of samples; 750
        // steps give 1500 columns.
        next.spectrogram =
            std::make_shared<Spectrogram>(2 * static_cast<std::uint64_t>(steps), bins, lowest, highest, steps);
        next.spectrum = std::make_shared<Spectrum>(bins, lowest, highest);
        next.waveforms[k_mixSlot] = std::make_shared<Waveform>(2 * cycleCount, 4);
        if (stopping())
            return false;
        next.phase = std::make_unique<PhaseAnalyser>(sampleRate);
        next.phaseCorrelation = std::make_shared<PhaseCorrelation>(sampleRate);
        auto& level = next.levels[k_mixSlot];
        level = std::make_unique<LevelAnalyser>(static_cast<std::size_t>(cycleCount), sampleRate);
        level->setPeakAttack(m_impl->peakAttack);
        level->setRmsAttack(m_impl->rmsAttack);
        level->setPeakRelease(m_impl->peakRelease);
        level->setRmsRelease(m_impl->rmsRelease);
        next.meterings[k_mixSlot] = std::make_shared<Metering>();
        next.mixer = std::make_unique<Mixer>(MixMode::Mono);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    catch (const std::length_error&)
    {
        return false;
    }
    if (stopping())
        return false;

    // Declared outside the block below so that it outlives the lock guard.
    Analysis previous;
    {
        const std::lock_guard lock(m_impl->lock);
        // A build parameter changed meanwhile: the new set is dropped and prepared stays false, so
        // the next call builds from the new values.
        if (generation != m_impl->generation)
            return true;
        previous = std::exchange(m_impl->analysis, std::move(next));
        m_impl->prepared = true;
        m_impl->hasData.store(true);
        ++m_impl->builds;
    }
    // The old set is freed here, outside the lock.
    return true;
}

// Runs one chunk through all analysers while holding the lock, so setters, getters and the swap in
// prepare wait until it ends. A chunk that does not fit, or arrives before a build, is dropped
// without a sign to the caller.
void KProcessor::process(std::span<const float> left, std::span<const float> right, int channels)
{
    {
        const std::lock_guard lock(m_impl->lock);
        Impl& impl = *m_impl;
        if (impl.parameters.hasEmptyEntry())
        {
            impl.prepared = false;
            return;
        }
        if (channels != Impl::k_channels || !impl.prepared || left.size() != right.size())
            return;
        Analysis& a = impl.analysis;
        // Must run before getOutput is read, since the third span is this chunk's mix.
        a.mixer->mix(left, right);
        const std::span<const float> mix = a.mixer->getOutput();
        const std::array<std::span<const float>, 3> spans{left, right, mix};
        // Goes ahead of the waveforms because they need the number of samples it moved past.
        const int consumed = a.fft->process(*a.spectrogram, *a.spectrum, spans, impl.spectrumSettings);
        for (std::size_t slot = 0; slot < 3; ++slot)
            if (a.waveformAnalysers[slot] != nullptr && a.waveforms[slot] != nullptr)
                a.waveformAnalysers[slot]->process(*a.waveforms[slot], spans[slot], consumed);
        a.phase->process(*a.phaseCorrelation, left, right);
        for (std::size_t slot = 0; slot < 3; ++slot)
            if (a.levels[slot] != nullptr && a.meterings[slot] != nullptr)
                a.levels[slot]->process(*a.meterings[slot], spans[slot], impl.levelLookBack);
    }
    // Let other threads in between chunks of a busy analysis.
    std::this_thread::yield();
}

// Has no effect unless setPlaying(true) came first.
void KProcessor::setPosition(float position)
{
    const std::lock_guard lock(m_impl->lock);
    if (!m_impl->playing)
        return;
    // Written so that NaN, which fails the comparison, becomes 0 just like a negative position.
    const float stored = position > 0.0f ? position : 0.0f;
    Analysis& a = m_impl->analysis;
    // The models are null until the first build is installed.
    if (a.spectrogram != nullptr)
        a.spectrogram->setPosition(stored);
    for (auto& waveform : a.waveforms)
        if (waveform != nullptr)
            waveform->setPosition(stored);
}

// Returns true only when the state changed, so a caller can react to the change alone.
bool KProcessor::setPlaying(bool playing)
{
    const std::lock_guard lock(m_impl->lock);
    if (m_impl->playing == playing)
        return false;
    m_impl->playing = playing;
    return true;
}

// Rewinds the models in place, so readers keep valid pointers and no rebuild is needed. Spectrum,
// phase and level state is not reset here.
void KProcessor::resetModels()
{
    const std::lock_guard lock(m_impl->lock);
    Analysis& a = m_impl->analysis;
    if (a.spectrogram != nullptr)
        a.spectrogram->rewind(0.0f);
    for (auto& waveform : a.waveforms)
        if (waveform != nullptr)
            waveform->rewind(0.0f);
    if (a.fft != nullptr)
        a.fft->reset();
    for (auto& analyser : a.waveformAnalysers)
        if (analyser != nullptr)
            analyser->reset();
    // Stays false until prepare installs another build.
    m_impl->hasData.store(false);
}

bool KProcessor::hasData() const noexcept
{
    return m_impl->hasData.load();
}

bool KProcessor::isPrepared() const noexcept
{
    const std::lock_guard lock(m_impl->lock);
    return m_impl->prepared;
}

// Counts installed builds only; failed, stopped or overtaken ones do not add to it.
int KProcessor::getBuildCount() const noexcept
{
    const std::lock_guard lock(m_impl->lock);
    return m_impl->builds;
}

// Null for a slot outside 0 to 2, for one the build leaves empty, and before the first build.
// After a rebuild a pointer held from earlier gets no more data, so fetch it again.
std::shared_ptr<Metering> KProcessor::getMetering(int slot) const
{
    const std::lock_guard lock(m_impl->lock);
    return slot >= 0 && slot < 3 ? m_impl->analysis.meterings[static_cast<std::size_t>(slot)] : nullptr;
}

std::shared_ptr<PhaseCorrelation> KProcessor::getPhaseCorrelation() const
{
    const std::lock_guard lock(m_impl->lock);
    return m_impl->analysis.phaseCorrelation;
}

std::shared_ptr<Spectrum> KProcessor::getSpectrum() const
{
    const std::lock_guard lock(m_impl->lock);
    return m_impl->analysis.spectrum;
}

std::shared_ptr<Spectrogram> KProcessor::getSpectrogram() const
{
    const std::lock_guard lock(m_impl->lock);
    return m_impl->analysis.spectrogram;
}

std::shared_ptr<Waveform> KProcessor::getWaveform(int slot) const
{
    const std::lock_guard lock(m_impl->lock);
    return slot >= 0 && slot < 3 ? m_impl->analysis.waveforms[static_cast<std::size_t>(slot)] : nullptr;
}

// Reports the installed analysis, not the parameter: it is 0 before the first build, and keeps the
// old size until a changed one has been built.
int KProcessor::getFftSize() const
{
    const std::lock_guard lock(m_impl->lock);
    return m_impl->analysis.fft != nullptr ? m_impl->analysis.fft->getSize() : 0;
}

int KProcessor::getHopSize() const
{
    const std::lock_guard lock(m_impl->lock);
    return m_impl->analysis.fft != nullptr ? m_impl->analysis.fft->getHop() : 0;
}
} // namespace ondrel
