// SPDX-License-Identifier: GPL-3.0-or-later
// The audio side of the processor: prepare, the block pipeline and the insert chain.
#include "Core/Assert.h"
#include "Dsp/DspParamSet.h"
#include "Dsp/Effects/VelmoNoise.h"
#include "Dsp/VelmoDspBase.h"
#include "Plugin/Processor/MacroDspHandler.h"
#include "Plugin/Processor/OutputGuard.h"
#include "Plugin/Processor/PluginProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace Velmo::Plugin
{
namespace
{
// Room for the events of a dense block of host MIDI and the sequencer's notes with their
// step messages; a buffer that never has to grow on the audio thread.
constexpr std::size_t k_reservedMidiBytes = 64 * 1024;
constexpr float k_latencySeconds = 0.005f;
constexpr double k_modulationGridSeconds = 0.015;
constexpr int k_maxPitchOffset = Constants::MAX_POSITIVE_PITCH_OFFSET_SEMIS;
// A stopped preview fades out over at most this many samples.
constexpr int k_previewFadeSamples = 512;

// Default slots of the insert effects.
constexpr std::size_t k_noiseSlot = 0;
constexpr std::size_t k_dynamicSlot = 1;
constexpr std::size_t k_reverbSlot = 2;
// The modulation lane that drives each insert's Mix, in default slot order.
const std::array<juce::Identifier, 3> k_insertMixLanes{Constants::LFO_CRUSH, Constants::LFO_DYN, Constants::LFO_REVERB};

enum BaseValue : std::size_t
{
    NoiseMix = 0,
    ReverbMix,
    DynamicMix,
    HighPassCutoff,
    LowPassCutoff
};

// Host tempo and position are outside input.
std::optional<double> usableTempo(const juce::Optional<double>& bpm)
{
    if (bpm && std::isfinite(*bpm) && *bpm > 0.0 && *bpm < 10000.0)
        return *bpm;
    return std::nullopt;
}

// Every sample of the block is +0, as the clear left it where no voice wrote. Music answers at its
// first sample; silence takes one pass over the bits, which runs in vector registers.
bool isSilentBlock(const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const int numChannels = buffer.getNumChannels();
    for (int channel = 0; channel < numChannels; ++channel)
        if (numSamples > 0 && std::bit_cast<std::uint32_t>(buffer.getSample(channel, 0)) != 0)
            return false;
    std::uint32_t any = 0;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const float* samples = buffer.getReadPointer(channel);
        for (int i = 0; i < numSamples; ++i)
            any |= std::bit_cast<std::uint32_t>(samples[i]);
    }
    return any == 0;
}

// A filter left out keeps its history as an open filter would have it, so that it comes back in
// without a click: the last two samples up to end, however short the stretch left out.
void followInput(BiquadChannel& channel, const float* samples, int start, int end)
{
    for (int i = std::max(start, end - 2); i < end; ++i)
    {
        channel.x2 = channel.y2 = channel.x1;
        channel.x1 = channel.y1 = static_cast<double>(samples[i]);
    }
}
} // namespace

void PluginAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    if (!(sampleRate > 0.0))
        return;
    const int maxBlock = std::max(1, maximumExpectedSamplesPerBlock);
    // In single precision, as the look-ahead itself: 48 kHz gives 240.
    setLatencySamples(static_cast<int>(static_cast<float>(sampleRate) * k_latencySeconds));
    const int numChannels = std::max(1, std::max(getTotalNumInputChannels(), getTotalNumOutputChannels()));
    const auto spec =
        juce::dsp::ProcessSpec{sampleRate, static_cast<juce::uint32>(maxBlock), static_cast<juce::uint32>(numChannels)};

    for (int position = 0; position < InsertChain::k_numSlots; ++position)
        if (auto* effect = m_insertChain.getEffectAt(position))
            effect->prepare(sampleRate, numChannels, maxBlock);

    m_outputGain->prepare(spec);

    for (auto* filter : {&m_globalLowPass, &m_globalHighPass, &m_highShelf, &m_lowShelf})
    {
        filter->sampleRate = sampleRate;
        for (auto& channel : filter->channels)
            channel.clearHistory();
        filter->update();
    }
    m_dryGain.smoother.setSampleRate(sampleRate);
    m_wetGain.smoother.setSampleRate(sampleRate);

    m_modSubBlockLength = std::max(1, static_cast<int>(std::ceil(sampleRate * k_modulationGridSeconds)));
    m_modPhase = 0;
    const int rampSteps = static_cast<int>(std::floor(sampleRate * k_modulationGridSeconds));
    m_loPassSmoother.reset(rampSteps);
    m_hiPassSmoother.reset(rampSteps);
    m_wetModulation.reset(rampSteps);
    m_loPassSmoother.setCurrentAndTargetValue(1.0f);
    m_hiPassSmoother.setCurrentAndTargetValue(1.0f);
    m_wetModulation.setCurrentAndTargetValue(1.0);

    Core::Macro::MacroDspHandler::MacroValues macroValues{};
    for (std::size_t i = 0; i < macroValues.size(); ++i)
        macroValues[i] = m_macroValues[i].get();
    m_macroHandler->setUpMacroEffects(spec, macroValues);

    if (m_wetBuffer.getNumChannels() != numChannels || m_wetBuffer.getNumSamples() != maxBlock)
        m_wetBuffer.setSize(numChannels, maxBlock);

    m_sampler->prepare(numChannels, sampleRate, maxBlock);
    m_sequencer.prepareToPlay(sampleRate, maxBlock);

    if (m_levelBuffer.getNumChannels() != 1 || m_levelBuffer.getNumSamples() != maxBlock)
        m_levelBuffer.setSize(1, maxBlock);
    m_levelFollower.prepare(sampleRate, 1.0f, 200.0f);

    for (int k = 0; k < k_numKeys; ++k)
        applySampleSettings(k);

    if (m_feedsDisplays)
        m_analysis.prepare(sampleRate, maxBlock);

    m_blockMidi.ensureSize(k_reservedMidiBytes);
    m_carriedMidi.ensureSize(k_reservedMidiBytes);
    m_renderContext.CurrentNumChannels = numChannels;
    m_renderContext.CurrentSampleRate = sampleRate;
    m_preparedBlockSize = maxBlock;
    m_preparedSampleRate = sampleRate;
    m_preparedChannels = numChannels;
    m_glidesStartAtTargets.store(true);
}

