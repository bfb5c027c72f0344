// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Bank documents, audio and kit files made at test time.

#include "Core/Exception.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace Velmo::Testing
{
inline constexpr const char* k_factoryUuid = "0b7d54a2-1c3e-4f58-9a6b-7c8d9e0f1a2b";
inline constexpr const char* k_userUuid = "e6cc4871-35c2-457d-b030-da50d22c1985";
inline constexpr const char* k_factoryFormat = "6a45fc85-302a-4016-86e5-faef19003a0d";
inline constexpr const char* k_userFormat = "43a96709-421e-4d30-9b00-ff6a6e9a2cec";

// A fresh folder below the temporary directory, removed with everything in it.
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Sends the core's log lines into a string while alive.
class CapturedLog
{
public:
    CapturedLog();
    ~CapturedLog();
    std::string text() const { return m_stream.str(); }
    std::vector<std::string> lines() const;

private:
    std::ostringstream m_stream;
    std::ostream* m_previous;
};

// A short 16-bit WAV file: a sine of the given frequency.
std::vector<std::uint8_t> makeWav(int numSamples = 441, double sampleRate = 44100.0, int numChannels = 1,
                                  double frequency = 440.0);

// Samples "sample_<id>.wav", ids 1..numSamples.
nlohmann::json factoryDocument(int numSamples = 14);
nlohmann::json userDocument(int numSamples = 0);

void writeFile(const std::filesystem::path& path, const std::string& text);
void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);

struct KitContent
{
    std::string DocumentName = "SampleBank.json";
    std::string DocumentText;
    bool WithAudio = true; // a WAV entry for every sample's "audio"
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> ExtraEntries;
};

KitContent kitOf(const nlohmann::json& document);

// Packs the kit with the kit tool's library, ciphered or as a plain ZIP.
void writeKit(const std::filesystem::path& path, const KitContent& content, bool ciphered = true,
              int compressionLevel = 6);

// The message of the Velmo::Core::Exception the call throws, or "" when it throws none.
std::string coreMessageOf(const std::function<void()>& call);
} // namespace Velmo::Testing
