// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plugin/Processor/PluginProcessor.h"

#include "Core/Assert.h"
#include "Core/Log.h"
#include "Plugin/Processor/PluginEditor.h"

#include <filesystem>
#include <stdexcept>

namespace Velmo::Plugin
{
namespace
{
const juce::Identifier k_processorOrder{"processor_order"};
const juce::Identifier k_musicalKeyNote{"musical_key_note"};
const juce::Identifier k_musicalKeyScale{"musical_key_scale"};
const juce::Identifier k_selectedNotesFromMidi{"selected_notes_from_midi"};
const juce::Identifier k_editSelection{"edit_ui_note_selected_val"};
const juce::Identifier k_phraseSelection{"phrase_ui_note_selected_val"};
const juce::String k_stateType{"velmo_state_palette_object"};

constexpr std::array<int, PluginAudioProcessor::k_numPhrases> k_phraseNotes{61, 63, 66, 68, 70};
// Modifier keys and the bit each one holds: 49 half speed, 51 double, 54 backwards, 56 and 58
// an octave down and up.
constexpr std::array<std::pair<int, int>, 5> k_modifierKeys{{{49, 0}, {51, 1}, {54, 4}, {56, 2}, {58, 3}}};
// A phrase's selection in the editor mirror is told apart from a key's by this offset.
constexpr int k_phraseSelectionOffset = 1000;
constexpr int k_selectionPollMs = 40;
} // namespace

PluginAudioProcessor::PluginAudioProcessor()
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      m_folders(Core::resolveProductFolders()),
      m_bankManager(std::make_unique<Core::Sampler::SampleBankManager>()),
      m_sampler(std::make_unique<Core::Sampler::Sampler>(*m_bankManager)),
      m_sequencer(Core::Sampler::Sampler::k_keySlotNotes),
      m_musicalKey(Core::NoteName::C, Core::MajorScale),
      m_renderContext(2, 44100.0, 0.0, 4, 4, 120.0, Core::Key(Core::NoteName::C, Core::MajorScale))
{
    m_isStandalone = wrapperType == wrapperType_Standalone;

    m_noteToKey.fill(-1);
    m_noteToPhrase.fill(-1);
    for (int k = 0; k < k_numKeys; ++k)
    {
        const int note = Core::Sampler::Sampler::k_keySlotNotes[static_cast<std::size_t>(k)];
        m_keyToNote[static_cast<std::size_t>(k)] = note;
        m_noteToKey[static_cast<std::size_t>(note)] = k;
    }
    for (int p = 0; p < k_numPhrases; ++p)
        m_noteToPhrase[static_cast<std::size_t>(k_phraseNotes[static_cast<std::size_t>(p)])] = p;

    m_bankManager->addListener(m_sampler.get());
    m_bankManager->addListener(this);
    for (int p = 0; p < k_numPhrases; ++p)
        m_sequencer.setPatternTriggerNote(p, k_phraseNotes[static_cast<std::size_t>(p)]);
    m_sequencer.addListener(this);

    createInsertEffects();

    m_globalLowPass.type = BiquadType::LowPass;
    m_globalLowPass.frequency = 20000.0;
    m_globalHighPass.type = BiquadType::HighPass;
    m_globalHighPass.frequency = 20.0;
    m_highShelf.type = BiquadType::HighShelf;
    m_lowShelf.type = BiquadType::LowShelf;
    for (auto* shelf : {&m_highShelf, &m_lowShelf})
    {
        shelf->frequency = 635.0;
        shelf->q = 1.0;
    }
    for (auto* filter : {&m_globalLowPass, &m_globalHighPass, &m_highShelf, &m_lowShelf})
        filter->update();
    m_outputGain.setRampDurationSeconds(0.02);

    juce::Array<ParameterManager::ParamData> registration;
    createEffectParameters(registration);
    createGlobalParameters(registration);
    createSampleParameters(registration);
    createPhraseParameters(registration);
    createMacroParameters(registration);
    m_parameterManager.addParams(std::move(registration), *this, k_stateType, nullptr);
    resolveParameterPointers();
    deliverEffectParameters();

    getState().addListener(this);

    m_sequencerStateHandler = std::make_unique<SequencerStateHandler>(getState(), &m_sequencer);
    const std::array<std::pair<juce::Identifier, float>, 7> lanes{{{Constants::LFO_CRUSH, 0.0f},
                                                                   {Constants::LFO_PITCH, 0.5f},
                                                                   {Constants::LFO_DYN, 0.0f},
                                                                   {Constants::LFO_VOL, 1.0f},
                                                                   {Constants::LFO_REVERB, 0.0f},
                                                                   {Constants::LFO_HICUT, 1.0f},
                                                                   {Constants::LFO_LOCUT, 0.0f}}};
    for (const auto& [lane, defaultValue] : lanes)
        m_sequencerStateHandler->registerLfoLane(lane, defaultValue);
    for (const auto& lane : lanes)
        m_sequencer.addLfo(lane.first);
    m_sequencerStateHandler->refreshAll();

    m_bankStateHandler = std::make_unique<BankStateHandler>([this] { return getDefaultBankId(); }, getState());
    m_bankStateHandler->addListener(this);

    writeDefaultProcessorOrder();
    // The key is in the state from the start, as every restore leaves it.
    setMusicalKey(Core::Key(Core::NoteName::C, Core::MajorScale));
    loadContent();

    m_standalonePosition.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
    m_standalonePosition.setFrameRate(juce::AudioPlayHead::fps23976);
    m_standalonePosition.setPpqPosition(0.0);
    m_standalonePosition.setPpqPositionOfLastBarStart(0.0);
    m_standalonePosition.setBarCount(1);
    m_standalonePosition.setBpm(120.0);
    m_standalonePosition.setIsPlaying(true);
    m_standalonePosition.setTimeInSamples(0);
    m_standalonePosition.setTimeInSeconds(0.0);

    m_curvePresets = std::make_unique<ModPresetLibrary>(*m_sequencerStateHandler);
}

PluginAudioProcessor::~PluginAudioProcessor()
{
    getState().removeListener(this);
    m_bankManager->removeListener(this);
    m_bankManager->removeListener(m_sampler.get());
    m_sequencer.removeListener(this);
    m_bankStateHandler->removeListener(this);
    masterReference.clear();
    m_editorSelection.stop();
    for (auto& voice : m_settledVoices)
        voice = nullptr;
}

// No content folder is an installation fault: the instrument runs on without factory kits.
void PluginAudioProcessor::loadContent()
{
    const auto docsVelmoFolder = m_folders.kitsFolder();
    if (!std::filesystem::exists(docsVelmoFolder))
    {
        Core::LogLine line;
        line << "Assertion `std::filesystem::exists(docsVelmoFolder)` failed at `" << __FILE__ << "`:" << __LINE__;
        return;
    }
    const auto ids = m_bankManager->scanBankFolder(docsVelmoFolder);
    m_defaultBankIds.assign(ids.begin(), ids.end());
}

const juce::String PluginAudioProcessor::getName() const
{
    return "Velmo Drum Ruvavirore";
}

const juce::String PluginAudioProcessor::getProgramName(int)
{
    // Hosts and validators refuse a program without a name.
    return "Default";
}

juce::AudioProcessorEditor* PluginAudioProcessor::createEditor()
{
    return new PluginEditor(*this);
}

bool PluginAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::ValueTree& PluginAudioProcessor::getState()
{
    return m_parameterManager.getValueTreeState()->state;
}

SampleParamSet& PluginAudioProcessor::getSampleParamSet(int keyIndex)
{
    if (keyIndex < 0 || keyIndex >= k_numKeys)
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return *m_sampleKeyParameters[static_cast<std::size_t>(keyIndex)];
}

ParameterManager::ParamData& PluginAudioProcessor::getGlobalParam(GlobalParam which)
{
    return m_globalParams[static_cast<std::size_t>(which)];
}

ParameterManager::ParamData& PluginAudioProcessor::getMacroParam(int index)
{
    CORE_ASSERT(static_cast<std::size_t>(index) < m_macroParams.size());
    return m_macroParams[static_cast<std::size_t>(index)];
}

int PluginAudioProcessor::getNoteForKeyIndex(int keyIndex) const
{
    return keyIndex >= 0 && keyIndex < k_numKeys ? m_keyToNote[static_cast<std::size_t>(keyIndex)] : -1;
}

int PluginAudioProcessor::getKeyIndexForNote(int note) const
{
    return note >= 0 && note < 128 ? m_noteToKey[static_cast<std::size_t>(note)] : -1;
}

int PluginAudioProcessor::getPhraseForNote(int note) const
{
    return note >= 0 && note < 128 ? m_noteToPhrase[static_cast<std::size_t>(note)] : -1;
}

int PluginAudioProcessor::getDefaultBankId() const
{
    return m_defaultBankIds.empty() ? -1 : m_defaultBankIds.front();
}

Core::Key PluginAudioProcessor::getMusicalKey() const
{
    const std::lock_guard lock(m_keyMutex);
    return m_musicalKey;
}

void PluginAudioProcessor::setMusicalKey(const Core::Key& key)
{
    const std::lock_guard lock(m_keyMutex);
    m_musicalKey = key;
    m_musicalKeyVersion.fetch_add(1, std::memory_order_release);
    getState().setProperty(k_musicalKeyNote, static_cast<int>(key.Root.Name), nullptr);
    getState().setProperty(k_musicalKeyScale, key.isMajor(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Effect order

juce::Array<juce::var> PluginAudioProcessor::getProcessorOrder()
{
    juce::var order;
    {
        const juce::ScopedReadLock lock(m_orderLock);
        order = getState().getProperty(k_processorOrder);
    }
    if (order.isVoid())
    {
        writeDefaultProcessorOrder();
        const juce::ScopedReadLock lock(m_orderLock);
        order = getState().getProperty(k_processorOrder);
    }
    if (const auto* names = order.getArray())
        return *names;
    return {};
}

void PluginAudioProcessor::setProcessorOrder(const juce::Array<juce::var>& names)
{
    const juce::ScopedWriteLock lock(m_orderLock);
    getState().setProperty(k_processorOrder, names, nullptr);
}

void PluginAudioProcessor::writeDefaultProcessorOrder()
{
    const juce::ScopedWriteLock lock(m_orderLock);
    getState().setProperty(k_processorOrder, InsertChain::getDefaultOrder(), nullptr);
}

// Any thread: the chain keeps only the latest order, which the audio thread takes.
void PluginAudioProcessor::updateProcessorOrder()
{
    juce::var order;
    {
        const juce::ScopedReadLock lock(m_orderLock);
        order = getState().getProperty(k_processorOrder);
    }
    if (order.isVoid())
    {
        writeDefaultProcessorOrder(); // its change comes back here
        return;
    }
    m_insertChain.requestOrder(order);
}

// Saved states are outside input: only -1, 0 and +1 reach the keys.
void PluginAudioProcessor::readOctaveShift()
{
    const int shift = static_cast<int>(getState().getProperty(Constants::OCTAVE_OFFSET, 0));
    m_octaveShift.store(juce::jlimit(-k_maxOctaveShift, k_maxOctaveShift, shift));
}

void PluginAudioProcessor::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property)
{
    if (property == k_processorOrder)
        updateProcessorOrder();
    else if (property == Constants::OCTAVE_OFFSET)
        readOctaveShift();
}

void PluginAudioProcessor::valueTreeRedirected(juce::ValueTree&)
{
    updateProcessorOrder();
    readOctaveShift();
}

// ---------------------------------------------------------------------------------------------
// State

void PluginAudioProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    m_parameterManager.writeState(destination);
}

void PluginAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    {
        const juce::ScopedLock stateLock(m_stateLock);
        const juce::ScopedWriteLock orderLock(m_orderLock);
        m_parameterManager.setState(data, sizeInBytes);
        m_resetFlag.exchange(true);
        captureFxBaseValues();
    }
    const auto& state = getState();
    const int note = juce::jlimit(0, 11, static_cast<int>(state.getProperty(k_musicalKeyNote, 0)));
    const bool major = static_cast<bool>(state.getProperty(k_musicalKeyScale, true));
    setMusicalKey(Core::Key(static_cast<Core::NoteName>(note), major ? Core::MajorScale : Core::MinorScale));
}

// ---------------------------------------------------------------------------------------------
// Banks and key assignments

void PluginAudioProcessor::sampleBankLoaded(Core::Sampler::SampleBankManager&, std::int32_t bankId)
{
    for (int k = 0; k < k_numKeys; ++k)
    {
        m_pendingAssignmentCallback = nullptr;
        m_bankStateHandler->setSampleForKey(k, bankId, k + 1);
    }
    for (const auto& [note, bit] : k_modifierKeys)
        m_sampler->setModifierKey(note, bit);
}

void PluginAudioProcessor::assignSample(int note, int bankId, int sampleId, std::function<void(bool)> onDone)
{
    m_pendingAssignmentCallback = std::move(onDone);
    if (const int keyIndex = getKeyIndexForNote(note); keyIndex >= 0)
        m_bankStateHandler->setSampleForKey(keyIndex, bankId, sampleId);
}

void PluginAudioProcessor::sampleForKeyChanged(int keyIndex, int bankId, int sampleId)
{
    CORE_ASSERT(keyIndex >= 0 && keyIndex < Velmo::Plugin::Constants::NUM_PLAYABLE_SAMPLES);
    auto onDone = m_pendingAssignmentCallback;
    assignSampleInternal(keyIndex, getNoteForKeyIndex(keyIndex), bankId, sampleId, std::move(onDone));
    m_pendingAssignmentCallback = nullptr;
}

void PluginAudioProcessor::assignSampleInternal(int keyIndex, int note, int bankId, int sampleId,
                                                std::function<void(bool)> onDone)
{
    CORE_ASSERT(keyIndex >= 0 && keyIndex < Velmo::Plugin::Constants::NUM_PLAYABLE_SAMPLES);
    // The completion is posted: it may run after the processor is gone.
    juce::WeakReference<PluginAudioProcessor> self(this);
    auto completion = [self, keyIndex, bankId, sampleId, onDone = std::move(onDone)](bool)
    {
        auto* processor = self.get();
        if (processor == nullptr)
            return;
        processor->queueSampleParamRefresh(keyIndex);
        processor->m_bankStateHandler->notifySampleLoaded(keyIndex, bankId, sampleId);
        --processor->m_pendingAssignments;
        if (onDone)
            onDone(true);
    };
    ++m_pendingAssignments;
    if (m_sampler->assignSample(note, bankId, sampleId, std::move(completion)))
        return;
    --m_pendingAssignments;
    queueSampleParamRefresh(keyIndex);
    m_bankStateHandler->notifySampleLoaded(keyIndex, bankId, sampleId);
}

void PluginAudioProcessor::queueSampleParamRefresh(int keyIndex)
{
    if (keyIndex < 0 || keyIndex >= k_numKeys)
        return;
    const auto scope = m_sampleSettingsFifo.write(1);
    if (scope.blockSize1 > 0)
        m_sampleSettingsKeys[static_cast<std::size_t>(scope.startIndex1)] = keyIndex;
}

void PluginAudioProcessor::waitUntilKeysReady()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    const bool canDispatch = messageManager != nullptr && messageManager->isThisTheMessageThread();
    for (;;)
    {
        m_sampler->waitForPendingPreparations();
        if (!canDispatch || m_pendingAssignments.load() <= 0)
            break;
        messageManager->runDispatchLoopUntil(5);
    }
}

// ---------------------------------------------------------------------------------------------
// Editor selection mirror

PluginAudioProcessor::EditorSelectionMirror::EditorSelectionMirror(PluginAudioProcessor& owner) : m_owner(owner)
{
    startTimer(k_selectionPollMs);
}

void PluginAudioProcessor::EditorSelectionMirror::post(bool isPhrase, int index) noexcept
{
    m_selection.store(isPhrase ? k_phraseSelectionOffset + index : index);
}

void PluginAudioProcessor::EditorSelectionMirror::timerCallback()
{
    const int selection = m_selection.exchange(-1);
    if (selection < 0)
        return;
    auto& state = m_owner.getState();
    if (!static_cast<bool>(state.getProperty(k_selectedNotesFromMidi, false)))
        return;
    const bool isPhrase = selection >= k_phraseSelectionOffset;
    const int index = isPhrase ? selection - k_phraseSelectionOffset : selection;
    const auto& property = isPhrase ? k_phraseSelection : k_editSelection;
    if (static_cast<int>(state.getProperty(property, -1)) != index)
        state.setProperty(property, index, nullptr);
}
} // namespace Velmo::Plugin

// The plug-in factory of every format.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new Velmo::Plugin::PluginAudioProcessor();
}