void PluginAudioProcessor::reset()
{
    m_glidesStartAtTargets.store(true);
}

// Glides exist to smooth changes while sound plays; from a standstill each starts at its target,
// which the block's parameter updates have just set. The cutoff glides go to the parameters' own
// positions, as a block with no phrase playing leaves them; the macro chain's modules start from
// their settings, its filter open at its cut-off.
void PluginAudioProcessor::startGlidesAtTargets()
{
    m_macroHandler->resetModules();
    m_outputGain->reset();
    m_dryGain.smoother.setCurrent(m_dryGain.target);
    m_wetGain.smoother.setCurrent(m_wetGain.target);
    m_loPassSmoother.setCurrentAndTargetValue(m_loPassParameter->getValue());
    m_hiPassSmoother.setCurrentAndTargetValue(m_hiPassParameter->getValue());
    m_wetModulation.setCurrentAndTargetValue(1.0);
}

void PluginAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const int total = buffer.getNumSamples();
    buffer.clear();
    if (m_preparedBlockSize <= 0)
    {
        midi.clear();
        return;
    }

    if (total <= 0)
    {
        // Hosts flush parameters with empty blocks; their notes wait for the next block.
        m_parameterManager.processPendingUpdates();
        applyPendingSampleParams();
        for (const auto event : midi)
            m_carriedMidi.addEvent(event.data, event.numBytes, 0);
        midi.clear();
        return;
    }

    // Every buffer is sized for the prepared block: a longer one is taken in pieces, each with
    // its own MIDI.
    const int numChannels = std::min(buffer.getNumChannels(), m_preparedChannels);
    for (int start = 0; start < total; start += m_preparedBlockSize)
    {
        const int length = std::min(m_preparedBlockSize, total - start);
        juce::AudioBuffer<float> piece(buffer.getArrayOfWritePointers(), numChannels, start, length);
        processChunk(piece, midi, start, length);
    }
    midi.clear();
}

