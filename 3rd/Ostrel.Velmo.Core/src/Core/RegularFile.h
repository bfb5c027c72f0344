// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Velmo::Core
{
// An outside file read whole, or why it was not.
struct RegularFileRead
{
    enum class Outcome
    {
        Read,
        Missing,
        NotRegular,
        TooLarge,
        Unreadable
    };
    Outcome Result = Outcome::Read;
    std::optional<std::vector<std::uint8_t>> Bytes;
    // What follows the file's name in a refusal: "is a FIFO, not a regular file".
    std::string Refusal;
};

// The bytes of a regular file (links followed) of at most maxBytes. Anything else is refused
// without waiting or reading without bound: a FIFO would block its open, a device such as
// /dev/zero never ends, a file growing while it is read stops at the limit.
RegularFileRead readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

// "a FIFO", "a directory", "a character device" ...: what the path (links followed) names when it
// exists and is no regular file; empty for a regular file or nothing at all.
std::string nonRegularKind(const std::filesystem::path& path);
} // namespace Velmo::Core
