// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Constants.h"
#include "Core/Folders.h"
#include "Core/Key.h"
#include "Core/Sample/RenderContext.h"
#include "Core/Sampler/SampleBankManager.h"
#include "Core/Sampler/Sampler.h"
#include "Core/Sequencer/Sequencer.h"
#include "Analysis/MiniProcessor.h"
#include "Dsp/Algos/Biquad.h"
#include "Dsp/Algos/Smoother.h"
#include "Parameters/MeterSource.h"
#include "Parameters/ParameterManager.h"
#include "Parameters/SampleParamSet.h"
#include "Parameters/SequencerParamSet.h"
#include "Plugin/Processor/BankStateHandler.h"
#include "Plugin/Processor/InsertChain.h"
#include "Plugin/Processor/PeakLevelFollower.h"
#include "Plugin/Processor/Preferences.h"
#include "SequencerState/SequencerStateHandler.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What the processor owns but its users reach only through accessors, if at all: their headers
// (the effects' DSP, the preset files, the user bank's documents) stay with the code that uses them.
class DspParamSet;
class VelmoDspBase;
class VelmoNoise;
namespace juce::dsp
{
template <typename FloatType>
class Gain;
} // namespace juce::dsp
namespace Velmo::Core::Macro
{
class MacroDspHandler;
} // namespace Velmo::Core::Macro