void PluginAudioProcessor::processChunk(juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& hostMidi, int start,
                                        int numSamples)
{
    // Before the updates: the noise loop left at prepare may come with a source they choose, and
    // offline it is made as it is chosen.
    const bool offline = isNonRealtime();
    if (m_noiseInsert != nullptr)
        m_noiseInsert->setNonRealtime(offline);
    m_parameterManager.processPendingUpdates();
    applyPendingSampleParams();
    if (m_glidesStartAtTargets.load(std::memory_order_relaxed) && m_glidesStartAtTargets.exchange(false))
        startGlidesAtTargets();

    if (m_resetFlag.load())
    {
        if (m_reverbInsert != nullptr)
            m_reverbInsert->reset();
        m_macroHandler->resetModules();
        // The loops of the noise sources before the restored state's go. Its source as the
        // parameter holds it: the layer's own change may come a block later.
        if (m_noiseInsert != nullptr)
            m_noiseInsert->releaseUnusedLoops(juce::roundToInt(m_noiseSourceValue.get()));
        m_resetFlag.exchange(false);
    }
    carryOutRestoreRequests();

    std::optional<juce::AudioPlayHead::PositionInfo> position;
    if (auto* host = getPlayHead())
    {
        if (const auto hostPosition = host->getPosition())
        {
            position = *hostPosition;
            if (const auto bpm = usableTempo(hostPosition->getBpm()))
                m_hostBpm.store(*bpm);
            const double tempo = usableTempo(hostPosition->getBpm()).value_or(120.0);
            double ppq = hostPosition->getPpqPosition().orFallback(0.0);
            if (!std::isfinite(ppq))
                ppq = 0.0;
            // A later piece of a long block starts that much later.
            ppq += static_cast<double>(start) / m_preparedSampleRate * tempo / 60.0;
            const bool playing = hostPosition->getIsPlaying();
            m_tempo.store(static_cast<float>(tempo));
            m_sequencer.setTransport(tempo, ppq, playing);
            if (!playing && m_wasPlaying)
                m_sampler->stopLatchedSamples();
            m_macroHandler->setPositionInfo(*hostPosition);
            m_wasPlaying = playing;
        }
    }

    m_sequencerStateHandler->processPendingMessages();

    m_blockMidi.clear();
    if (!m_carriedMidi.isEmpty())
    {
        m_blockMidi.addEvents(m_carriedMidi, 0, -1, 0);
        m_carriedMidi.clear();
    }
    m_blockMidi.addEvents(hostMidi, start, numSamples, -start);
    updateEditUIFromMidi(m_blockMidi);
    m_keyboardState.processNextMidiBuffer(m_blockMidi, 0, numSamples, true);
    m_startedPhrase = -1;
    m_sequencer.process(m_blockMidi, numSamples);
    findPhraseStart(numSamples);
    releaseHeldKeys();

    updateRenderKey();
    updateKeyPitches(numSamples);
    m_renderContext.NonRealtime = offline;
    m_sampler->process(buffer, m_blockMidi, 0, numSamples, m_renderContext);

    // No voice wrote a sample: the stages that would only pass the zeros on are left out below.
    const bool silent = m_shortcutsEnabled && isSilentBlock(buffer, numSamples);
    if (m_feedsDisplays)
        measureLevel(buffer, numSamples, silent);

    // One copy for the three rather than one per call.
    const juce::Optional<juce::AudioPlayHead::PositionInfo> effectPosition(
        position && !m_isStandalone ? *position : m_standalonePosition);
    for (int slot = 0; slot < InsertChain::k_numSlots; ++slot)
        if (auto* effect = m_insertChain.getEffectAt(slot))
            effect->setPositionInfo(effectPosition);
    // Switched off, the noise layer runs no fade of the sources a restored state left: those end
    // here, so that their loops go though the layer stays off.
    if (m_noiseInsert != nullptr && !isInsertPowerOn(static_cast<int>(k_noiseSlot)))
        m_noiseInsert->settleReleasedFades();
    const int numChannels = buffer.getNumChannels();
    juce::AudioBuffer<float> wet(m_wetBuffer.getArrayOfWritePointers(), numChannels, numSamples);
    const bool wetIsDry = processInsertEffects(buffer, wet, numSamples);
    const bool mixedSilence = mixDryWetAndTone(buffer, wetIsDry ? buffer : wet, numSamples, wetIsDry, silent);

    bool outputSilent = mixedSilence && m_macroHandler->passSilence(numSamples);
    if (!outputSilent)
        m_macroHandler->process(buffer.getArrayOfWritePointers(), numChannels, numSamples);
    if (mixPreview(buffer, numSamples))
        outputSilent = false;

    // Unity at rest changes no sample: every sample here came out of arithmetic under the
    // denormal guard, so none is a denormal that the multiplication would have flushed.
    if (m_outputGain->isSmoothing() || m_outputGain->getGainLinear() != 1.0f)
    {
        juce::dsp::AudioBlock<float> block(buffer);
        m_outputGain->process(juce::dsp::ProcessContextReplacing<float>(block));
    }

    // Nothing that is not a number reaches the host, the analysis or the meters.
    silenceNonFiniteSamples(buffer.getArrayOfWritePointers(), numChannels, numSamples);

    if (m_feedsDisplays)
        m_analysis.process(getPlayHead(), buffer, m_blockMidi);
    updateMeters(buffer, numSamples, outputSilent);
    m_blockMidi.clear();

    m_insertChain.applyPendingOrder(m_isInsertPowerOn);
}

// What a restore asked of the audio thread, taken after the restored values have arrived.
void PluginAudioProcessor::carryOutRestoreRequests()
{
    if (m_captureRequested.load(std::memory_order_relaxed) && m_captureRequested.exchange(false))
        captureFxBaseValues();
    if (m_phraseStopRequested.load(std::memory_order_relaxed) && m_phraseStopRequested.exchange(false))
        if (const int playing = m_sequencer.getActivePatternIndex(); playing >= 0)
            m_sequencer.requestPatternStop(playing);
}

// A start or stop in progress on another thread costs this block its preview, never a wait. True
// when something was mixed in.
bool PluginAudioProcessor::mixPreview(juce::AudioBuffer<float>& buffer, int numSamples)
{
    std::unique_lock lock(m_previewMutex, std::try_to_lock);
    if (!lock.owns_lock() || m_previewBuffer == nullptr)
        return false;
    auto& preview = *m_previewBuffer;
    const int length = preview.getNumSamples();
    const int previewChannels = preview.getNumChannels();
    if (m_previewPosition >= length || previewChannels < 1)
        return false;
    const int remaining = length - m_previewPosition;
    const int count = std::min(numSamples, remaining);
    if (m_previewPlaying)
    {
        m_previewFading = true;
    }
    else if (m_previewFading)
    {
        // Stopped since the last block: the rest of this block's share, its end faded out.
        m_previewFading = false;
        const int fadeLength = std::min(count, k_previewFadeSamples);
        const int fadeStart = m_previewPosition + count - fadeLength;
        for (int channel = 0; channel < previewChannels; ++channel)
        {
            float* samples = preview.getWritePointer(channel, fadeStart);
            for (int i = 0; i < fadeLength; ++i)
                samples[i] *= 1.0f - static_cast<float>(i) / static_cast<float>(fadeLength);
        }
    }
    else
    {
        return false;
    }
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        buffer.addFrom(channel, 0, preview, std::min(channel, previewChannels - 1), m_previewPosition, count);
    m_previewPosition += count;
    if (m_previewPosition >= length && m_previewPlaying)
        m_previewPlaying = false;
    return true;
}

