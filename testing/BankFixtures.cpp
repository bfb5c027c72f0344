// SPDX-License-Identifier: GPL-3.0-or-later
#include "BankFixtures.h"

#include "Core/Log.h"
#include "KitTool/Kit.h"
#include "TestAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>
#include <random>

namespace Velmo::Testing
{
// The random number keeps apart test processes running at the same time. The counter keeps apart
// the folders of one process, even if a seed repeats.
TemporaryFolder::TemporaryFolder()
{
    static std::atomic<int> counter{0};
    std::random_device seed;
    m_path = std::filesystem::temp_directory_path() /
             ("velmo-bank-tests-" + std::to_string(seed()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(m_path);
}

TemporaryFolder::~TemporaryFolder()
{
    // The overload taking an error code does not throw on a file system error; an exception
    // leaving this destructor would end the test program.
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

// Remembers the stream in use and puts it back on destruction, so nested captures must end in the
// reverse order of their making.
CapturedLog::CapturedLog() : m_previous(Velmo::Core::logStream)
{
    Velmo::Core::logStream = &m_stream;
}

CapturedLog::~CapturedLog()
{
    Velmo::Core::logStream = m_previous;
}

std::vector<std::string> CapturedLog::lines() const
{
    std::vector<std::string> result;
    // Works on a copy of the text so far, so capturing goes on undisturbed. An empty log gives no
    // lines.
    std::istringstream stream(m_stream.str());
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

std::vector<std::uint8_t> makeWav(int numSamples, double sampleRate, int numChannels, double frequency)
{
    return writeWav(makeSine(numChannels, numSamples, sampleRate, frequency), sampleRate);
}

namespace
{
nlohmann::json samplesList(int numSamples)
{
    // Made an array explicitly: with numSamples 0 a default json value would be written as null,
    // not as an empty list.
    auto samples = nlohmann::json::array();
    for (int id = 1; id <= numSamples; ++id)
        samples.push_back(
            {{"id", id}, {"name", "Sample " + std::to_string(id)}, {"audio", "sample_" + std::to_string(id) + ".wav"}});
    return samples;
}
} // namespace

nlohmann::json factoryDocument(int numSamples)
{
    return {{"uuid", k_factoryUuid},
            {"format", k_factoryFormat},
            {"name", "Test Kit"},
            {"samples", samplesList(numSamples)}};
}

nlohmann::json userDocument(int numSamples)
{
    return {{"uuid", k_userUuid},
            {"format", k_userFormat},
            {"name", "User Sample Bank"},
            {"key", {{"root", "C"}, {"scale", "major"}}},
            {"samples", samplesList(numSamples)}};
}

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    // Binary mode keeps line endings as given. The parent folder must already exist, as the stream
    // creates the file alone.
    std::ofstream stream(path, std::ios::binary);
    stream << text;
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream stream(path, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as empty.
    std::ifstream stream(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

std::string readText(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

KitContent kitOf(const nlohmann::json& document)
{
    KitContent content;
    content.DocumentText = document.dump(2);
    return content;
}

void writeKit(const std::filesystem::path& path, const KitContent& content, bool ciphered, int compressionLevel)
{
    std::vector<Velmo::KitTool::KitEntry> entries;
    // Entries go in as document, audio, then extras. Nothing merges equal names, so an extra entry
    // may repeat one.
    entries.push_back(
        {content.DocumentName, juce::MemoryBlock(content.DocumentText.data(), content.DocumentText.size())});

    if (content.WithAudio)
    {
        // Parsing without exceptions lets a test pack a broken document: the result is then no
        // object, and the kit simply gets no audio made for it.
        const auto document = nlohmann::json::parse(content.DocumentText, nullptr, false);
        if (document.is_object() && document.contains("samples") && document["samples"].is_array())
        {
            // Raised by 50 before each use, so the samples sound at 250, 300, 350 Hz and so on,
            // and can be told apart.
            int frequency = 200;
            for (const auto& sample : document["samples"])
            {
                // 441 samples at 44100 Hz last 10 ms.
                const auto wav = makeWav(441, 44100.0, 1, frequency += 50);
                // A listed sample must have a text "audio"; without one the json library throws
                // here.
                entries.push_back({sample.at("audio").get<std::string>(), juce::MemoryBlock(wav.data(), wav.size())});
            }
        }
    }
    for (const auto& [name, bytes] : content.ExtraEntries)
        entries.push_back({name, juce::MemoryBlock(bytes.data(), bytes.size())});

    Velmo::KitTool::PackOptions options;
    options.Ciphered = ciphered;
    options.CompressionLevel = compressionLevel;
    Velmo::KitTool::writeKit(entries, path, options);
}

std::string coreMessageOf(const std::function<void()>& call)
{
    // Exceptions of other types are not caught and reach the caller.
    try
    {
        call();
    }
    catch (const Velmo::Core::Exception& error)
    {
        return error.getMessage();
    }
    return {};
}
} // namespace Velmo::Testing
