// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Cipher/KitFileSettings.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Velmo::KitTool
{
// One file inside a kit's archive, named as the bank document's "audio" values name it.
struct KitEntry
{
    std::string Name;
    juce::MemoryBlock Data;
};

struct PackOptions
{
    bool Ciphered = true;     // false writes a plain ZIP archive, which the program reads as well
    int CompressionLevel = 6; // 0 stores, 9 is smallest
    Core::Cipher::KitFileSettings Settings{};
};

// The kit file's bytes for these entries, in the given order.
juce::MemoryBlock buildKit(const std::vector<KitEntry>& entries, const PackOptions& options = {});

// Writes the kit through a temporary file, so a failed write leaves no half kit behind.
// Throws Velmo::Core::Exception when the file cannot be written.
void writeKit(const std::vector<KitEntry>& entries, const std::filesystem::path& kitFile,
              const PackOptions& options = {});

// Packs a folder holding "SampleBank.json" (or "SampleBank.yaml") and the audio files its
// samples name. Throws Velmo::Core::Exception naming the first problem: no document, a document
// the program would refuse, or an audio file that is missing or outside the folder.
void packFolder(const std::filesystem::path& folder, const std::filesystem::path& kitFile,
                const PackOptions& options = {});

struct KitListing
{
    struct Entry
    {
        std::string Name;
        std::int64_t Size = 0;
    };

    bool Ciphered = false;
    std::vector<Entry> Entries;
};

KitListing listKit(const std::filesystem::path& kitFile, const Core::Cipher::KitFileSettings& settings = {});

struct KitCheck
{
    std::string BankName;
    int NumSamples = 0;
    std::vector<std::string> Problems;

    bool passed() const { return Problems.empty(); }
};

// Opens the kit as the program does and decodes every sample's audio.
KitCheck checkKit(const std::filesystem::path& kitFile, const Core::Cipher::KitFileSettings& settings = {});
} // namespace Velmo::KitTool