void PluginAudioProcessor::applyPendingSampleParams()
{
    while (m_sampleSettingsFifo.getNumReady() > 0)
    {
        int keyIndex = -1;
        {
            const auto scope = m_sampleSettingsFifo.read(1);
            if (scope.blockSize1 > 0)
                keyIndex = m_sampleSettingsKeys[static_cast<std::size_t>(scope.startIndex1)];
        }
        applySampleSettings(keyIndex);
    }
}

// The key is copied only after it changed, and never waits for the editor that changes it.
void PluginAudioProcessor::updateRenderKey()
{
    const int version = m_musicalKeyVersion.load(std::memory_order_acquire);
    if (version == m_renderKeyVersion)
        return;
    std::unique_lock lock(m_keyMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;
    m_renderContext.TargetKey = m_musicalKey;
    m_renderKeyVersion = version;
}

void PluginAudioProcessor::updateKeyPitches(int numSamples)
{
    m_renderContext.TargetBpm = m_hostBpm.load();
    const auto modulation = m_sequencer.getLfoValue(Constants::LFO_PITCH, numSamples - 1);
    const float modulationSemitones = modulation ? *modulation * 24.0f - 12.0f : 0.0f;
    const float octaveSemitones = 12.0f * static_cast<float>(juce::jlimit(-1, 1, m_octaveShift.load()));

    // The sampler's voices are asked for, under its mutex, only after they changed.
    if (const auto version = m_sampler->getVoicesVersion();
        !m_settledVoicesVersion || *m_settledVoicesVersion != version)
    {
        for (int k = 0; k < k_numKeys; ++k)
        {
            const auto key = static_cast<std::size_t>(k);
            auto voice = m_sampler->getPlayableSample(m_keyToNote[key]);
            // A voice built since the last block (a new sample, a new rate) gets the key's settings
            // before it can sound.
            if (voice != m_settledVoices[key])
            {
                if (voice != nullptr)
                    applySampleSettingsTo(k, *voice);
                m_settledVoices[key] = std::move(voice);
            }
        }
        m_settledVoicesVersion = version;
    }

    for (int k = 0; k < k_numKeys; ++k)
    {
        const auto key = static_cast<std::size_t>(k);
        auto* voice = m_settledVoices[key].get();
        if (voice == nullptr)
            continue;
        const float pitch = m_sampleValues[key][SampleParamSet::Pitch].get();
        const float offset = modulationSemitones + pitch + octaveSemitones;
        voice->getTemporaryProperties().PitchOffset =
            juce::jlimit(static_cast<float>(-k_maxPitchOffset), static_cast<float>(k_maxPitchOffset), offset);
    }
}

// "Hold" chosen while a key sounds: its note-off goes to the sampler with the block's MIDI.
void PluginAudioProcessor::releaseHeldKeys()
{
    for (int k = 0; k < k_numKeys; ++k)
    {
        const auto key = static_cast<std::size_t>(k);
        // Read before it is taken: an exchange every block would cost a locked write each.
        if (!m_releaseRequested[key].load(std::memory_order_relaxed) || !m_releaseRequested[key].exchange(false))
            continue;
        const auto& voice = m_settledVoices[key];
        if (voice == nullptr)
            continue;
        const auto& state = voice->getSoundState();
        if (state.IsPlaying && state.midiChannel >= 1 && state.midiChannel <= 16)
            m_blockMidi.addEvent(juce::MidiMessage::noteOff(state.midiChannel, m_keyToNote[key]), 0);
    }
}

void PluginAudioProcessor::updateEditUIFromMidi(const juce::MidiBuffer& midi)
{
    int index = -1;
    bool isPhrase = false;
    for (const auto event : midi)
    {
        if (event.numBytes < 3 || (event.data[0] & 0xF0) != 0x90 || event.data[2] == 0 || event.data[1] >= 128)
            continue;
        const int note = event.data[1];
        if (const int key = getKeyIndexForNote(note); key >= 0)
            index = key, isPhrase = false;
        else if (const int phrase = getPhraseForNote(note); phrase >= 0)
            index = phrase, isPhrase = true;
    }
    if (index >= 0)
        m_editorSelection.post(isPhrase, index);
}

void PluginAudioProcessor::measureLevel(const juce::AudioBuffer<float>& buffer, int numSamples, bool silent)
{
    const int n = std::min(numSamples, m_levelBuffer.getNumSamples());
    if (n < 1 || buffer.getNumChannels() < 1)
    {
        m_outputLevel.store(0.0f);
        return;
    }
    const auto follow = [this, n](const auto& meanAt)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const float followed = m_levelFollower.processSample(meanAt(i));
            sum += static_cast<double>(followed) * static_cast<double>(followed);
        }
        m_levelFollower.snapToZero();
        const auto rms = static_cast<float>(std::sqrt(sum / static_cast<double>(n)));
        m_outputLevel.store(std::min(rms, 0.9f));
    };
    // A level of exactly 0 left the follower at rest, and at rest it stays at zero through
    // silence: nothing to follow sample by sample.
    const bool atRest = m_outputLevel.load(std::memory_order_relaxed) == 0.0f;
    if (silent)
    {
        // The mono mean of a silent block is zeros.
        if (atRest)
            m_outputLevel.store(0.0f);
        else
            follow([](int) { return 0.0f; });
        return;
    }
    const float* left = buffer.getReadPointer(0);
    const float* right = buffer.getNumChannels() > 1 ? buffer.getReadPointer(1) : nullptr;
    if (!atRest && m_shortcutsEnabled)
    {
        // The mean taken sample by sample, with the very operations of the passes below.
        if (right != nullptr)
            follow([left, right](int i) { return (left[i] + right[i]) * 0.5f; });
        else
            follow([left](int i) { return left[i]; });
        return;
    }
    float* mean = m_levelBuffer.getWritePointer(0);
    juce::FloatVectorOperations::copy(mean, left, n);
    if (right != nullptr)
    {
        juce::FloatVectorOperations::add(mean, right, n);
        juce::FloatVectorOperations::multiply(mean, 0.5f, n);
    }
    if (atRest && juce::FloatVectorOperations::findMinAndMax(mean, n) == juce::Range<float>())
    {
        m_outputLevel.store(0.0f);
        return;
    }
    follow([mean](int i) { return mean[i]; });
}

