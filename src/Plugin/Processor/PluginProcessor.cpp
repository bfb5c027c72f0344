// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plugin/Processor/PluginProcessor.h"

#include "Core/Assert.h"
#include "Core/Log.h"
#include "Core/Sample/Sample.h"
#include "Dsp/DspParamSet.h"
#include "Plugin/Processor/FavoritesManager.h"
#include "Plugin/Processor/MacroDspHandler.h"
#include "Plugin/Processor/PresetManager.h"
#include "Plugin/Processor/UserBankHandler.h"
#include "SequencerState/ModPresetLibrary.h"

#include <juce_dsp/juce_dsp.h>

#include <filesystem>
#include <stdexcept>

namespace Velmo::Plugin
{
namespace
{
// Property names in the state tree. A restored state is read back under these same names, so
// renaming one makes the value in an older state read as missing and its default take over.
const juce::Identifier k_processorOrder{"processor_order"};
const juce::Identifier k_musicalKeyNote{"musical_key_note"};
const juce::Identifier k_musicalKeyScale{"musical_key_scale"};
const juce::Identifier k_selectedNotesFromMidi{"selected_notes_from_midi"};
const juce::Identifier k_editSelection{"edit_ui_note_selected_val"};
const juce::Identifier k_phraseSelection{"phrase_ui_note_selected_val"};
const juce::Identifier k_laneSelection{"sequencer_lane_selected_id"};
const juce::String k_stateType{"velmo_state_palette_object"};

// The position is the phrase and the value its MIDI trigger note, so note 66 starts phrase 2. The
// constructor builds the reverse table by indexing it with these notes unchecked, so each must lie
// in 0..127 and occur once.
constexpr std::array<int, PluginAudioProcessor::k_numPhrases> k_phraseNotes{61, 63, 66, 68, 70};
// Modifier keys and the bit each one holds: 49 half speed, 51 double, 54 backwards, 56 and 58
// an octave down and up.
constexpr std::array<std::pair<int, int>, 5> k_modifierKeys{{{49, 0}, {51, 1}, {54, 4}, {56, 2}, {58, 3}}};
// A phrase's selection in the editor mirror is told apart from a key's by this offset.
constexpr int k_phraseSelectionOffset = 1000;
// 40 ms is 25 polls a second: the longest a note's selection or a phrase notice normally waits
// before the editor hears of it.
constexpr int k_selectionPollMs = 40;
constexpr int k_numNoteNames = 12;

// A saved root outside the twelve notes reads as C: its name would be no note at all.
Velmo::Core::Key readMusicalKey(const juce::ValueTree& state)
{
    // A state without the property reads as note 0, which is C, and a missing scale as major. A
    // stored 12 or -1 fails the range test and becomes 0 before the cast to the enum, which checks
    // nothing itself.
    int note = static_cast<int>(state.getProperty(k_musicalKeyNote, 0));
    if (note < 0 || note >= k_numNoteNames)
        note = 0;
    const bool major = static_cast<bool>(state.getProperty(k_musicalKeyScale, true));
    return Velmo::Core::Key(static_cast<Velmo::Core::NoteName>(note),
                            major ? Velmo::Core::MajorScale : Velmo::Core::MinorScale);
}

// False also when there is no message manager at all, and asking does not create one. Callers that
// must tell the two cases apart test getInstanceWithoutCreating as well.
bool isMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

// One factory for all processors in the process. Null, the initial value, makes createEditor fall
// back to the generic editor.
std::atomic<PluginAudioProcessor::EditorFactory> g_editorFactory{nullptr};
} // namespace

PluginAudioProcessor::PluginAudioProcessor() : PluginAudioProcessor(StartOptions{}) {}

// The order of the body matters. Parameters are registered before the tree gets its listener, the
// sequencer and bank handlers are built on that tree, and kits load only after the bank handler
// exists, because sampleBankLoaded writes the keys through it. The initial preset needs the preset
// manager, and the user bank comes after that preset so that its load leaves the assigned keys
// alone.
PluginAudioProcessor::PluginAudioProcessor(StartOptions options)
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      m_folders(Core::resolveProductFolders()),
      m_preferences(juce::File(juce::String(m_folders.preferencesFile().string())), &m_fileWatcherThread),
      m_bankManager(std::make_unique<Core::Sampler::SampleBankManager>()),
      m_sampler(std::make_unique<Core::Sampler::Sampler>(*m_bankManager)),
      m_sequencer(Core::Sampler::Sampler::k_keySlotNotes),
      m_macroHandler(std::make_unique<Core::Macro::MacroDspHandler>()),
      m_outputGain(std::make_unique<juce::dsp::Gain<float>>()),
      m_musicalKey(Core::NoteName::C, Core::MajorScale),
      m_renderContext(2, 44100.0, 0.0, 4, 4, 120.0, Core::Key(Core::NoteName::C, Core::MajorScale))
{
    m_isStandalone = wrapperType == wrapperType_Standalone;
    m_feedsDisplays = options.feedsDisplays;

    // -1 marks a note that has no key or phrase; the lookups hand it on unchanged. The loop then
    // fills both directions together, so that m_keyToNote and m_noteToKey stay inverse to each
    // other.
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

    // The two global filters start at the outer ends of the hearing range, 20 Hz and 20 kHz, while
    // both shelves share one corner frequency. update() is called on the four only after their
    // type, frequency and q are in place.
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
    // A change of gain glides over 20 ms, which is 960 samples at 48 kHz, instead of stepping and
    // clicking.
    m_outputGain->setRampDurationSeconds(0.02);

    // The create calls gather their parameters in one array that is registered in a single call.
    // Resolving the pointers and delivering the effect values follow it, since both work on
    // registered parameters.
    juce::Array<ParameterManager::ParamData> registration;
    createEffectParameters(registration);
    createGlobalParameters(registration);
    createSampleParameters(registration);
    createPhraseParameters(registration);
    createMacroParameters(registration);
    m_parameterManager.addParams(std::move(registration), *this, k_stateType, nullptr);
    resolveParameterPointers();
    deliverEffectParameters();

    // Listening starts here, after registration. From now on a written order or octave shift
    // reaches the chain and the keys through valueTreePropertyChanged.
    getState().addListener(this);

    m_sequencerStateHandler = std::make_unique<SequencerStateHandler>(getState(), &m_sequencer);
    const std::array<std::pair<juce::Identifier, float>, 7> lanes{{{Constants::LFO_CRUSH, 0.0f},
                                                                   {Constants::LFO_PITCH, 0.5f},
                                                                   {Constants::LFO_DYN, 0.0f},
                                                                   {Constants::LFO_VOL, 1.0f},
                                                                   {Constants::LFO_REVERB, 0.0f},
                                                                   {Constants::LFO_HICUT, 1.0f},
                                                                   {Constants::LFO_LOCUT, 0.0f}}};
    // Each lane is registered with its default in the state handler and then added to the
    // sequencer, in the same order. refreshAll runs last, when both sides know all seven.
    for (const auto& [lane, defaultValue] : lanes)
        m_sequencerStateHandler->registerLfoLane(lane, defaultValue);
    for (const auto& lane : lanes)
        m_sequencer.addLfo(lane.first);
    m_sequencerStateHandler->refreshAll();

    // The default bank is asked for through a call rather than passed as a number: no kit has been
    // scanned yet, so getDefaultBankId would still give -1 here.
    m_bankStateHandler = std::make_unique<BankStateHandler>([this] { return getDefaultBankId(); }, getState());
    m_bankStateHandler->addListener(this);

    // The tree listener is already attached, so this write also hands the default order to the
    // insert chain.
    writeDefaultProcessorOrder();
    // The key is in the state from the start, as every restore leaves it.
    setMusicalKey(Core::Key(Core::NoteName::C, Core::MajorScale));
    // m_userBankHandler is still null during this scan, so sampleBankLoaded takes each kit as an
    // ordinary bank and puts its samples on the keys.
    if (options.loadFactoryKits)
        loadContent();

    // The fixed starting position for standalone use: 4/4 at 120 BPM, already playing, with all
    // counters at the beginning.
    m_standalonePosition.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
    m_standalonePosition.setFrameRate(juce::AudioPlayHead::fps23976);
    m_standalonePosition.setPpqPosition(0.0);
    m_standalonePosition.setPpqPositionOfLastBarStart(0.0);
    m_standalonePosition.setBarCount(1);
    m_standalonePosition.setBpm(120.0);
    m_standalonePosition.setIsPlaying(true);
    m_standalonePosition.setTimeInSamples(0);
    m_standalonePosition.setTimeInSeconds(0.0);

    createPresetManagers();
    m_fileWatcherThread.startThread();
    m_curvePresets = std::make_unique<ModPresetLibrary>(*m_sequencerStateHandler);
    loadInitPreset(options.loadFactoryKits);
    // Made even without the factory kits, like the preset managers: the editor always finds it.
    // Its first load comes once the pointer is set, so that the load is known for the user bank's.
    m_userBankHandler =
        std::make_unique<UserBankHandler>(*this, *m_bankManager, juce::File(juce::String(m_folders.User.string())));
    m_userBankHandler->loadAtStart();
    // Attached last, so that the edits made while starting up do not tell the host that its
    // project has changed.
    m_sequencerStateHandler->addListener(&m_stateChangeNotice);
}

// Listeners are detached before the members they point to are destroyed. The favourites manager
// goes before the preset manager, as it was built with a reference to it.
PluginAudioProcessor::~PluginAudioProcessor()
{
    getState().removeListener(this);
    m_userBankHandler.reset();
    m_favoritesManager.reset();
    m_presetManager.reset();
    m_bankManager->removeListener(this);
    m_bankManager->removeListener(m_sampler.get());
    m_sequencer.removeListener(this);
    m_bankStateHandler->removeListener(this);
    m_sequencerStateHandler->removeListener(&m_stateChangeNotice);
    // From here a completion or notice still waiting in the message queue gets null from its weak
    // reference and does nothing.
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
    // The order of the scan is kept because the first id becomes the default bank.
    const auto ids = m_bankManager->scanBankFolder(docsVelmoFolder);
    m_defaultBankIds.assign(ids.begin(), ids.end());
}

// Made even without the content folder: the editor always finds them.
void PluginAudioProcessor::createPresetManagers()
{
    const juce::File presetsFolder(juce::String(m_folders.presetsFolder().string()));
    if (!presetsFolder.isDirectory())
        presetsFolder.createDirectory();
    m_presetManager =
        std::make_unique<PresetManager>(*this, getState(), presetsFolder, ".vlmp;.vlmlp", &m_fileWatcherThread);
    m_favoritesManager = std::make_unique<FavoritesManager>(m_preferences, *m_presetManager);
}

// The instrument starts from "Basic/-INIT-.vlmlp", written from this fresh state when missing:
// the default bank on the keys, the default order, C major, no octave shift. Without the factory
// kits, or with them left unread, there is no sound state worth writing.
void PluginAudioProcessor::loadInitPreset(bool writeWhenMissing)
{
    // writeWhenMissing carries the loadFactoryKits option: with the kits unread an existing
    // initial preset is still loaded, but none is written, as the keys would have nothing to save.
    if (!std::filesystem::exists(m_folders.kitsFolder()))
        return;
    const auto file = m_presetManager->getPresetsFolder().getChildFile("Basic").getChildFile("-INIT-.vlmlp");
    if (!file.existsAsFile())
    {
        if (!writeWhenMissing)
            return;
        // Each kit's load put its own samples on the keys, so the last kit scanned holds them now;
        // the initial preset plays the default kit.
        for (int k = 0; k < k_numKeys; ++k)
            m_bankStateHandler->setSampleForKey(k, getDefaultBankId(), k + 1);
        if (!file.getParentDirectory().createDirectory() || !m_presetManager->savePreset(file))
            return;
    }
    // A file written a moment ago is loaded as well, so a first start passes through the same
    // restore as later ones. If writing failed, the function has already returned and the fresh
    // state stands.
    m_presetManager->loadPreset(m_presetManager->makePresetForFile(file));
}

bool PluginAudioProcessor::savePresetAs(const juce::String& name)
{
    return m_presetManager->savePresetAs(name);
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
    // The editor shows the keys' samples, even before a host prepares the processor.
    m_sampler->startPreparing();
    // Whichever editor is made, the caller owns it, as JUCE expects of createEditor.
    if (const auto factory = g_editorFactory.load())
        return factory(*this);
    return new juce::GenericAudioProcessorEditor(*this);
}

void PluginAudioProcessor::setEditorFactory(EditorFactory factory) noexcept
{
    g_editorFactory.store(factory);
}

bool PluginAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // Mono, surround and a disabled main output are all refused.
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::ValueTree& PluginAudioProcessor::getState()
{
    // A reference to the manager's own tree, not a copy. Listeners added to this very object hear
    // valueTreeRedirected when another tree is assigned to it.
    return m_parameterManager.getValueTreeState()->state;
}

SampleParamSet& PluginAudioProcessor::getSampleParamSet(int keyIndex)
{
    // A bad key index throws, whereas getParamSet and getMacroParam treat a bad index as a broken
    // precondition and assert.
    if (keyIndex < 0 || keyIndex >= k_numKeys)
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return *m_sampleKeyParameters[static_cast<std::size_t>(keyIndex)];
}

SequencerParamSet& PluginAudioProcessor::getParamSet(int phrase)
{
    CORE_ASSERT(phrase >= 0 && phrase < k_numPhrases);
    return *m_phraseParamSets[static_cast<std::size_t>(phrase)];
}

ParameterManager::ParamData& PluginAudioProcessor::effectMixParam(const juce::String& effectName)
{
    auto* set = getDspParamSet(effectName);
    CORE_ASSERT(set != nullptr);
    return set->getParam(DspParamSet::Mix);
}

ParameterManager::ParamData& PluginAudioProcessor::getGlobalParam(GlobalParam which)
{
    return m_globalParams[static_cast<std::size_t>(which)];
}

ParameterManager::ParamData& PluginAudioProcessor::getMacroParam(int index)
{
    // The cast turns a negative index into a very large number, so one comparison covers both ends
    // of the range.
    CORE_ASSERT(static_cast<std::size_t>(index) < m_macroParams.size());
    return m_macroParams[static_cast<std::size_t>(index)];
}

int PluginAudioProcessor::getNoteForKeyIndex(int keyIndex) const
{
    return keyIndex >= 0 && keyIndex < k_numKeys ? m_keyToNote[static_cast<std::size_t>(keyIndex)] : -1;
}

int PluginAudioProcessor::getKeyIndexForNote(int note) const
{
    // -1 stands both for a note outside 0..127 and for one without a key; assignSample treats
    // either as a refusal.
    return note >= 0 && note < 128 ? m_noteToKey[static_cast<std::size_t>(note)] : -1;
}

int PluginAudioProcessor::getPhraseForNote(int note) const
{
    return note >= 0 && note < 128 ? m_noteToPhrase[static_cast<std::size_t>(note)] : -1;
}

int PluginAudioProcessor::getDefaultBankId() const
{
    // With no kits the answer is -1, the same number that marks an empty key in an assignment, so
    // a key given the default bank is then simply empty.
    return m_defaultBankIds.empty() ? -1 : m_defaultBankIds.front();
}

Core::Key PluginAudioProcessor::getMusicalKey() const
{
    const std::lock_guard lock(m_keyMutex);
    return m_musicalKey;
}

// The tree's listeners run after the mutex is released: the audio thread takes it every block.
void PluginAudioProcessor::setMusicalKey(const Core::Key& key)
{
    {
        const std::lock_guard lock(m_keyMutex);
        m_musicalKey = key;
        // Raised on each call, even for an equal key, and after the key is written. A reader that
        // loads the new number with acquire and then takes the mutex finds this key or a later
        // one.
        m_musicalKeyVersion.fetch_add(1, std::memory_order_release);
    }
    getState().setProperty(k_musicalKeyNote, static_cast<int>(key.Root.Name), nullptr);
    getState().setProperty(k_musicalKeyScale, key.isMajor(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Effect order

juce::Array<juce::var> PluginAudioProcessor::getProcessorOrder()
{
    // The value is copied under the read lock and taken apart after it. That lock must also be
    // released before a missing order is filled in, because writeDefaultProcessorOrder takes the
    // same lock for writing. A property that is not an array gives an empty list.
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
    // setProperty calls the listeners on this thread while the write lock is held, and
    // updateProcessorOrder then asks for the read lock. JUCE's ReadWriteLock grants that to the
    // thread that is writing; a lock without this rule would deadlock here.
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
    // With a limit of one octave, a stored 5 becomes 1 and a stored -3 becomes -1. A missing
    // property means no shift.
    m_octaveShift.store(juce::jlimit(-k_maxOctaveShift, k_maxOctaveShift, shift));
}

void PluginAudioProcessor::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property)
{
    // The tree argument is ignored: a ValueTree listener also hears of changes in child trees, but
    // both handlers read their value from the root again, so a child's property of the same name
    // does no more than cause a repeated read.
    if (property == k_processorOrder)
        updateProcessorOrder();
    else if (property == Constants::OCTAVE_OFFSET)
        readOctaveShift();
}

void PluginAudioProcessor::valueTreeRedirected(juce::ValueTree&)
{
    // Replacing the whole tree sends no notice per property, so both mirrored values are read
    // again here. The musical key is not mirrored this way; restoreState sets it.
    updateProcessorOrder();
    readOctaveShift();
}

// ---------------------------------------------------------------------------------------------
// State

void PluginAudioProcessor::getStateInformation(juce::MemoryBlock& destination)
{
    m_parameterManager.writeState(destination);
}

// Hosts hand over whatever their project holds: a refusal says why, once, and changes nothing.
void PluginAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // A refusal leaves the reason in why. After a successful restore the keys are compared with
    // the loaded banks, which only adds a log line and changes no assignment.
    std::string why;
    if (!restoreState(data, sizeInBytes, &why))
    {
        Core::LogLine() << "Saved state of " << std::max(0, sizeInBytes) << " bytes refused: the data " << why.c_str()
                        << "; the instrument keeps the state it had";
        return;
    }
    if (const auto missing = describeSamplesNotHeld(); !missing.empty())
        Core::LogLine() << "Saved state names samples no loaded bank holds: " << missing.c_str()
                        << "; those keys stay empty";
}

std::string PluginAudioProcessor::describeSamplesNotHeld()
{
    // Builds text such as "key 0 bank 2 sample 7, key 4 bank 2 sample 9", empty when nothing is
    // missing. An unknown bank, an unknown sample id and a null sample all count as missing.
    // Before the user bank's handler exists the check is skipped, as that bank's samples cannot be
    // there yet.
    std::string missing;
    if (m_userBankHandler == nullptr)
        return missing;
    for (int k = 0; k < k_numKeys; ++k)
    {
        const auto assignment = m_bankStateHandler->getSampleForKey(k);
        // No bank at all is an empty key by choice.
        if (assignment.bankId < 0)
            continue;
        const auto bank = m_bankManager->getSampleBank(assignment.bankId);
        if (bank != nullptr)
        {
            const auto found = bank->getSamples().find(assignment.sampleId);
            if (found != bank->getSamples().end() && found->second != nullptr)
                continue;
        }
        missing += (missing.empty() ? "key " : ", key ") + std::to_string(k) + " bank " +
                   std::to_string(assignment.bankId) + " sample " + std::to_string(assignment.sampleId);
    }
    return missing;
}

bool PluginAudioProcessor::restoreState(const void* data, int sizeInBytes, std::string* why)
{
    // The editor's edits of the sequencer's part of the tree wait for the whole restore, which
    // may come on a host's thread, and the restore for an edit in progress.
    const juce::ScopedLock sequencerEdits(m_sequencerStateHandler->getProducerLock());
    // Read before setState replaces the tree and the parameters; afterwards the old values are
    // gone. They are put back only when a preset is being loaded.
    const Core::Key oldKey = readMusicalKey(getState());
    const float oldVelocity = m_parameterManager.getRawValue("velocity_param");
    std::array<bool, k_numPhrases> oldLatches{};
    for (int p = 0; p < k_numPhrases; ++p)
        oldLatches[static_cast<std::size_t>(p)] = m_parameterManager.getRawValue("latch_" + juce::String(p)) > 0.5f;

    bool taken = false;
    {
        // The locks are taken in a fixed order: sequencer edits, state, effect order. Code that
        // needs more than one must keep to it or risk a deadlock. The listeners that setState
        // triggers on this thread can still read the order, since this thread is the writer.
        // m_restoring keeps the restore from being reported to the host as an edit.
        const juce::ScopedLock stateLock(m_stateLock);
        const juce::ScopedWriteLock orderLock(m_orderLock);
        m_restoring.store(true);
        taken = m_parameterManager.setState(data, sizeInBytes, why);
        if (taken)
        {
            // Both requests are raised only for accepted data, so a refused state does not disturb
            // what is sounding.
            m_resetFlag.exchange(true);
            // The chain reads the base values outside the state lock: the audio thread takes
            // them itself, from the restored parameters, at its next block.
            m_captureRequested.store(true);
        }
        m_restoring.store(false);
    }
    if (!taken)
        return false;

    bringSelectionsIntoRange();
    // A preset changes the sound but not how the instrument is being played: latches, key and
    // velocity return to what they were, and a stop of the phrases is requested. A state restored
    // by the host brings its own values for all of them.
    if (isLoadingPreset())
    {
        for (int p = 0; p < k_numPhrases; ++p)
            m_parameterManager.setValue("latch_" + juce::String(p),
                                        oldLatches[static_cast<std::size_t>(p)] ? 1.0f : 0.0f, true);
        setMusicalKey(oldKey);
        m_parameterManager.setValue("velocity_param", oldVelocity, true);
        m_phraseStopRequested.store(true);
    }
    else
    {
        // Needed although the tree already holds the key: m_musicalKey is a separate copy that no
        // tree listener updates. It also writes the corrected value back, so a saved root of 15
        // becomes 0 in the tree too.
        setMusicalKey(readMusicalKey(getState()));
    }
    return true;
}

// The editor indexes its arrays with these: a saved state or a shared preset may hold anything.
void PluginAudioProcessor::bringSelectionsIntoRange()
{
    auto& state = getState();
    // A missing property stays missing. Numbers and booleans are clamped, anything else becomes 0.
    // With highest 4, a 9 turns into 4, a double 2.7 into the int 2 and the text "3" into 0.
    const auto clampInt = [&state](const juce::Identifier& property, int highest)
    {
        const auto* value = state.getPropertyPointer(property);
        if (value == nullptr)
            return;
        const int inRange = value->isInt() || value->isInt64() || value->isDouble() || value->isBool()
                                ? juce::jlimit(0, highest, static_cast<int>(*value))
                                : 0;
        // An int already in range is left untouched. An equal value of another type is still
        // rewritten, so that readers find a plain int.
        if (!(value->isInt() && static_cast<int>(*value) == inRange))
            state.setProperty(property, inRange, nullptr);
    };
    clampInt(k_laneSelection, k_numKeys - 1);
    clampInt(k_editSelection, k_numKeys - 1);
    clampInt(k_phraseSelection, k_numPhrases - 1);
    // Text becomes false whatever it says, while numbers convert by value, so 1 becomes true. A
    // missing flag stays missing.
    if (const auto* follow = state.getPropertyPointer(k_selectedNotesFromMidi); follow != nullptr && !follow->isBool())
        state.setProperty(k_selectedNotesFromMidi, follow->isString() ? false : static_cast<bool>(*follow), nullptr);
}

void PluginAudioProcessor::copyPhrase(int from, int to)
{
    if (from == to || from < 0 || from >= k_numPhrases || to < 0 || to >= k_numPhrases)
        return;
    // Parameters are paired by position, which relies on both phrases listing theirs in the same
    // order; the shorter list ends the copy. The sequencer's part of the phrase is copied
    // separately by its state handler.
    const auto source = getParamSet(from).getAllParams();
    const auto target = getParamSet(to).getAllParams();
    for (int i = 0; i < source.size() && i < target.size(); ++i)
        m_parameterManager.setValueAsGesture(target[i]->id, m_parameterManager.getRawValue(source[i]->id));
    m_sequencerStateHandler->copyPhrase(from, to);
}

void PluginAudioProcessor::StateChangeNotice::changed()
{
    // The flag is tested when the change happens, not when the update is delivered.
    // triggerAsyncUpdate merges a burst of edits into one call on the message thread, so the host
    // is told once rather than per edit.
    if (!m_owner.m_restoring.load())
        triggerAsyncUpdate();
}

void PluginAudioProcessor::StateChangeNotice::handleAsyncUpdate()
{
    m_owner.updateHostDisplay(juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged(true));
}

// ---------------------------------------------------------------------------------------------
// Banks and key assignments

// The user bank's loads leave the keys alone: they follow its edits, whose reassignment then loads
// what the keys hold, and its load at start-up comes after the initial preset's assignments. A key
// the state already gave this bank's sample (a restored state naming the index the bank now has)
// is assigned again, as the state does not change.
void PluginAudioProcessor::sampleBankLoaded(Core::Sampler::SampleBankManager&, std::int32_t bankId)
{
    // Key k takes sample k + 1, so key 0 plays sample 1.
    if (m_userBankHandler == nullptr || !m_userBankHandler->isUserBank(bankId))
        for (int k = 0; k < k_numKeys; ++k)
        {
            // SampleAssignment lists the sample before the bank, the reverse of the arguments of
            // setSampleForKey. When the state already holds this pair, setting it again would
            // announce nothing and the key would not be loaded, hence the direct call.
            if (m_bankStateHandler->getSampleForKey(k) == SampleAssignment{k + 1, bankId})
                assignSampleInternal(k, getNoteForKeyIndex(k), bankId, k + 1, {});
            else
                m_bankStateHandler->setSampleForKey(k, bankId, k + 1);
        }
    // Set again after every load, the user bank's included.
    for (const auto& [note, bit] : k_modifierKeys)
        m_sampler->setModifierKey(note, bit);
}

void PluginAudioProcessor::assignSample(int note, int bankId, int sampleId, std::function<void(bool)> onDone)
{
    const int keyIndex = getKeyIndexForNote(note);
    if (keyIndex < 0)
    {
        if (onDone)
            onDone(false);
        return;
    }
    // The callback is parked here because setSampleForKey has no parameter for it. If the
    // assignment changes, sampleForKeyChanged runs within that call and takes it; if not, it is
    // still here afterwards and is answered below.
    m_pendingAssignment = {keyIndex, std::move(onDone)};
    m_bankStateHandler->setSampleForKey(keyIndex, bankId, sampleId);
    // Taken by the key's announcement unless the assignment did not change.
    auto unchanged = std::exchange(m_pendingAssignment, {});
    if (unchanged.keyIndex < 0 || !unchanged.onDone)
        return;
    {
        // The same sample may still be in preparation from an earlier call. The callback then
        // joins the key's waiting list and is answered by the finishAssignment that ends the key's
        // latest assignment.
        const std::lock_guard lock(m_keyPreparationMutex);
        auto& preparation = m_keyPreparations[static_cast<std::size_t>(keyIndex)];
        if (preparation.preparing)
        {
            preparation.waiting.push_back(std::move(unchanged.onDone));
            return;
        }
    }
    // Called without the mutex, so that a callback may assign another sample without blocking on
    // it.
    unchanged.onDone(m_sampler->getPlayableSample(note) != nullptr);
}

void PluginAudioProcessor::sampleForKeyChanged(int keyIndex, int bankId, int sampleId)
{
    CORE_ASSERT(keyIndex >= 0 && keyIndex < Velmo::Plugin::Constants::NUM_PLAYABLE_SAMPLES);
    std::function<void(bool)> onDone;
    // The thread is tested first, so a restore on a host thread neither reads the parked callback
    // nor takes one that the editor parked for the same key.
    if (isMessageThread() && m_pendingAssignment.keyIndex == keyIndex)
        onDone = std::exchange(m_pendingAssignment, {}).onDone;
    assignSampleInternal(keyIndex, getNoteForKeyIndex(keyIndex), bankId, sampleId, std::move(onDone));
}

void PluginAudioProcessor::assignSampleInternal(int keyIndex, int note, int bankId, int sampleId,
                                                std::function<void(bool)> onDone)
{
    CORE_ASSERT(keyIndex >= 0 && keyIndex < Velmo::Plugin::Constants::NUM_PLAYABLE_SAMPLES);
    // Looked up before the mutex is taken, so that it is not held across calls into the sampler
    // and the bank manager.
    const bool inPlace = holdsSample(note, bankId, sampleId);
    std::uint32_t generation = 0;
    bool keep = false;
    {
        const std::lock_guard lock(m_keyPreparationMutex);
        auto& preparation = m_keyPreparations[static_cast<std::size_t>(keyIndex)];
        // A restore announces every key: one that already plays this very sample keeps its voice
        // instead of falling silent while the same sample is prepared again.
        keep = inPlace && !preparation.preparing;
        // The number tells overlapping assignments of one key apart. If A gets 5 and B gets 6
        // before A is ready, A's completion finds 6 and leaves the preparing flag and the
        // listeners to B, though A's own callback still runs.
        generation = ++preparation.generation;
        preparation.preparing = true;
    }
    if (keep)
    {
        // Nothing is prepared, but the assignment still ends in the usual way: parameters are
        // queued for refresh, listeners are told and the callback hears true.
        finishAssignment(keyIndex, generation, bankId, sampleId, true, std::move(onDone));
        return;
    }
    // The completion is posted: it may run after the processor is gone.
    juce::WeakReference<PluginAudioProcessor> self(this);
    auto completion = [self, keyIndex, generation, bankId, sampleId, onDone](bool ready)
    {
        if (auto* processor = self.get())
        {
            --processor->m_pendingAssignments;
            processor->finishAssignment(keyIndex, generation, bankId, sampleId, ready, onDone);
        }
    };
    // Counted before the call, because on a host thread the posted completion may run on the
    // message thread before assignSample returns, and its decrement must find the count already
    // raised. A refusal takes it back.
    ++m_pendingAssignments;
    if (m_sampler->assignSample(note, bankId, sampleId, std::move(completion)))
        return;
    // Refused: the key is now empty, and the assignment ends here.
    --m_pendingAssignments;
    finishAssignment(keyIndex, generation, bankId, sampleId, false, std::move(onDone));
}

bool PluginAudioProcessor::holdsSample(int note, int bankId, int sampleId)
{
    // Compares the sample object, not just the ids: a bank that now holds another object under the
    // same id does not match, so the key is prepared afresh.
    const auto voice = m_sampler->getPlayableSample(note);
    if (voice == nullptr)
        return false;
    const auto bank = m_bankManager->getSampleBank(bankId);
    if (bank == nullptr)
        return false;
    const auto found = bank->getSamples().find(sampleId);
    return found != bank->getSamples().end() && found->second != nullptr && voice->getSample() == found->second;
}

// Once per assignment, with the sampler's result; the waiting callbacks of unchanged
// assignments end with the key's latest one.
void PluginAudioProcessor::finishAssignment(int keyIndex, std::uint32_t generation, int bankId, int sampleId,
                                            bool ready, std::function<void(bool)> onDone)
{
    // Waiting callbacks are moved out under the mutex and run after it is released, because they
    // may start new assignments. An outdated generation takes none of them.
    std::vector<std::function<void(bool)>> waiting;
    bool latest = false;
    {
        const std::lock_guard lock(m_keyPreparationMutex);
        auto& preparation = m_keyPreparations[static_cast<std::size_t>(keyIndex)];
        latest = preparation.generation == generation;
        if (latest)
        {
            preparation.preparing = false;
            waiting.swap(preparation.waiting);
        }
    }
    if (latest)
    {
        queueSampleParamRefresh(keyIndex);
        notifySampleLoaded(keyIndex, bankId, sampleId);
    }
    // Only the waiting callbacks move to the message thread; onDone runs on the thread that got
    // here. Without a message manager there is nowhere to post, so they are called directly below.
    if (!waiting.empty() && !isMessageThread() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        // The editor's callbacks, ended by a restore on a host thread.
        juce::MessageManager::callAsync(
            [waiting = std::move(waiting), ready]
            {
                for (const auto& callback : waiting)
                    callback(ready);
            });
        // A moved-from vector has no guaranteed content; clearing it makes sure the last loop does
        // not call anything twice.
        waiting.clear();
    }
    if (onDone)
        onDone(ready);
    for (auto& callback : waiting)
        callback(ready);
}

// Listeners hear of a finished assignment on the message thread only.
void PluginAudioProcessor::notifySampleLoaded(int keyIndex, int bankId, int sampleId)
{
    // With no message manager there is no message thread to wait for, so the listeners are called
    // at once.
    if (isMessageThread() || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
    {
        m_bankStateHandler->notifySampleLoaded(keyIndex, bankId, sampleId);
        return;
    }
    juce::WeakReference<PluginAudioProcessor> self(this);
    juce::MessageManager::callAsync(
        [self, keyIndex, bankId, sampleId]
        {
            if (auto* processor = self.get())
                processor->m_bankStateHandler->notifySampleLoaded(keyIndex, bankId, sampleId);
        });
}

void PluginAudioProcessor::queueSampleParamRefresh(int keyIndex)
{
    if (keyIndex < 0 || keyIndex >= k_numKeys)
        return;
    // The write is published when scope ends, after the key is stored, so the reader does not see
    // an unfilled slot. A single item fits entirely in the first block; with a full FIFO that
    // block's size is 0 and the key is not queued.
    const auto scope = m_sampleSettingsFifo.write(1);
    if (scope.blockSize1 > 0)
        m_sampleSettingsKeys[static_cast<std::size_t>(scope.startIndex1)] = keyIndex;
}

void PluginAudioProcessor::reassignAllKeys()
{
    reassignKeys(-1);
}

void PluginAudioProcessor::reassignKeysOfBank(int bankId)
{
    // The check is needed because reassignKeys takes a negative id to mean every key.
    if (bankId >= 0)
        reassignKeys(bankId);
}

// bankId -1: every key.
void PluginAudioProcessor::reassignKeys(int bankId)
{
    for (int k = 0; k < k_numKeys; ++k)
    {
        // Goes past setSampleForKey on purpose: the assignment in the state stays the same, so
        // only a direct call loads what the bank holds under it now.
        const auto assignment = m_bankStateHandler->getSampleForKey(k);
        if (bankId < 0 || assignment.bankId == bankId)
            assignSampleInternal(k, getNoteForKeyIndex(k), assignment.bankId, assignment.sampleId, {});
    }
}

void PluginAudioProcessor::waitUntilKeysReady()
{
    m_sampler->startPreparing();
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    // Completions arrive through the message queue. On the message thread they must be dispatched
    // here, in slices of 5 ms, or waiting for the count to reach zero would not end. Other threads
    // cannot dispatch and return once the sampler is done, when completions may still be queued.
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
// Sample preview

void PluginAudioProcessor::startSamplePreview(int bankId, int sampleId)
{
    const auto bank = m_bankManager->getSampleBank(bankId);
    if (bank == nullptr)
        return;
    const auto found = bank->getSamples().find(sampleId);
    if (found == bank->getSamples().end() || found->second == nullptr)
        return;
    // Before the first prepare there is no rate yet, so the sample is read for 44100 Hz.
    const double rate = m_preparedSampleRate > 0.0 ? m_preparedSampleRate : 44100.0;
    const Core::Sample::RenderContext context(std::max(1, getTotalNumOutputChannels()), rate, 0.0, 4, 4, 120.0,
                                              Core::Key(Core::NoteName::C, Core::MajorScale));
    Core::Sample::AudioDataInfo info;
    auto fresh = std::make_unique<juce::AudioBuffer<float>>();
    // The audio is read into a new buffer before the mutex is taken. A sample that cannot be read,
    // or that has no frames, leaves a running preview as it is.
    if (!found->second->readAudio(*fresh, info, context, true, false) || fresh->getNumSamples() <= 0)
        return;
    {
        // Buffer, position and flag change together under one lock; otherwise the new sample could
        // be played from the old one's position.
        const std::lock_guard lock(m_previewMutex);
        std::swap(m_previewBuffer, fresh);
        m_previewPosition = 0;
        m_previewPlaying = true;
    }
    // The replaced buffer is freed here, outside the mutex the audio thread tries.
    fresh.reset();
}

void PluginAudioProcessor::stopSamplePreview()
{
    const std::lock_guard lock(m_previewMutex);
    // Buffer and position are kept, so getPreviewSamplesLeft still gives the part that was not
    // played.
    m_previewPlaying = false;
}

bool PluginAudioProcessor::isPreviewPlaying()
{
    const std::lock_guard lock(m_previewMutex);
    return m_previewPlaying;
}

int PluginAudioProcessor::getPreviewSamplesLeft()
{
    const std::lock_guard lock(m_previewMutex);
    // With 44100 samples and a position of 44032, 68 are left. A position past the end counts as
    // 0, as does having no buffer.
    return m_previewBuffer == nullptr ? 0 : std::max(0, m_previewBuffer->getNumSamples() - m_previewPosition);
}

// ---------------------------------------------------------------------------------------------
// Editor selection mirror

PluginAudioProcessor::EditorSelectionMirror::EditorSelectionMirror(PluginAudioProcessor& owner) : m_owner(owner)
{
    startTimer(k_selectionPollMs);
}

void PluginAudioProcessor::EditorSelectionMirror::post(bool isPhrase, int index) noexcept
{
    // One atomic integer carries both kinds, so the poster needs no lock: key 2 is stored as 2,
    // phrase 2 as 1002. Key indices must therefore stay below the offset. A later post before the
    // next poll replaces this one.
    m_selection.store(isPhrase ? k_phraseSelectionOffset + index : index);
}

void PluginAudioProcessor::EditorSelectionMirror::timerCallback()
{
    // The phrase starts and ends of the blocks since the last poll, for the editor's listeners.
    m_owner.m_sequencer.deliverEditorNotifications();
    // Reading and emptying are one step, so a selection posted meanwhile is not lost. It is used
    // up even when the editor does not follow MIDI, so switching that on later does not bring back
    // an old note.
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
