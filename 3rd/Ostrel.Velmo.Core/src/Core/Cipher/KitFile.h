// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Cipher/KitFileSettings.h"

#include <juce_core/juce_core.h>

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

// Header plus ciphered archive bytes: what the packing tool writes.
juce::MemoryBlock encipherKitArchive(const juce::MemoryBlock& archive, const KitFileSettings& settings);
} // namespace Velmo::Core::Cipher