// With wetIsDry the wet copy was never made: it would equal the block. True when the block is
// still the zeros of a silent one.
bool PluginAudioProcessor::mixDryWetAndTone(juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& wet,
                                            int numSamples, bool wetIsDry, bool silent)
{
    const int numChannels = std::min(2, buffer.getNumChannels());
    if (numChannels < 1)
        return false;
    float* outLeft = buffer.getWritePointer(0);
    float* outRight = numChannels > 1 ? buffer.getWritePointer(1) : nullptr;
    const float* wetLeft = wetIsDry ? outLeft : wet.getReadPointer(0);
    const float* wetRight = numChannels > 1 ? (wetIsDry ? outRight : wet.getReadPointer(1)) : nullptr;
    auto& high = m_highShelf.channels;
    auto& low = m_lowShelf.channels;

    // While a gain moves, sample by sample. From the sample where both have settled, with a flat
    // tone, the mix is two scaled copies and the shelves, which would pass every sample unchanged,
    // are left out with their histories following the output. The switch falls on the same sample
    // whatever the block size.
    const auto gainsSettled = [this] {
        return m_dryGain.smoother.getCurrent() == m_dryGain.target &&
               m_wetGain.smoother.getCurrent() == m_wetGain.target;
    };
    const bool flatTone = m_highShelf.gainDb == 0.0 && m_lowShelf.gainDb == 0.0;
    int i = 0;
    for (; i < numSamples && !(flatTone && gainsSettled()); ++i)
    {
        const double dryGain = m_dryGain.getNext();
        const double wetGain = m_wetGain.getNext();
        double left = static_cast<double>(outLeft[i]) * dryGain + static_cast<double>(wetLeft[i]) * wetGain;
        high[0].processSample(left);
        low[0].processSample(left);
        outLeft[i] = static_cast<float>(left);
        if (outRight != nullptr)
        {
            double right = static_cast<double>(outRight[i]) * dryGain + static_cast<double>(wetRight[i]) * wetGain;
            high[1].processSample(right);
            low[1].processSample(right);
            outRight[i] = static_cast<float>(right);
        }
    }
    if (i == numSamples)
        return false;

    // Both gains are above zero and finite: +0 comes out as +0.
    const bool zeros = silent && wetIsDry;
    const auto dryGain = static_cast<float>(m_dryGain.target);
    const auto wetGain = static_cast<float>(m_wetGain.target);
    for (int channel = 0; channel < numChannels; ++channel)
    {
        float* out = (channel == 0 ? outLeft : outRight) + i;
        const int count = numSamples - i;
        if (wetIsDry && !zeros)
        {
            // The two products rounded apart and then added, as the two passes below give them.
            for (int n = 0; n < count; ++n)
                out[n] = out[n] * dryGain + out[n] * wetGain;
        }
        else if (!wetIsDry)
        {
            juce::FloatVectorOperations::multiply(out, dryGain, count);
            juce::FloatVectorOperations::addWithMultiply(out, (channel == 0 ? wetLeft : wetRight) + i, wetGain, count);
        }
        followInput(high[static_cast<std::size_t>(channel)], out - i, i, numSamples);
        followInput(low[static_cast<std::size_t>(channel)], out - i, i, numSamples);
    }
    return zeros && i == 0;
}

void PluginAudioProcessor::updateMeters(const juce::AudioBuffer<float>& buffer, int numSamples, bool silent)
{
    if (buffer.getNumChannels() < 1 || numSamples < 1)
        return;
    if (silent)
    {
        setLevels(0.0f, 0.0f);
        return;
    }
    const auto magnitude = [&](int channel)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax(buffer.getReadPointer(channel), numSamples);
        return std::max(std::abs(range.getStart()), std::abs(range.getEnd()));
    };
    const float left = magnitude(0);
    const float right = buffer.getNumChannels() > 1 ? magnitude(1) : left;
    setLevels(left, right);
}

