// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Sampler/SampleBank.h"
#include "Core/Sampler/SampleBankFileWriter.h"
#include "Core/Sampler/SampleBankManager.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Velmo::Plugin
{
class PluginAudioProcessor;

// The user's own bank: "user.json" and the audio files beside it in the user folder, loaded into
// the bank manager under an id of its own. Each edit changes the document, reloads the bank and
// then reassigns every key from what the keys hold: a reload never moves a key's assignment.
//
// Every edit runs its steps in order and stops at the first that fails, with one log line for it;
// an edit returns true only when all of its steps succeeded.
//
// Threads: edits run on the caller's thread (the message thread), never on the audio thread,
// which only meets their results as voices the sampler has prepared and swapped in.
class UserBankHandler
{
public:
    using Properties = Core::Sampler::SampleBankFileWriter::Properties;

    // Creates the user folder; the first load is loadAtStart, once the owner holds the handler.
    UserBankHandler(PluginAudioProcessor& processor, Core::Sampler::SampleBankManager& banks, juce::File userFolder);

    UserBankHandler(const UserBankHandler&) = delete;
    UserBankHandler& operator=(const UserBankHandler&) = delete;

    // Loads the document when it exists; the keys that already name the user bank then take its
    // samples, and every other key keeps what it holds.
    void loadAtStart();

    // Loads the document when it exists, under the user bank id; false when it does not exist
    // or failed to load.
    bool reloadUserBank();

    std::shared_ptr<Core::Sampler::SampleBank> getUserBank();
    int getUserBankId() const { return m_userBankId.load(); }
    bool isUserBank(int bankId) const { return bankId >= 0 && bankId == m_userBankId.load(); }

    const juce::File& getUserFolder() const { return m_userFolder; }
    juce::File getDocumentFile() const;

    static bool isFileShortEnough(const juce::File& file, float maxSeconds);
    // Why a file dropped on the user bank cannot be imported, in words the editor can show
    // (""kick.wav" cannot be read as audio"); empty when it can.
    static juce::String checkDroppedFile(const juce::File& file, float maxSeconds);
    // The line the last failed edit or load wrote, for the editor to show.
    const juce::String& getLastEditFailure() const { return m_lastEditFailure; }

    // Copies the file into the user folder under a name no other file or entry uses (a file that
    // already lies there is used as it is); the entry keeps the file's own name.
    bool addSample(int sampleId, const juce::File& audioFile, const Properties& properties);
    bool updateSample(int sampleId, const Properties& properties);
    // Keys holding the sample are emptied and their trims reset once the document is saved.
    bool removeSample(int sampleId);
    bool swapSamples(int idA, int idB);

    // The name the copy of a file of that name would take in the folder now.
    juce::String freeAudioName(const juce::String& fileName) const;

private:
    template <typename Edit>
    bool editDocument(const char* what, int sampleId, Edit&& edit);
    bool loadDocument();
    std::optional<std::string> documentIsNoRegularFile() const;
    // Logs the line and keeps it for the editor.
    void fail(const std::string& text);
    bool copyIntoFolder(const juce::File& audioFile, juce::String& audioName);
    void clearKeysHolding(int sampleId);
    void swapKeys(int idA, int idB);
    juce::StringArray takenAudioNames() const;

    PluginAudioProcessor& m_processor;
    Core::Sampler::SampleBankManager& m_banks;
    juce::File m_userFolder;
    // -1 until the first load; then kept, so each reload replaces the same bank.
    std::atomic<int> m_userBankId{-1};
    juce::String m_lastEditFailure;
};
} // namespace Velmo::Plugin
