// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plugin/Processor/UserBankHandler.h"

#include "Core/Constants.h"
#include "Core/Exception.h"
#include "Core/FileSystem.h"
#include "Core/Log.h"
#include "Core/Sample/Sample.h"
#include "Plugin/Processor/PluginProcessor.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <string>

namespace Velmo::Plugin
{
namespace
{
void logFailure(const char* what, const juce::File& file, const std::string& message = {})
{
    Core::LogLine line;
    line << what << " " << Core::quotedPath(Core::fromJuceFile(file)).c_str();
    if (!message.empty())
        line << ":" << message.c_str();
}
} // namespace

UserBankHandler::UserBankHandler(PluginAudioProcessor& processor, Core::Sampler::SampleBankManager& banks,
                                 juce::File userFolder)
    : m_processor(processor), m_banks(banks), m_userFolder(std::move(userFolder))
{
    // A folder that cannot be made leaves the handler without a bank until it exists.
    if (!m_userFolder.isDirectory())
        (void)m_userFolder.createDirectory();
}

juce::File UserBankHandler::getDocumentFile() const
{
    return m_userFolder.getChildFile(juce::String(Constants::USER_BANK_FILE_NAME));
}

void UserBankHandler::loadAtStart()
{
    if (reloadUserBank())
        m_processor.reassignKeysOfBank(getUserBankId());
}

bool UserBankHandler::reloadUserBank()
{
    if (!m_userFolder.isDirectory() || !getDocumentFile().existsAsFile())
        return false;
    return loadDocument();
}

// The manager tells its listeners of the load; the owner leaves the keys as they are.
bool UserBankHandler::loadDocument()
{
    int id = m_userBankId.load();
    if (id < 0)
    {
        id = m_banks.allocateBankIndex();
        m_userBankId.store(id);
    }
    const auto document = getDocumentFile();
    try
    {
        m_banks.loadSampleBank(id, Core::fromJuceFile(document));
        return true;
    }
    catch (const Core::Exception& error)
    {
        logFailure("Failed to load user bank file", document, error.getMessage());
    }
    catch (const std::exception& error)
    {
        // The libraries' own errors on a damaged document, which the editor cannot recover from.
        logFailure("Failed to load user bank file", document, error.what());
    }
    return false;
}

std::shared_ptr<Core::Sampler::SampleBank> UserBankHandler::getUserBank()
{
    const int id = m_userBankId.load();
    return id < 0 ? nullptr : m_banks.getSampleBank(id);
}

bool UserBankHandler::isFileShortEnough(const juce::File& file, float maxSeconds)
{
    return Core::Sample::isAudioFileWithinDuration(file, maxSeconds);
}

// Opens the document, runs the edit on it (which saves) and logs why it failed.
template <typename Edit>
bool UserBankHandler::editDocument(const char* what, int sampleId, Edit&& edit)
{
    const auto document = getDocumentFile();
    try
    {
        Core::Sampler::SampleBankFileWriter writer(Core::fromJuceFile(document));
        if (edit(writer))
            return true;
        Core::LogLine() << what << " " << sampleId << " in user bank file "
                        << Core::quotedPath(Core::fromJuceFile(document)).c_str();
    }
    catch (const Core::Exception& error)
    {
        logFailure("Failed to edit user bank file", document, error.getMessage());
    }
    catch (const std::exception& error)
    {
        logFailure("Failed to edit user bank file", document, error.what());
    }
    return false;
}

// Names already used: files in the folder, and entries whose file went missing, since a new
// file under such a name would become their sound.
juce::StringArray UserBankHandler::takenAudioNames() const
{
    juce::StringArray taken;
    taken.add(juce::String(Constants::USER_BANK_FILE_NAME));
    for (const auto& entry :
         juce::RangedDirectoryIterator(m_userFolder, false, "*", juce::File::findFilesAndDirectories))
        taken.add(entry.getFile().getFileName());
    try
    {
        const Core::Sampler::SampleBankFileWriter writer(Core::fromJuceFile(getDocumentFile()));
        const auto& document = writer.getDocument();
        if (document.is_object() && document.contains("samples") && document.at("samples").is_array())
            for (const auto& sample : document.at("samples"))
                if (sample.is_object() && sample.contains("audio") && sample.at("audio").is_string())
                    taken.add(juce::String::fromUTF8(sample.at("audio").get_ref<const std::string&>().c_str()));
    }
    catch (const Core::Exception&)
    {
    }
    catch (const std::exception&)
    {
        // A damaged document names nothing; its edit fails and says so.
    }
    return taken;
}

juce::String UserBankHandler::freeAudioName(const juce::String& fileName) const
{
    const auto taken = takenAudioNames();
    if (!taken.contains(fileName, true))
        return fileName;
    const juce::File named(m_userFolder.getChildFile(fileName));
    const auto stem = named.getFileNameWithoutExtension();
    const auto extension = named.getFileExtension();
    for (int n = 2;; ++n)
    {
        const auto candidate = stem + "-" + juce::String(n) + extension;
        if (!taken.contains(candidate, true))
            return candidate;
    }
}

bool UserBankHandler::copyIntoFolder(const juce::File& audioFile, juce::String& audioName)
{
    if (!m_userFolder.isDirectory())
    {
        Core::LogLine() << "User bank folder " << Core::quotedPath(Core::fromJuceFile(m_userFolder)).c_str()
                        << " does not exist";
        return false;
    }
    if (audioFile.getParentDirectory() == m_userFolder && audioFile.existsAsFile())
    {
        audioName = audioFile.getFileName();
        return true;
    }
    audioName = freeAudioName(audioFile.getFileName());
    const auto copy = m_userFolder.getChildFile(audioName);
    if (audioFile.copyFileTo(copy))
        return true;
    (void)copy.deleteFile();
    logFailure("Failed to copy audio file", audioFile);
    return false;
}

bool UserBankHandler::addSample(int sampleId, const juce::File& audioFile, const Properties& properties)
{
    juce::String audioName;
    if (!copyIntoFolder(audioFile, audioName))
        return false;
    const std::string name = audioFile.getFileName().toStdString();
    const std::string audio = audioName.toStdString();
    if (!editDocument("Failed to add sample", sampleId,
                      [&](auto& writer) { return writer.addSample(sampleId, name, audio, properties); }))
    {
        // A copy no entry names would only take the name from the next file.
        if (m_userFolder.getChildFile(audioName) != audioFile)
            (void)m_userFolder.getChildFile(audioName).deleteFile();
        return false;
    }
    if (!loadDocument())
        return false;
    m_processor.reassignAllKeys();
    return true;
}

bool UserBankHandler::updateSample(int sampleId, const Properties& properties)
{
    if (!editDocument("Failed to update sample", sampleId,
                      [&](auto& writer) { return writer.updateSample(sampleId, properties); }))
        return false;
    if (!loadDocument())
        return false;
    m_processor.reassignAllKeys();
    return true;
}

// The document first: should it not be saved, the keys still hold a sample the bank still has.
bool UserBankHandler::removeSample(int sampleId)
{
    if (!editDocument("Failed to remove sample", sampleId, [&](auto& writer) { return writer.removeSample(sampleId); }))
        return false;
    clearKeysHolding(sampleId);
    if (!loadDocument())
        return false;
    m_processor.reassignAllKeys();
    return true;
}

bool UserBankHandler::swapSamples(int idA, int idB)
{
    if (!editDocument("Failed to swap sample", idA, [&](auto& writer) { return writer.swapSamples(idA, idB); }))
        return false;
    if (!loadDocument())
        return false;
    swapKeys(idA, idB);
    m_processor.reassignAllKeys();
    return true;
}

void UserBankHandler::clearKeysHolding(int sampleId)
{
    const int bankId = m_userBankId.load();
    if (bankId < 0)
        return;
    auto& bankState = m_processor.getBankStateHandler();
    auto& parameters = m_processor.getParameterManager();
    for (int k = 0; k < PluginAudioProcessor::k_numKeys; ++k)
    {
        const auto assignment = bankState.getSampleForKey(k);
        if (assignment.bankId != bankId || assignment.sampleId != sampleId)
            continue;
        bankState.setSampleForKey(k, -1, -1);
        parameters.setValueAsGesture("sampleStart_" + juce::String(k), 0.0f);
        parameters.setValueAsGesture("sampleEnd_" + juce::String(k), 1.0f);
    }
}

void UserBankHandler::swapKeys(int idA, int idB)
{
    const int bankId = m_userBankId.load();
    auto& bankState = m_processor.getBankStateHandler();
    for (int k = 0; k < PluginAudioProcessor::k_numKeys; ++k)
    {
        const auto assignment = bankState.getSampleForKey(k);
        if (assignment.bankId != bankId)
            continue;
        if (assignment.sampleId == idA)
            bankState.setSampleForKey(k, bankId, idB);
        else if (assignment.sampleId == idB)
            bankState.setSampleForKey(k, bankId, idA);
    }
}
} // namespace Velmo::Plugin
