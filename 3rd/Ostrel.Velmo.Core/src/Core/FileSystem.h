// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Velmo::Core
{
// Bank documents, archives and the framework speak UTF-8; std::filesystem speaks the platform.
std::filesystem::path pathFromUtf8(const std::string& text);
std::string pathToUtf8(const std::filesystem::path& path);
juce::File toJuceFile(const std::filesystem::path& path);
std::filesystem::path fromJuceFile(const juce::File& file);

// The whole file, or nothing when it cannot be opened or yields fewer bytes than its size.
std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path);

// Text up to its first zero byte: our own writers end documents with one.
std::string textUpToTerminator(const std::vector<std::uint8_t>& bytes);

// Writes the bytes to a temporary file beside the target and renames it over the target, so the
// target is either the old file or the complete new one. False when anything fails.
bool replaceFileContent(const std::filesystem::path& target, const void* data, std::size_t size);

// A relative name that stays inside its folder once "." and ".." are resolved.
bool staysInsideFolder(const std::filesystem::path& relativeName);
} // namespace Velmo::Core