namespace Velmo::Plugin
{
class FavoritesManager;
class ModPresetLibrary;
class PresetManager;
class UserBankHandler;

// The instrument as a host sees it: owns the engine, the parameters and their state, the
// effect chain, and turns each block of MIDI into a block of stereo audio.
class PluginAudioProcessor : public juce::AudioProcessor,
                             public Core::Sampler::SampleBankManagerListener,
                             public juce::ValueTree::Listener,
                             public Core::Sequencer::Sequencer::Listener,
                             public Meter::MeterSource,
                             public BankStateHandler::Listener
{
public:
    static constexpr int k_numKeys = Constants::NUM_PLAYABLE_SAMPLES;
    static constexpr int k_numPhrases = Constants::k_numPhrases;
    static constexpr int k_sampleSettingsFifoSize = 256;

    // The global parameters, in registration order.
    enum GlobalParam : int
    {
        GlobalLoPass = 0,
        GlobalHiPass,
        Tone,
        Dry,
        Wet,
        OutputVolume,
        FollowVelocity,
        NumGlobalParams
    };
    static constexpr int k_numMacros = 4;

    // What an instance loads as it starts: a tool that plays a bank of its own leaves the factory
    // kits unread.
    struct StartOptions
    {
        bool loadFactoryKits = true;
        // Off for an instance that never shows an editor (the render tool): the output level the
        // editor's background follows is not measured and the analysis front end, whose results
        // nothing reads, is neither prepared nor fed. No output sample comes from either.
        bool feedsDisplays = true;
    };

    PluginAudioProcessor();
    explicit PluginAudioProcessor(StartOptions options);
    ~PluginAudioProcessor() override;

    // juce::AudioProcessor
    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void reset() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    // The factory's editor, or the framework's generic one where none is installed.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override;
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // Bank manager, on the thread that loaded the bank.
    void sampleBankLoaded(Core::Sampler::SampleBankManager& manager, std::int32_t bankId) override;
    // State tree.
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected(juce::ValueTree& tree) override;
    // Sequencer, on the audio thread inside its process.
    void patternStarted(int phraseIndex) override;
    void patternEnded(int phraseIndex) override;
    // Bank state handler.
    void sampleForKeyChanged(int keyIndex, int bankId, int sampleId) override;

    // The editor lives in a library of its own, which the plug-in targets install here before
    // they make their first processor; the processor's library and its tests need no editor.
    using EditorFactory = juce::AudioProcessorEditor* (*)(PluginAudioProcessor&);
    static void setEditorFactory(EditorFactory factory) noexcept;

    // What the editor and the tools reach.
    ParameterManager& getParameterManager() { return m_parameterManager; }
    Preferences& getPreferences() { return m_preferences; }
    Core::Sampler::SampleBankManager& getSampleBankManager() { return *m_bankManager; }
    Core::Sampler::Sampler& getSampler() { return *m_sampler; }
    Core::Sequencer::Sequencer& getSequencer() { return m_sequencer; }
    SequencerStateHandler& getSequencerStateHandler() { return *m_sequencerStateHandler; }
    ModPresetLibrary& getCurvePresetLibrary() { return *m_curvePresets; }
    BankStateHandler& getBankStateHandler() { return *m_bankStateHandler; }
    PresetManager& getPresetManager() { return *m_presetManager; }
    FavoritesManager& getFavoritesManager() { return *m_favoritesManager; }
    UserBankHandler& getUserBankHandler() { return *m_userBankHandler; }
    juce::MidiKeyboardState& getKeyboardState() { return m_keyboardState; }
    juce::ValueTree& getState();
    // Phrases 0 to 4 only; the effects' sets come from getDspParamSet.
    SequencerParamSet& getParamSet(int phrase);
    SampleParamSet& getSampleParamSet(int keyIndex);
    ParameterManager::ParamData& getGlobalParam(GlobalParam which);
    ParameterManager::ParamData& getMacroParam(int index);
    ParameterManager::ParamData& getGlobalLoPassParam() { return getGlobalParam(GlobalLoPass); }
    ParameterManager::ParamData& getGlobalHiPassParam() { return getGlobalParam(GlobalHiPass); }
    ParameterManager::ParamData& getToneParam() { return getGlobalParam(Tone); }
    ParameterManager::ParamData& getDryParam() { return getGlobalParam(Dry); }
    ParameterManager::ParamData& getWetParam() { return getGlobalParam(Wet); }
    ParameterManager::ParamData& getOutputVolumeParam() { return getGlobalParam(OutputVolume); }
    ParameterManager::ParamData& getVelocityParam() { return getGlobalParam(FollowVelocity); }
    ParameterManager::ParamData& getNoiseMixParam() { return effectMixParam("Noise"); }
    ParameterManager::ParamData& getReverbMixParam() { return effectMixParam("Reverb"); }
    ParameterManager::ParamData& getDynamicMixParam() { return effectMixParam("Dynamic"); }
    const InsertChain& getInsertChain() const { return m_insertChain; }
    // The parameter set of the insert effect of that name ("Noise", "Dynamic", "Reverb"), or null.
    DspParamSet* getDspParamSet(const juce::String& effectName);
    Core::Macro::MacroDspHandler& getMacroHandler() { return *m_macroHandler; }
    const Core::ProductFolders& getFolders() const { return m_folders; }

    int getNoteForKeyIndex(int keyIndex) const;
    int getKeyIndexForNote(int note) const;
    int getPhraseForNote(int note) const;
    int getDefaultBankId() const;
    const std::vector<int>& getDefaultBankIds() const { return m_defaultBankIds; }
    float getTempo() const { return m_tempo.load(std::memory_order_relaxed); }
    double getHostBpm() const { return m_hostBpm.load(std::memory_order_relaxed); }
    float getSampleOutputLevel() const { return m_outputLevel.load(std::memory_order_relaxed); }
    int getOctaveShift() const { return m_octaveShift.load(std::memory_order_relaxed); }
    int getPendingAssignments() const { return m_pendingAssignments.load(); }
    bool isResetPending() const { return m_resetFlag.load(); }
    // Samples of the modulation grid already used up, carried from block to block.
    int getModulationGridPhase() const { return m_modPhase; }
    int getModulationGridLength() const { return m_modSubBlockLength; }

    Core::Key getMusicalKey() const;
    void setMusicalKey(const Core::Key& key);

    juce::Array<juce::var> getProcessorOrder();
    void setProcessorOrder(const juce::Array<juce::var>& names);

    // The whole restore; false, changing nothing, for data that is no sound state of ours, and
    // then why, when asked, says what is wrong with the data ("is empty", "declares ...").
    // setStateInformation, the host's way in, writes that as one line.
    bool restoreState(const void* data, int sizeInBytes, std::string* why = nullptr);
    // The keys whose assignment names a bank that is not loaded, or a sample its bank lacks
    // ("key 3 bank 9999 sample 5, key 4 ..."), empty when every key's sample is there: those keys
    // stay empty. The restores of the host and of a preset say so in one line. Before the user
    // bank's load at start-up it says nothing: the initial preset's keys may wait for that bank.
    std::string describeSamplesNotHeld();
    // Set around a preset's restore, which keeps latches, key and Follow Velocity.
    void setLoadingPreset(bool loading) { m_loadingPreset.store(loading); }
    bool isLoadingPreset() const { return m_loadingPreset.load(); }

    // The typed name as a new preset in "Saved Presets"; false when the file was not written.
    bool savePresetAs(const juce::String& name);

    void copyPhrase(int from, int to);

    void startSamplePreview(int bankId, int sampleId);
    void stopSamplePreview();
    bool isPreviewPlaying();
    // Samples of the preview not yet played, for the editor's display.
    int getPreviewSamplesLeft();

    // onDone runs once, on the message thread, with whether the key got its voice.
    void assignSample(int note, int bankId, int sampleId, std::function<void(bool)> onDone);
    void assignSampleInternal(int keyIndex, int note, int bankId, int sampleId, std::function<void(bool)> onDone);
    void queueSampleParamRefresh(int keyIndex);
    // Every key, or the keys of one bank, loads again what it holds: after an edit of a bank the
    // same [bank, sample] may stand for another file or other settings.
    void reassignAllKeys();
    void reassignKeysOfBank(int bankId);

    // Until every key's sample is prepared and in place (offline renders and tests). The keys'
    // voices are built once the processor is prepared, at the rate they play at; asking for them
    // here, or opening an editor, builds them at once.
    void waitUntilKeysReady();
    // Makes the noise layer's chosen loop at the prepared rate now, where the audio would ask a
    // worker for it and play silence until it came: an offline render then repeats to the byte.
    // Off the audio thread, after prepareToPlay, while the audio does not run.
    void makeNoiseLoopReady();

    // On unless a test turns them off: the stages that a silent block or an untouched wet copy
    // would pass unchanged are left out. Off, every block takes the full path, sample for sample
    // the same.
    void setShortcutsEnabled(bool enabled) noexcept { m_shortcutsEnabled = enabled; }

    void applySampleParameter(SampleParamSet::Parameter parameter, int keyIndex, float value);
    void captureFxBaseValues();

    static constexpr int k_maxOctaveShift = 1;

private:
    struct RawValue
    {
        std::atomic<float>* value = nullptr;
        float get() const noexcept { return value != nullptr ? value->load(std::memory_order_relaxed) : 0.0f; }
    };

    // Played keys reach the editor's selection through a flag the message thread polls: posting
    // a message from the audio thread would allocate in the framework's queue. The same poll
    // hands the sequencer's phrase starts and ends to the editor's listeners.
    class EditorSelectionMirror : private juce::Timer
    {
    public:
        explicit EditorSelectionMirror(PluginAudioProcessor& owner);
        ~EditorSelectionMirror() override { stopTimer(); }
        // Audio thread.
        void post(bool isPhrase, int index) noexcept;
        void stop() { stopTimer(); }

    private:
        void timerCallback() override;
        PluginAudioProcessor& m_owner;
        std::atomic<int> m_selection{-1};
    };

    void createInsertEffects();
    void createEffectParameters(juce::Array<ParameterManager::ParamData>& registration);
    void createGlobalParameters(juce::Array<ParameterManager::ParamData>& registration);
    void createSampleParameters(juce::Array<ParameterManager::ParamData>& registration);
    void createPhraseParameters(juce::Array<ParameterManager::ParamData>& registration);
    void createMacroParameters(juce::Array<ParameterManager::ParamData>& registration);
    void resolveParameterPointers();
    void deliverEffectParameters();
    void installPhraseCallbacks(int phrase);
    void refreshKeyLane(int phrase, int lane);
    void refreshModulationLane(int phrase, const juce::Identifier& target);
    void refreshLanes(int phrase);
    void setOutputGainTarget(float decibels);
    void loadContent();
    void createPresetManagers();
    void loadInitPreset(bool writeWhenMissing);
    void reassignKeys(int bankId);

    void processChunk(juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& hostMidi, int start, int numSamples);
    void startGlidesAtTargets();
    void applyPendingSampleParams();
    void applySampleSettings(int keyIndex);
    void applySampleSettingsTo(int keyIndex, Core::Sample::PlayableSample& voice);
    void applySampleParameterTo(Core::Sample::PlayableSample& voice, SampleParamSet::Parameter parameter, int keyIndex,
                                float value);
    void readTransport();
    void updateRenderKey();
    void updateKeyPitches(int numSamples);
    void releaseHeldKeys();
    void updateEditUIFromMidi(const juce::MidiBuffer& midi);
    void measureLevel(const juce::AudioBuffer<float>& buffer, int numSamples, bool silent);
    // True when the wet copy would equal the dry block and was never made.
    bool processInsertEffects(const juce::AudioBuffer<float>& dry, juce::AudioBuffer<float>& wet, int numSamples);
    void modulateInsertMix(const VelmoDspBase& effect, int defaultSlot, int sample);
    void findPhraseStart(int numSamples);
    void filterWetPiece(float* left, float* right, int start, int end);
    bool mixDryWetAndTone(juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& wet, int numSamples,
                          bool wetIsDry, bool silent);
    void updateMeters(const juce::AudioBuffer<float>& buffer, int numSamples, bool silent);
    bool wetFilterPassesUnchanged() const noexcept;
    bool isInsertPowerOn(int defaultSlot) const;

    void updateProcessorOrder();
    void writeDefaultProcessorOrder();
    void readOctaveShift();
    void bringSelectionsIntoRange();
    bool mixPreview(juce::AudioBuffer<float>& buffer, int numSamples);
    void carryOutRestoreRequests();
    ParameterManager::ParamData& effectMixParam(const juce::String& effectName);
    void notifySampleLoaded(int keyIndex, int bankId, int sampleId);
    // The note's voice plays that very sample of that bank.
    bool holdsSample(int note, int bankId, int sampleId);
    void finishAssignment(int keyIndex, std::uint32_t generation, int bankId, int sampleId, bool ready,
                          std::function<void(bool)> onDone);

    // Edits of steps, curves and lane names touch no host parameter: the host is told the state
    // changed, at most once per turn of the message loop.
    class StateChangeNotice : public SequencerStateHandler::Listener, private juce::AsyncUpdater
    {
    public:
        explicit StateChangeNotice(PluginAudioProcessor& owner) : m_owner(owner) {}
        ~StateChangeNotice() override { cancelPendingUpdate(); }
        void stepChanged(int, int, int, const SequencerStateHandler::Step&) override { changed(); }
        void lfoNodeChanged(juce::String, int, int, float, float, float) override { changed(); }
        void lfoNodeAdded(juce::String, int, int, float, float, float) override { changed(); }
        void lfoNodeRemoved(juce::String, int, int) override { changed(); }
        void laneNameChanged(int, int, const juce::String&) override { changed(); }
        void stateReloaded() override { changed(); }

    private:
        void changed();
        void handleAsyncUpdate() override;
        PluginAudioProcessor& m_owner;
    };

    juce::TimeSliceThread m_fileWatcherThread{"File Watcher Thread"};
    Core::ProductFolders m_folders;
    Preferences m_preferences;
    std::unique_ptr<PresetManager> m_presetManager;
    std::unique_ptr<FavoritesManager> m_favoritesManager;
    std::atomic<bool> m_resetFlag{false};
    // Set by prepareToPlay and reset: the next block starts the processor's glides where its
    // parameters put them, so that its first note sounds as every later one.
    std::atomic<bool> m_glidesStartAtTargets{false};
    // Hand-overs of a restore, carried out by the audio thread at its next block.
    std::atomic<bool> m_captureRequested{false};
    std::atomic<bool> m_phraseStopRequested{false};
    std::atomic<bool> m_loadingPreset{false};
    // Set on the restoring thread while a restore replaces the tree.
    std::atomic<bool> m_restoring{false};
    std::atomic<float> m_tempo{120.0f};
    bool m_isStandalone = false;
    // Noise, Reverb and Dynamic Mix, high-pass and low-pass cutoffs: what a phrase's end restores.
    std::array<std::atomic<float>, 5> m_fxBaseValues{100.0f, 100.0f, 100.0f, 20.0f, 20000.0f};
    bool m_restorePending = false;
    int m_endedPhrase = -1;
    juce::CriticalSection m_stateLock;

    std::array<int, k_numKeys> m_keyToNote{};
    std::array<int, 128> m_noteToKey{};
    std::array<int, 128> m_noteToPhrase{};

    std::unique_ptr<Core::Sampler::SampleBankManager> m_bankManager;
    std::unique_ptr<Core::Sampler::Sampler> m_sampler;
    Core::Sequencer::Sequencer m_sequencer;
    int m_lastPhrase = -1;
    // A phrase started in this block, and where: its lanes steer the chain from there on.
    int m_startedPhrase = -1;
    int m_phraseStartPosition = 0;

    juce::AbstractFifo m_sampleSettingsFifo{k_sampleSettingsFifoSize};
    std::array<int, k_sampleSettingsFifoSize> m_sampleSettingsKeys{};

    std::unique_ptr<Core::Macro::MacroDspHandler> m_macroHandler;
    ParameterManager m_parameterManager;
    std::unique_ptr<SequencerStateHandler> m_sequencerStateHandler;
    std::unique_ptr<ModPresetLibrary> m_curvePresets;
    std::unique_ptr<BankStateHandler> m_bankStateHandler;
    std::unique_ptr<UserBankHandler> m_userBankHandler;

    std::array<std::unique_ptr<SampleParamSet>, k_numKeys> m_sampleKeyParameters;
    std::array<std::unique_ptr<SequencerParamSet>, k_numPhrases> m_phraseParamSets;
    // The insert effects' parameter sets, in default slot order (Noise, Dynamic, Reverb).
    std::array<std::unique_ptr<DspParamSet>, InsertChain::k_numSlots> m_effectParamSets;
    // Each insert slot's Power and Mix parameters, in default slot order.
    std::array<RawValue, InsertChain::k_numSlots> m_insertPowerValues{};
    std::array<RawValue, InsertChain::k_numSlots> m_insertMixValues{};
    RawValue m_noiseSourceValue;
    std::array<juce::RangedAudioParameter*, InsertChain::k_numSlots> m_insertMixParameters{};
    // Held apart from the chain: finding it by name on the audio thread would build strings.
    VelmoDspBase* m_reverbInsert = nullptr;
    VelmoNoise* m_noiseInsert = nullptr;
    InsertChain::IsPowerOn m_isInsertPowerOn = [this](int defaultSlot) { return isInsertPowerOn(defaultSlot); };
    std::array<ParameterManager::ParamData, NumGlobalParams> m_globalParams;
    std::array<ParameterManager::ParamData, k_numMacros> m_macroParams;

    // Resolved once addParams has built the parameters: the audio thread never looks up an id.
    std::array<std::array<RawValue, SampleParamSet::NumParameters>, k_numKeys> m_sampleValues;
    std::array<RawValue, NumGlobalParams> m_globalValues;
    std::array<RawValue, k_numMacros> m_macroValues;
    struct PhraseValues
    {
        std::array<RawValue, SequencerParamSet::k_numParams> phrase;
        std::array<std::array<RawValue, SequencerParamSet::k_numKeyParams>, SequencerParamSet::k_numKeyLanes> keyLanes;
        // In the order of Constants::k_modulationIds.
        std::array<std::array<RawValue, SequencerParamSet::k_numLfoParams>, SequencerParamSet::k_numLfoLanes> lfoLanes;
    };
    std::array<PhraseValues, k_numPhrases> m_phraseValues;
    juce::RangedAudioParameter* m_loPassParameter = nullptr;
    juce::RangedAudioParameter* m_hiPassParameter = nullptr;

    juce::SmoothedValue<float> m_loPassSmoother{1.0f};
    juce::SmoothedValue<float> m_hiPassSmoother{1.0f};
    juce::SmoothedValue<double> m_wetModulation{1.0};
    // The normalised cutoffs last turned into filter frequencies.
    float m_loPassPosition = -1.0f;
    float m_hiPassPosition = -1.0f;
    std::atomic<int> m_octaveShift{0};

    juce::ReadWriteLock m_orderLock;
    InsertChain m_insertChain;

    BiquadFilter m_globalLowPass;
    BiquadFilter m_globalHighPass;
    BiquadFilter m_highShelf;
    BiquadFilter m_lowShelf;
    SmoothedValue m_dryGain;
    SmoothedValue m_wetGain;
    std::unique_ptr<juce::dsp::Gain<float>> m_outputGain;
    juce::AudioBuffer<float> m_wetBuffer;

    mutable std::mutex m_keyMutex;
    Core::Key m_musicalKey;
    std::atomic<int> m_musicalKeyVersion{0};
    int m_renderKeyVersion = -1;
    Core::Sample::RenderContext m_renderContext;

    std::atomic<double> m_hostBpm{120.0};
    bool m_wasPlaying = false;
    int m_modSubBlockLength = 32;
    int m_modPhase = 0;
    juce::MidiKeyboardState m_keyboardState;
    std::vector<int> m_defaultBankIds;

    juce::AudioBuffer<float> m_levelBuffer;
    PeakLevelFollower m_levelFollower;
    std::atomic<float> m_outputLevel{0.0f};
    juce::AudioPlayHead::PositionInfo m_standalonePosition;

    // The callback of the assignment being written, message thread only: its key's announcement
    // takes it. Announcements on other threads (a restore on a host thread) leave it alone.
    struct PendingAssignment
    {
        int keyIndex = -1;
        std::function<void(bool)> onDone;
    };
    PendingAssignment m_pendingAssignment;
    std::atomic<int> m_pendingAssignments{0};
    // Per key: the latest assignment and the callbacks of unchanged assignments waiting for its
    // preparation. Never taken by the audio thread.
    struct KeyPreparation
    {
        std::uint32_t generation = 0;
        bool preparing = false;
        std::vector<std::function<void(bool)>> waiting;
    };
    std::array<KeyPreparation, k_numKeys> m_keyPreparations;
    std::mutex m_keyPreparationMutex;

    // Swapped under the mutex, freed outside it; the audio thread only tries the mutex.
    std::mutex m_previewMutex;
    std::unique_ptr<juce::AudioBuffer<float>> m_previewBuffer;
    int m_previewPosition = 0;
    bool m_previewPlaying = false;
    bool m_previewFading = false;
    StateChangeNotice m_stateChangeNotice{*this};

    // The block's MIDI: the host's events of the piece being rendered, then the keyboard's and
    // the sequencer's. Reserved in prepareToPlay, so nothing grows the host's buffer.
    juce::MidiBuffer m_blockMidi;
    // Events that came with a block of no samples, played at the start of the next.
    juce::MidiBuffer m_carriedMidi;
    bool m_shortcutsEnabled = true;
    bool m_feedsDisplays = true;
    int m_preparedBlockSize = 0;
    double m_preparedSampleRate = 0.0;
    int m_preparedChannels = 0;

    // The voice each key's settings were last written to: a new one gets them before it plays.
    std::array<Core::Sampler::Sampler::VoicePtr, k_numKeys> m_settledVoices;
    // The sampler's voices version they were taken at; none before the first block.
    std::optional<std::uint32_t> m_settledVoicesVersion;
    std::array<std::atomic<bool>, k_numKeys> m_releaseRequested{};

    EditorSelectionMirror m_editorSelection{*this};
    ondrel::MiniProcessor m_analysis;

    JUCE_DECLARE_WEAK_REFERENCEABLE(PluginAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE(PluginAudioProcessor)
};
} // namespace Velmo::Plugin
