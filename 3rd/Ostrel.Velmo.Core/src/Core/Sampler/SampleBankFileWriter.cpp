// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sampler/SampleBankFileWriter.h"

#include "Core/Exception.h"
#include "Core/FileSystem.h"
#include "Core/Sampler/SampleBankFileReader.h"
#include "Core/Sampler/SampleBankSchemas.h"

#include <juce_core/juce_core.h>

namespace Velmo::Core::Sampler
{
namespace
{
using json = nlohmann::json;

// Loads a user bank document into memory and writes the whole of it back after each edit. The
// constructor fills m_document through SampleBankFileReader, or with the blank bank when the file
// is missing or unusable. The edits find entries of "samples" by id, change them in place and end
// in save, whose result they return. A flag set during construction makes the first save copy the
// old file aside before it is replaced.
bool matches(const json& element, std::int32_t id)
{
    // The id is compared as 64 bits, so 4294967297 does not narrow to 1 and match sample 1.
    return element.is_object() && element.contains("id") && element.at("id").get<std::int64_t>() == id;
}

void applyProperties(json& sample, const SampleBankFileWriter::Properties& properties)
{
    // An empty optional leaves the member as it was, so no call here removes a property.
    if (properties.Bpm)
        sample["bpm"] = *properties.Bpm;
    if (properties.Key)
        sample["key"] = {{"root", properties.Key->Root}, {"scale", properties.Key->Scale}};
    // JSON numbers are held as double, so a gain of 0.1f is written as 0.10000000149011612.
    if (properties.Gain)
        sample["gain"] = static_cast<double>(*properties.Gain);
    if (properties.Percussive)
        sample["percussive"] = *properties.Percussive;
}
} // namespace

SampleBankFileWriter::SampleBankFileWriter(std::filesystem::path path) : m_path(std::move(path))
{
    try
    {
        const SampleBankFileReader reader(m_path);
        m_document = reader.getDocument();
    }
    catch (const Exception&)
    {
        // A file that is not JSON at all is taken for the user's own, damaged: nothing is edited
        // over it, and the reader's refusal says why.
        if (const auto bytes = readWholeFile(m_path);
            bytes && !bytes->empty() && !json::accept(textUpToTerminator(*bytes)))
            throw;

        const SampleBankFileReader blank(std::string(SampleBankSchemas::getBlankUserBank()), m_path);
        m_document = blank.getDocument();

        // True for a file that is empty, or is JSON that the reader refuses; a missing file leaves
        // nothing to keep aside.
        std::error_code error;
        m_replacesUnreadableFile = std::filesystem::exists(m_path, error);
    }
}

// The pointer leads into m_document, so edits made through it are what save writes. Null means
// there is no list to edit, and the callers then return false without saving.
json* SampleBankFileWriter::findSamples()
{
    if (!m_document.is_object() || !m_document.contains("samples"))
        return nullptr;
    return &m_document["samples"];
}

bool SampleBankFileWriter::addSample(std::int32_t id, const std::string& name, const std::string& audio,
                                     const Properties& properties)
{
    json* samples = findSamples();
    if (samples == nullptr)
        return false;

    json* target = nullptr;
    for (auto& element : *samples)
        if (matches(element, id))
        {
            target = &element;
            break;
        }

    // The address comes from emplace_back itself, because growing the array can move its elements.
    if (target == nullptr)
        target = &samples->emplace_back(json{{"id", id}});

    (*target)["id"] = id;
    (*target)["name"] = name;
    (*target)["audio"] = audio;
    applyProperties(*target, properties);
    return save();
}

bool SampleBankFileWriter::updateSample(std::int32_t id, const Properties& properties)
{
    json* samples = findSamples();
    if (samples == nullptr)
        return false;

    for (auto& element : *samples)
        if (matches(element, id))
        {
            applyProperties(element, properties);
            return save();
        }

    return false;
}

bool SampleBankFileWriter::removeSample(std::int32_t id)
{
    json* samples = findSamples();
    if (samples == nullptr)
        return false;

    for (auto element = samples->begin(); element != samples->end(); ++element)
        if (matches(*element, id))
        {
            // Erasing invalidates the iterator, so the loop has to end here. An id that is not
            // found still leads to a save.
            samples->erase(element);
            break;
        }

    return save();
}

bool SampleBankFileWriter::swapSamples(std::int32_t first, std::int32_t second)
{
    json* samples = findSamples();
    if (samples == nullptr)
        return false;

    // Both entries are found before either id changes; otherwise the renumbered first entry would
    // match the search for the second. With only one present, that one moves: swapping 3 and 7
    // when 7 is free turns 3 into 7.
    json* withFirst = nullptr;
    json* withSecond = nullptr;
    for (auto& element : *samples)
    {
        if (withFirst == nullptr && matches(element, first))
            withFirst = &element;
        else if (withSecond == nullptr && matches(element, second))
            withSecond = &element;
        if (withFirst != nullptr && withSecond != nullptr)
            break;
    }

    if (withFirst == nullptr && withSecond == nullptr)
        return false;
    if (withFirst != nullptr)
        (*withFirst)["id"] = second;
    if (withSecond != nullptr)
        (*withSecond)["id"] = first;
    return save();
}

std::string SampleBankFileWriter::serialise(const json& document)
{
    // Strict handling throws on text that is not valid UTF-8 instead of replacing the bad bytes.
    return document.dump(4, ' ', false, json::error_handler_t::strict);
}

bool SampleBankFileWriter::keepUnreadableFileAside(const std::filesystem::path& path)
{
    const juce::File file = toJuceFile(path);
    if (!file.exists())
        return true;

    // The stamp counts whole seconds; getNonexistentSibling picks another name if that one is
    // taken, so an earlier copy is not overwritten.
    const auto stamp = juce::Time::getCurrentTime().formatted("%Y%m%d-%H%M%S");
    const auto aside =
        file.getSiblingFile(file.getFileNameWithoutExtension() + "-unreadable-" + stamp + file.getFileExtension())
            .getNonexistentSibling(false);
    // A copy: should the new bank fail to be written, the old file is still where it was.
    return file.copyFileTo(aside);
}

bool SampleBankFileWriter::save()
{
    const auto path = std::filesystem::absolute(m_path);
    // Serialised before anything on disk is touched, so a throw here leaves the files alone.
    const std::string text = serialise(m_document);

    if (m_replacesUnreadableFile)
    {
        // Without the copy the old content would be lost, so a failed copy ends the save. The flag
        // stays set and the next save tries again.
        if (!keepUnreadableFileAside(path))
            return false;
        m_replacesUnreadableFile = false;
    }

    // The text and its terminating zero, as readers expect.
    return replaceFileContent(path, text.c_str(), text.size() + 1);
}
} // namespace Velmo::Core::Sampler