// ---------------------------------------------------------------------------------------------
// Insert chain

void PluginAudioProcessor::makeNoiseLoopReady()
{
    auto* noise = dynamic_cast<VelmoNoise*>(m_insertChain.find("Noise"));
    auto* source = m_parameterManager.getValueTreeState()->getRawParameterValue("noise_source");
    // Switched off or at mix 0 the layer asks for no loop, and holds none.
    const bool audible = isInsertPowerOn(static_cast<int>(k_noiseSlot)) && m_insertMixValues[k_noiseSlot].get() > 0.0f;
    if (noise != nullptr && source != nullptr && audible)
        noise->makeLoopReady(juce::roundToInt(source->load()));
}

// An effect without its parameter set yet is on.
bool PluginAudioProcessor::isInsertPowerOn(int defaultSlot) const
{
    const auto& power = m_insertPowerValues[static_cast<std::size_t>(defaultSlot)];
    return power.value == nullptr || power.get() > 0.5f;
}

void PluginAudioProcessor::captureFxBaseValues()
{
    m_fxBaseValues[NoiseMix].store(m_insertMixValues[k_noiseSlot].get());
    m_fxBaseValues[ReverbMix].store(m_insertMixValues[k_reverbSlot].get());
    m_fxBaseValues[DynamicMix].store(m_insertMixValues[k_dynamicSlot].get());
    m_fxBaseValues[HighPassCutoff].store(m_globalValues[GlobalHiPass].get());
    m_fxBaseValues[LowPassCutoff].store(m_globalValues[GlobalLoPass].get());
}

// The sequencer tells a start without its place in the block: it is where the phrase's key went
// down, or the block's start when it started otherwise.
void PluginAudioProcessor::findPhraseStart(int numSamples)
{
    m_phraseStartPosition = 0;
    if (m_startedPhrase < 0)
        return;
    for (const auto event : m_blockMidi)
    {
        if (event.numBytes >= 3 && (event.data[0] & 0xF0) == 0x90 && event.data[2] > 0 &&
            getPhraseForNote(event.data[1] & 0x7F) == m_startedPhrase)
        {
            m_phraseStartPosition = juce::jlimit(0, numSamples - 1, event.samplePosition);
            break;
        }
    }
}

void PluginAudioProcessor::patternStarted(int phraseIndex)
{
    m_startedPhrase = phraseIndex;
    if (!m_restorePending)
        captureFxBaseValues();
}

void PluginAudioProcessor::patternEnded(int phraseIndex)
{
    m_endedPhrase = phraseIndex;
    m_restorePending = true;
}

// The cutoffs move by their ramps sample by sample; settled at the ends of their ranges the
// filters stand open and are left out, as is a wet gain settled at 1.
void PluginAudioProcessor::filterWetPiece(float* left, float* right, int start, int end)
{
    const auto cutoff = [](juce::SmoothedValue<float>& smoother, juce::RangedAudioParameter* parameter,
                           BiquadFilter& filter, float& lastPosition)
    {
        const float position = juce::jlimit(0.0f, 1.0f, smoother.getNextValue());
        if (position == lastPosition)
            return;
        lastPosition = position;
        const auto hertz = static_cast<double>(parameter->convertFrom0to1(position));
        if (hertz != filter.frequency)
        {
            filter.frequency = hertz;
            filter.update();
        }
    };

    // Sample by sample while a ramp moves; the rest of the piece from the sample where all three
    // have settled, whatever the block size.
    const auto settled = [this]
    { return !m_loPassSmoother.isSmoothing() && !m_hiPassSmoother.isSmoothing() && !m_wetModulation.isSmoothing(); };
    int first = start;
    for (; first < end && !settled(); ++first)
    {
        cutoff(m_loPassSmoother, m_loPassParameter, m_globalLowPass, m_loPassPosition);
        cutoff(m_hiPassSmoother, m_hiPassParameter, m_globalHighPass, m_hiPassPosition);
        const double gain = m_wetModulation.getNextValue();
        double l = static_cast<double>(left[first]);
        m_globalLowPass.channels[0].processSample(l);
        m_globalHighPass.channels[0].processSample(l);
        left[first] = static_cast<float>(l * gain);
        if (right != nullptr)
        {
            double r = static_cast<double>(right[first]);
            m_globalLowPass.channels[1].processSample(r);
            m_globalHighPass.channels[1].processSample(r);
            right[first] = static_cast<float>(r * gain);
        }
    }
    if (first == end)
        return;

    cutoff(m_loPassSmoother, m_loPassParameter, m_globalLowPass, m_loPassPosition);
    cutoff(m_hiPassSmoother, m_hiPassParameter, m_globalHighPass, m_hiPassPosition);
    const bool lowPassOpen = m_loPassPosition >= 1.0f;
    const bool highPassOpen = m_hiPassPosition <= 0.0f;
    const double gain = m_wetModulation.getCurrentValue();
    for (int channel = 0; channel < (right != nullptr ? 2 : 1); ++channel)
    {
        float* samples = channel == 0 ? left : right;
        auto& lowPass = m_globalLowPass.channels[static_cast<std::size_t>(channel)];
        auto& highPass = m_globalHighPass.channels[static_cast<std::size_t>(channel)];
        if (!lowPassOpen || !highPassOpen)
        {
            for (int i = first; i < end; ++i)
            {
                double x = static_cast<double>(samples[i]);
                if (!lowPassOpen)
                    lowPass.processSample(x);
                if (!highPassOpen)
                    highPass.processSample(x);
                samples[i] = static_cast<float>(x);
            }
        }
        if (lowPassOpen)
            followInput(lowPass, samples, first, end);
        if (highPassOpen)
            followInput(highPass, samples, first, end);
        if (gain != 1.0)
            juce::FloatVectorOperations::multiply(samples + first, static_cast<float>(gain), end - first);
    }
}

