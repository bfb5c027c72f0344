// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plugin/Processor/UserBankHandler.h"

#include "Core/Constants.h"
#include "Core/Exception.h"
#include "Core/FileSystem.h"
#include "Core/Log.h"
#include "Core/RegularFile.h"
#include "Core/Sample/Sample.h"
#include "Core/Sampler/SampleBankFileReader.h"
#include "Plugin/Processor/PluginProcessor.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <limits>
#include <optional>
#include <string>

namespace Velmo::Plugin
{
namespace
{
// Keeps the user's own sample bank: a document and its audio files in one folder, mirrored in the
// bank manager. An edit first changes the document on disk, then loadDocument reads it back into
// the manager, and only then are the keys assigned again, so memory follows the file. Adding a
// sample also copies its audio into the folder beforehand. Problems do not leave as exceptions:
// they become a text kept in m_lastEditFailure and logged, and the method returns false. The
// bank's id is allocated at the first load and kept for later ones.
std::string failureText(const char* what, const juce::File& file, const std::string& message = {})
{
    auto text = std::string(what) + " " + Core::quotedPath(Core::fromJuceFile(file));
    if (!message.empty())
        text += ":" + message;
    return text;
}

// Whatever the libraries throw at a damaged document, in words.
template <typename Call>
std::optional<std::string> failureOf(Call&& call)
{
    // An empty result means success. The project's own exception is caught first so that its own
    // message is used, and the last handler covers thrown objects of unrelated types.
    try
    {
        call();
        return std::nullopt;
    }
    catch (const Core::Exception& error)
    {
        return error.getMessage();
    }
    catch (const std::exception& error)
    {
        return std::string(error.what());
    }
    catch (...)
    {
        return std::string("an unknown error");
    }
}
} // namespace

// Prepares the folder but loads nothing; the bank gets its id and content only through loadAtStart
// or a later load.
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

// Only keys assigned to the user bank are refreshed, and only after a successful load. The edits
// below refresh all keys instead.
void UserBankHandler::loadAtStart()
{
    if (reloadUserBank())
        m_processor.reassignKeysOfBank(getUserBankId());
}

// A missing folder or document is not reported as a failure: nothing is logged and no bank id is
// allocated.
bool UserBankHandler::reloadUserBank()
{
    if (!m_userFolder.isDirectory() || !getDocumentFile().existsAsFile())
        return false;
    return loadDocument();
}

void UserBankHandler::fail(const std::string& text)
{
    // The message holds UTF-8, for instance from a path, so it is decoded explicitly; the plain
    // string constructor expects ASCII.
    m_lastEditFailure = juce::String::fromUTF8(text.c_str());
    Core::LogLine() << text.c_str();
}

std::optional<std::string> UserBankHandler::documentIsNoRegularFile() const
{
    // The result is reversed from a usual check: empty means there is no objection, and a text
    // describes what stands in the way.
    const auto kind = Core::nonRegularKind(Core::fromJuceFile(getDocumentFile()));
    if (kind.empty())
        return std::nullopt;
    return "User bank file " + Core::quotedPath(Core::fromJuceFile(getDocumentFile())) + " is " + kind +
           ", not a regular file";
}

// The manager tells its listeners of the load; the owner leaves the keys as they are. A document
// the reader refuses is moved aside, where it stays as it was for the user to mend, and the user
// bank starts empty: the next edit writes a new document instead of one that would lose it.
bool UserBankHandler::loadDocument()
{
    // The id is allocated once and used again for each reload, so key assignments that store it
    // stay valid. It remains allocated even if this load fails.
    int id = m_userBankId.load();
    if (id < 0)
    {
        id = m_banks.allocateBankIndex();
        m_userBankId.store(id);
    }
    if (const auto notRegular = documentIsNoRegularFile())
    {
        fail(*notRegular + ": the user bank stays empty");
        return false;
    }
    const auto document = getDocumentFile();
    const auto failure = failureOf([&] { m_banks.loadSampleBank(id, Core::fromJuceFile(document)); });
    if (!failure)
        return true;
    // Only a document the reader itself refuses is moved aside, never one whose load failed for
    // another reason.
    const auto damage =
        document.existsAsFile()
            ? failureOf([&] { Core::Sampler::SampleBankFileReader(Core::fromJuceFile(document)).read(); })
            : std::nullopt;
    // The reader alone accepts the document, or the file is gone, so the failure had another cause
    // and nothing is moved.
    if (!damage)
    {
        fail(failureText("Failed to load user bank file", document, *failure));
        return false;
    }
    // The time stamp goes between the stem and the extension. If that name is taken too, for
    // example by a second failure in the same second, getNonexistentSibling adds a number without
    // brackets.
    const auto stamp = juce::Time::getCurrentTime().formatted("%Y%m%d-%H%M%S");
    const auto aside = document
                           .getSiblingFile(document.getFileNameWithoutExtension() + "-unreadable-" + stamp +
                                           document.getFileExtension())
                           .getNonexistentSibling(false);
    auto text =
        "User bank file " + Core::quotedPath(Core::fromJuceFile(document)) + " cannot be read (" + *damage + ")";
    // Moving the file aside still ends in false below, because no bank was loaded and callers must
    // not reassign keys.
    if (document.moveFileTo(aside))
        text += ": kept as " + Core::quotedPath(Core::fromJuceFile(aside)) + "; the user bank starts empty";
    else
        text += " nor moved aside; the user bank stays empty and edits leave the file alone";
    fail(text);
    return false;
}

std::shared_ptr<Core::Sampler::SampleBank> UserBankHandler::getUserBank()
{
    // Without an id there is no bank to ask for, so the result is null until the first load
    // attempt.
    const int id = m_userBankId.load();
    return id < 0 ? nullptr : m_banks.getSampleBank(id);
}

bool UserBankHandler::isFileShortEnough(const juce::File& file, float maxSeconds)
{
    return checkDroppedFile(file, maxSeconds).isEmpty();
}

// Nothing is opened but a regular file: the framework's readers would wait on a FIFO for ever.
juce::String UserBankHandler::checkDroppedFile(const juce::File& file, float maxSeconds)
{
    // An empty string means the file is accepted; otherwise the text names the first problem
    // found. The cheap checks come first and the ones that read audio come last.
    const auto name = "\"" + file.getFileName() + "\"";
    const auto path = Core::fromJuceFile(file);
    if (!file.exists())
        return name + " does not exist";
    if (const auto kind = Core::nonRegularKind(path); !kind.empty())
        return name + " is " + juce::String(kind) + ", not an audio file";
    if (file.getSize() == 0)
        return name + " is empty";
    if (Core::Sample::isAudioFileWithinDuration(file, maxSeconds))
        return {};
    // Asking again with practically no limit separates two causes. With a limit of 30, a 40 second
    // file fails the first check but passes this one, so it is too long; a file that fails both is
    // unreadable.
    if (Core::Sample::isAudioFileWithinDuration(file, std::numeric_limits<float>::max()))
        return name + " lasts longer than " + juce::String(juce::roundToInt(maxSeconds)) +
               " seconds, the most a user sample may last";
    return name + " cannot be read as audio";
}

// Opens the document, runs the edit on it (which saves) and logs why it failed. A document the
// reader refuses is left as it is: the writer would start from the blank bank and lose it.
template <typename Edit>
bool UserBankHandler::editDocument(const char* what, int sampleId, Edit&& edit)
{
    const auto document = getDocumentFile();
    const auto path = Core::fromJuceFile(document);
    if (const auto notRegular = documentIsNoRegularFile())
    {
        fail(*notRegular + ": it is left alone");
        return false;
    }
    // A document that does not exist yet passes, since there is nothing to lose and the writer can
    // start a new one.
    if (document.existsAsFile())
        if (const auto damage = failureOf([&] { Core::Sampler::SampleBankFileReader(path).read(); }))
        {
            fail(failureText("Failed to edit user bank file", document, *damage));
            return false;
        }
    // Kept apart from the exception text: an edit can also return false without throwing, and that
    // case is reported separately below.
    bool edited = false;
    const auto failure = failureOf(
        [&]
        {
            // Constructed inside the guarded call, so an exception from opening the document is
            // caught like one from the edit.
            Core::Sampler::SampleBankFileWriter writer(path);
            edited = edit(writer);
        });
    if (failure)
    {
        fail(failureText("Failed to edit user bank file", document, *failure));
        return false;
    }
    // Reached without an exception, so the message is built from the caller's words and the id,
    // such as "Failed to update sample 7 in user bank file", followed by the path.
    if (!edited)
        fail(std::string(what) + " " + std::to_string(sampleId) + " in user bank file " + Core::quotedPath(path));
    return edited;
}

// Names already used: files in the folder, and entries whose file went missing, since a new
// file under such a name would become their sound.
juce::StringArray UserBankHandler::takenAudioNames() const
{
    juce::StringArray taken;
    // Reserved even before the document exists, so an audio file can never take its name.
    taken.add(juce::String(Constants::USER_BANK_FILE_NAME));
    // Directories count too, since a copy cannot be written under a name that a folder holds.
    for (const auto& entry :
         juce::RangedDirectoryIterator(m_userFolder, false, "*", juce::File::findFilesAndDirectories))
        taken.add(entry.getFile().getFileName());
    if (documentIsNoRegularFile())
        return taken;
    try
    {
        // The writer serves only to read here: it is const and no edit is made.
        const Core::Sampler::SampleBankFileWriter writer(Core::fromJuceFile(getDocumentFile()));
        const auto& document = writer.getDocument();
        // Each level is checked for its type before it is entered, so oddly shaped entries are
        // passed over while the others still add their names.
        if (document.is_object() && document.contains("samples") && document.at("samples").is_array())
            for (const auto& sample : document.at("samples"))
                if (sample.is_object() && sample.contains("audio") && sample.at("audio").is_string())
                    taken.add(juce::String::fromUTF8(sample.at("audio").get_ref<const std::string&>().c_str()));
    }
    catch (...)
    {
        // A damaged document names nothing; its edit fails and says so.
    }
    return taken;
}

juce::String UserBankHandler::freeAudioName(const juce::String& fileName) const
{
    const auto taken = takenAudioNames();
    // Compared without regard to case, because on some file systems Kick.wav and kick.wav are the
    // same file.
    if (!taken.contains(fileName, true))
        return fileName;
    const juce::File named(m_userFolder.getChildFile(fileName));
    const auto stem = named.getFileNameWithoutExtension();
    const auto extension = named.getFileExtension();
    // Counting starts at 2: if kick.wav is taken the next try is kick-2.wav, then kick-3.wav. The
    // loop ends because the list of taken names is finite.
    for (int n = 2;; ++n)
    {
        const auto candidate = stem + "-" + juce::String(n) + extension;
        if (!taken.contains(candidate, true))
            return candidate;
    }
}

bool UserBankHandler::copyIntoFolder(const juce::File& audioFile, juce::String& audioName)
{
    // The folder is not created here; only the constructor tries that.
    if (!m_userFolder.isDirectory())
    {
        fail("User bank folder " + Core::quotedPath(Core::fromJuceFile(m_userFolder)) + " does not exist");
        return false;
    }
    if (const auto kind = Core::nonRegularKind(Core::fromJuceFile(audioFile)); !kind.empty())
    {
        fail(failureText("Failed to copy audio file", audioFile, " it is " + kind + ", not an audio file"));
        return false;
    }
    // A file that already lies in the folder is used under its own name without a copy. addSample
    // relies on this when it decides what to delete after a failed edit.
    if (audioFile.getParentDirectory() == m_userFolder && audioFile.existsAsFile())
    {
        audioName = audioFile.getFileName();
        return true;
    }
    audioName = freeAudioName(audioFile.getFileName());
    const auto copy = m_userFolder.getChildFile(audioName);
    // If the copy fails, what was written is deleted. That cannot hit an older file, because the
    // name was free.
    if (audioFile.copyFileTo(copy))
        return true;
    (void)copy.deleteFile();
    fail(failureText("Failed to copy audio file", audioFile));
    return false;
}

bool UserBankHandler::addSample(int sampleId, const juce::File& audioFile, const Properties& properties)
{
    juce::String audioName;
    if (!copyIntoFolder(audioFile, audioName))
        return false;
    // The sample's name keeps the original file name, while the audio name is the one in the
    // folder. They differ when the copy had to be renamed, as in kick.wav and kick-2.wav.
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
    // False here means that the bank was not reloaded; the entry has already been written to the
    // document.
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
    // The reload replaced the bank's content, so the keys are assigned again to pick up the new
    // properties.
    m_processor.reassignAllKeys();
    return true;
}

// The document first: should it not be saved, the keys still hold a sample the bank still has.
bool UserBankHandler::removeSample(int sampleId)
{
    if (!editDocument("Failed to remove sample", sampleId, [&](auto& writer) { return writer.removeSample(sampleId); }))
        return false;
    // Done before the final reassignment, so that no key still names the removed sample by then.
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
    // The keys change ids along with the samples, so each keeps its sound: after swapping 3 and 5,
    // a key that held 3 holds 5. This must come before the reassignment, which works from these
    // assignments.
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
        // Both ids have to match, since another bank may use the same sample number.
        if (assignment.bankId != bankId || assignment.sampleId != sampleId)
            continue;
        // -1 for both ids marks the key as empty. Start and end then go back to the full range, so
        // the next sample on this key is not cut to the old one's limits.
        bankState.setSampleForKey(k, -1, -1);
        parameters.setValueAsGesture("sampleStart_" + juce::String(k), 0.0f);
        parameters.setValueAsGesture("sampleEnd_" + juce::String(k), 1.0f);
    }
}

void UserBankHandler::swapKeys(int idA, int idB)
{
    // No check for a missing id is needed, because swapSamples calls this only after a successful
    // load, which allocates one.
    const int bankId = m_userBankId.load();
    auto& bankState = m_processor.getBankStateHandler();
    for (int k = 0; k < PluginAudioProcessor::k_numKeys; ++k)
    {
        const auto assignment = bankState.getSampleForKey(k);
        if (assignment.bankId != bankId)
            continue;
        // The second test must be an else, or a key just changed from idA to idB could be changed
        // straight back.
        if (assignment.sampleId == idA)
            bankState.setSampleForKey(k, bankId, idB);
        else if (assignment.sampleId == idB)
            bankState.setSampleForKey(k, bankId, idA);
    }
}
} // namespace Velmo::Plugin
