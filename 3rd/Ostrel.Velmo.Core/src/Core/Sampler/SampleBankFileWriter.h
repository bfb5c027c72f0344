// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Key.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace Velmo::Core::Sampler
{
// The user bank document in memory: each edit changes it and saves the whole file at once.
class SampleBankFileWriter
{
public:
    // The optional properties of one user sample.
    struct Properties
    {
        std::optional<double> Bpm;
        std::optional<KeyProperties> Key;
        std::optional<float> Gain; // dB
        std::optional<bool> Percussive;
    };

    // Reads the user bank, or starts from the blank one when the file is missing or unusable.
    // A file that is not JSON at all is refused with the reader's Velmo::Core::Exception instead.
    // Nothing is written here.
    explicit SampleBankFileWriter(std::filesystem::path path);

    // Adds the sample or overwrites the one with that id. Every edit saves and returns the result.
    bool addSample(std::int32_t id, const std::string& name, const std::string& audio, const Properties& properties);
    bool updateSample(std::int32_t id, const Properties& properties);
    bool removeSample(std::int32_t id);
    bool swapSamples(std::int32_t first, std::int32_t second);

    // Writes a temporary file beside the bank and renames it over the old one, so a failed write
    // leaves the previous bank intact. An unusable file that the blank bank replaces is copied
    // aside first ("user-unreadable-<time>.json").
    bool save();

    const nlohmann::json& getDocument() const { return m_document; }

    // The text save writes, without its terminating zero byte.
    static std::string serialise(const nlohmann::json& document);

private:
    nlohmann::json* findSamples();
    bool keepUnreadableFileAside(const std::filesystem::path& path);

    std::filesystem::path m_path;
    nlohmann::json m_document;
    bool m_replacesUnreadableFile = false;
};
} // namespace Velmo::Core::Sampler