// The lane's value at that sample moves the Mix parameter without telling the host; without one
// the effect follows the parameter.
void PluginAudioProcessor::modulateInsertMix(const VelmoDspBase& effect, int defaultSlot, int sample)
{
    const auto slot = static_cast<std::size_t>(defaultSlot);
    auto* set = m_effectParamSets[slot].get();
    auto* parameter = m_insertMixParameters[slot];
    if (set == nullptr || parameter == nullptr)
        return;
    const auto& onChange = set->getParam(DspParamSet::Mix).onChange;
    if (!onChange)
        return;
    const bool beforeStart = m_startedPhrase >= 0 && sample < m_phraseStartPosition;
    const auto value = beforeStart ? std::optional<float>() : m_sequencer.getLfoValue(k_insertMixLanes[slot], sample);
    if (!value)
    {
        // The same mix again would change nothing.
        if (const float plain = m_insertMixValues[slot].get(); static_cast<double>(plain) != effect.getMix())
            onChange(plain);
        return;
    }
    const float position = juce::jlimit(0.0f, 1.0f, *value);
    parameter->setValue(position);
    const float plain = parameter->convertFrom0to1(position);
    if (m_insertMixValues[slot].value != nullptr)
        m_insertMixValues[slot].value->store(plain);
    onChange(plain);
}

