// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Cipher/KitFileSettings.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <memory>

namespace Velmo::Core::Cipher
{
struct KitArchiveSource
{
    std::unique_ptr<juce::InputStream> Stream;
    bool Ciphered = false;
};

// The stream a kit's archive is read from: deciphering when the file starts with the kit header,
// otherwise the plain file from offset 0, so a plain ZIP archive named ".sbe" loads as well.
KitArchiveSource openKitArchiveSource(const juce::File& file, const KitFileSettings& settings);

// The archive over the source, once its directory is known to be sound: a ZIP end record found,
// the directory within the file, as many entries as the record declares and no more than a kit
// may hold. Throws Velmo::Core::Exception "Invalid <kit> file: <reason>" otherwise. The archive
// does not own the source.
std::unique_ptr<juce::ZipFile> openKitArchive(juce::InputStream& source, const std::filesystem::path& kitFile);

// Header plus ciphered archive bytes: what the packing tool writes.
juce::MemoryBlock encipherKitArchive(const juce::MemoryBlock& archive, const KitFileSettings& settings);
} // namespace Velmo::Core::Cipher
