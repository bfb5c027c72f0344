// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Velmo::Core::Sampler
{
// What a sample needs of its bank: the bytes of one audio file by its entry name. A bank's file
// reader serves them; samples share it for as long as any of them may still load audio.
class AudioEntryReader
{
public:
    virtual ~AudioEntryReader() = default;

    // Throws Velmo::Core::Exception when the entry is missing or no bank is open.
    virtual std::vector<std::uint8_t> openEntry(const std::string& entryName) = 0;

    // The bank as messages name it (its quoted path), or "" when it has no name.
    virtual std::string describeBank() const { return {}; }
};
} // namespace Velmo::Core::Sampler