// The wet copy is made only once something would change it: effects that are switched off and
// faded out, and filters that stand open at unity, leave it equal to the dry block.
bool PluginAudioProcessor::processInsertEffects(const juce::AudioBuffer<float>& dry, juce::AudioBuffer<float>& wet,
                                                int numSamples)
{
    using Params = SequencerParamSet::Params;
    const int numChannels = wet.getNumChannels();
    bool copied = false;
    const auto copyDry = [&]
    {
        for (int channel = 0; channel < numChannels; ++channel)
            wet.copyFrom(channel, 0, dry, channel, 0, numSamples);
        copied = true;
    };
    // Switched off and faded out, an effect passes every sample untouched until it is switched on,
    // which happens between blocks; its mix still follows the lane.
    std::array<bool, InsertChain::k_numSlots> bypassed{};
    bool anyRuns = false;
    for (int slot = 0; slot < InsertChain::k_numSlots; ++slot)
        if (const auto* effect = m_insertChain.getEffectAt(slot))
        {
            bypassed[static_cast<std::size_t>(slot)] = !effect->isEnabled() && effect->isSilent();
            anyRuns = anyRuns || !bypassed[static_cast<std::size_t>(slot)];
        }
    if (anyRuns || !m_shortcutsEnabled)
        copyDry();
    if (numChannels < 1 || numSamples < 1)
        return !copied;

    // A target the ended phrase did not modulate keeps what the user set meanwhile.
    if (m_restorePending && m_endedPhrase >= 0 && m_endedPhrase < k_numPhrases)
    {
        const auto& switches = m_phraseValues[static_cast<std::size_t>(m_endedPhrase)].phrase;
        const auto keep = [&](Params which, BaseValue base, const RawValue& current)
        {
            if (switches[static_cast<std::size_t>(which)].get() < 0.5f)
                m_fxBaseValues[base].store(current.get());
        };
        keep(Params::NoiseModulation, NoiseMix, m_insertMixValues[k_noiseSlot]);
        keep(Params::ReverbModulation, ReverbMix, m_insertMixValues[k_reverbSlot]);
        keep(Params::DynamicsModulation, DynamicMix, m_insertMixValues[k_dynamicSlot]);
        if (switches[static_cast<std::size_t>(Params::LoCutModulation)].get() < 0.5f)
            m_fxBaseValues[HighPassCutoff].store(m_globalValues[GlobalHiPass].get());
        if (switches[static_cast<std::size_t>(Params::HiCutModulation)].get() < 0.5f)
            m_fxBaseValues[LowPassCutoff].store(m_globalValues[GlobalLoPass].get());
    }

    std::array<float*, 16> channels{};
    const int usedChannels = std::min(numChannels, static_cast<int>(channels.size()));
    // With nothing processed between them, one try-lock serves every effect's mix updates.
    const bool oneLock = !anyRuns;
    const bool locked = oneLock && m_stateLock.tryEnter();
    for (int slot = 0; slot < InsertChain::k_numSlots; ++slot)
    {
        auto* effect = m_insertChain.getEffectAt(slot);
        if (effect == nullptr)
            continue;
        const int defaultSlot = m_insertChain.getArrangement()[static_cast<std::size_t>(slot)];
        const bool bypass = bypassed[static_cast<std::size_t>(slot)];
        for (int s = 0; s < numSamples; s += m_modSubBlockLength)
        {
            const int at = std::min(numSamples - 1, s + m_modSubBlockLength);
            if (oneLock)
            {
                if (locked)
                    modulateInsertMix(*effect, defaultSlot, at);
            }
            else if (m_stateLock.tryEnter())
            {
                modulateInsertMix(*effect, defaultSlot, at);
                m_stateLock.exit();
            }
            if (bypass)
                continue;
            for (int channel = 0; channel < usedChannels; ++channel)
                channels[static_cast<std::size_t>(channel)] = wet.getWritePointer(channel) + s;
            effect->process(channels.data(), usedChannels, std::min(numSamples - s, m_modSubBlockLength));
        }
    }
    if (locked)
        m_stateLock.exit();

    // Until the copy is made the filters only follow the dry block, which they leave as it is.
    const auto wetSide = [&](int channel)
    {
        if (channel >= numChannels)
            return static_cast<float*>(nullptr);
        return copied ? wet.getWritePointer(channel) : const_cast<float*>(dry.getReadPointer(channel));
    };
    float* left = wetSide(0);
    float* right = wetSide(1);
    const int phraseBeforeStart = m_lastPhrase;
    const int activePhrase = m_sequencer.getActivePatternIndex();
    const bool startsHere = m_startedPhrase >= 0;
    // The block in pieces between update points: the grid, and where a phrase starts.
    for (int i = 0; i < numSamples;)
    {
        // Until a phrase that starts in this block has started, it steers nothing.
        const bool beforeStart = startsHere && i < m_phraseStartPosition;
        const int phrase = beforeStart ? phraseBeforeStart : activePhrase;
        const bool newPhrase = phrase != m_lastPhrase && phrase != -1;
        m_lastPhrase = phrase;
        const auto laneValue = [&](const juce::Identifier& lane)
        { return beforeStart ? std::optional<float>() : m_sequencer.getLfoValue(lane, i); };

        const int intoGrid = (i + m_modPhase) % m_modSubBlockLength;
        if ((intoGrid == 0 || newPhrase) && m_stateLock.tryEnter())
        {
            const auto follow = [&](juce::SmoothedValue<float>& smoother, const juce::Identifier& lane,
                                    juce::RangedAudioParameter* parameter, RawValue raw)
            {
                float target = parameter->getValue();
                if (const auto value = laneValue(lane))
                {
                    target = juce::jlimit(0.0f, 1.0f, *value);
                    parameter->setValue(target);
                    if (raw.value != nullptr)
                        raw.value->store(parameter->convertFrom0to1(target));
                }
                if (newPhrase)
                    smoother.setCurrentAndTargetValue(target);
                else if (target != smoother.getTargetValue())
                    smoother.setTargetValue(target);
            };
            follow(m_loPassSmoother, Constants::LFO_HICUT, m_loPassParameter, m_globalValues[GlobalLoPass]);
            follow(m_hiPassSmoother, Constants::LFO_LOCUT, m_hiPassParameter, m_globalValues[GlobalHiPass]);
            const double wetTarget = laneValue(Constants::LFO_VOL).value_or(1.0f);
            if (newPhrase)
                m_wetModulation.setCurrentAndTargetValue(wetTarget);
            else if (wetTarget != m_wetModulation.getTargetValue())
                m_wetModulation.setTargetValue(wetTarget);
            m_stateLock.exit();
        }

        int end = std::min(numSamples, i + m_modSubBlockLength - intoGrid);
        if (beforeStart)
            end = std::min(end, m_phraseStartPosition);
        if (!copied && !wetFilterPassesUnchanged())
        {
            copyDry();
            left = wetSide(0);
            right = wetSide(1);
        }
        filterWetPiece(left, right, i, end);
        i = end;
    }
    m_modPhase = (m_modPhase + numSamples) % m_modSubBlockLength;

    if (m_restorePending)
    {
        const auto restore = [](juce::RangedAudioParameter* parameter, float plainValue)
        { parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue)); };
        for (const auto& [slot, base] : {std::pair{k_noiseSlot, NoiseMix}, std::pair{k_reverbSlot, ReverbMix},
                                         std::pair{k_dynamicSlot, DynamicMix}})
            restore(m_insertMixParameters[slot], m_fxBaseValues[base].load());
        restore(m_hiPassParameter, m_fxBaseValues[HighPassCutoff].load());
        restore(m_loPassParameter, m_fxBaseValues[LowPassCutoff].load());
        m_restorePending = false;
    }
    return !copied;
}

// What filterWetPiece does to a piece when no ramp moves, the cutoffs rest at the ends of their
// ranges and the wet gain is 1: it leaves every sample as it is.
bool PluginAudioProcessor::wetFilterPassesUnchanged() const noexcept
{
    if (m_loPassSmoother.isSmoothing() || m_hiPassSmoother.isSmoothing() || m_wetModulation.isSmoothing())
        return false;
    return juce::jlimit(0.0f, 1.0f, m_loPassSmoother.getTargetValue()) >= 1.0f &&
           juce::jlimit(0.0f, 1.0f, m_hiPassSmoother.getTargetValue()) <= 0.0f &&
           m_wetModulation.getCurrentValue() == 1.0;
}
} // namespace Velmo::Plugin
