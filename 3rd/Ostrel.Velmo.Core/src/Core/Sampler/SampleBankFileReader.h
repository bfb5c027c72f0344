// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Cipher/KitFileSettings.h"
#include "Core/Content/AudioEntryReader.h"
#include "Core/Sampler/BankInfo.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Velmo::Core::Sampler
{
// Why a document fails one schema: the place and the rule, and how deep into the document the
// place lies (the deepest of several schemas' reasons is the one a person can act on).
struct ValidationFailure
{
    std::size_t Depth = 0;
    std::string Text;
};

// Opens one bank (a ".sbe" kit file, a ".json" document beside its audio files, or a document
// given as text), checks its document and serves the bytes of its audio files on request.
//
// Everything that comes in is outside input: the constructors and read refuse a bad bank with a
// Velmo::Core::Exception only, whatever the libraries underneath raised, and hold documents and
// audio entries to the bounds of Core/InputLimits.h.
class SampleBankFileReader : public AudioEntryReader
{
public:
    explicit SampleBankFileReader(std::filesystem::path path, const Cipher::KitFileSettings& kitSettings = {});

    // The document as text; the path only locates audio files beside it.
    SampleBankFileReader(const std::string& documentText, std::filesystem::path path);

    ~SampleBankFileReader() override;

    SampleBankFileReader(const SampleBankFileReader&) = delete;
    SampleBankFileReader& operator=(const SampleBankFileReader&) = delete;

    BankInfo read() const;

    // Safe to call from several loader threads at once.
    std::vector<std::uint8_t> openEntry(const std::string& entryName) override;
    std::string describeBank() const override;

    const nlohmann::json& getDocument() const { return m_document; }
    bool isKitFile() const { return m_archive != nullptr; }

    // Parses the text and accepts it under the first schema version that validates it.
    void parse(const std::string& text);

    static void validate(const nlohmann::json& document, const nlohmann::json& schema);
    static bool tryValidate(const nlohmann::json& document, int schemaIndex);
    // Nothing when the schema accepts the document.
    static std::optional<ValidationFailure> checkAgainst(const nlohmann::json& document, const nlohmann::json& schema);

    static nlohmann::json yamlToJson(const YAML::Node& node);

    // Loads and converts a YAML document; the path only names it in the error.
    static nlohmann::json parseYaml(const std::string& text, const std::filesystem::path& path);

private:
    void openKitFile(const Cipher::KitFileSettings& kitSettings);
    void openDocumentFile();
    std::vector<std::uint8_t> readArchiveEntry(int index, const std::string& entryName, std::int64_t maxBytes);
    std::vector<std::uint8_t> readFileBesideDocument(const std::string& name) const;

    std::unique_ptr<juce::InputStream> m_source;
    std::mutex m_mutex;
    std::filesystem::path m_path;
    std::unique_ptr<juce::ZipFile> m_archive;
    nlohmann::json m_document;
};
} // namespace Velmo::Core::Sampler
