// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/FileSystem.h"

#include <algorithm>
#include <fstream>
#include <limits>

namespace Velmo::Core
{
// Converts paths between UTF-8 text, the standard library and JUCE, and reads and replaces whole
// files. The conversions all pass through pathFromUtf8 and pathToUtf8, so names outside ASCII do
// not depend on the system's narrow encoding. File functions report failure by an empty optional
// or false. replaceFileContent writes a complete temporary file before it touches the target.
std::filesystem::path pathFromUtf8(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string pathToUtf8(const std::filesystem::path& path)
{
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

juce::File toJuceFile(const std::filesystem::path& path)
{
    // juce::File expects an absolute path, so a relative one is resolved against the current
    // directory first.
    return juce::File(juce::String::fromUTF8(pathToUtf8(std::filesystem::absolute(path)).c_str()));
}

std::filesystem::path fromJuceFile(const juce::File& file)
{
    return pathFromUtf8(file.getFullPathName().toStdString());
}

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return std::nullopt;

    stream.seekg(0, std::ios::end);
    const std::streamoff size = stream.tellg();
    if (size < 0 || static_cast<std::uintmax_t>(size) > std::numeric_limits<std::size_t>::max())
        return std::nullopt;
    stream.seekg(0, std::ios::beg);

    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    stream.read(reinterpret_cast<char*>(bytes.data()), size);
    // A file that shrank after it was measured counts as a failure, not as shorter content. An
    // empty file passes with 0 == 0 and gives an empty vector.
    if (stream.gcount() != size)
        return std::nullopt;
    return bytes;
}

std::string textUpToTerminator(const std::vector<std::uint8_t>& bytes)
{
    // Without a zero byte the whole content is taken; the bytes 'A', 'B', 0, 'C' give "AB".
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return std::string(bytes.begin(), end);
}

bool replaceFileContent(const std::filesystem::path& target, const void* data, std::size_t size)
{
    // Only used for a unique name in the target's folder; it removes the file again if we fail.
    const juce::TemporaryFile temporary(toJuceFile(target), juce::TemporaryFile::useHiddenFile);
    const auto temporaryPath = fromJuceFile(temporary.getFile());

    {
        // The standard stream retries short writes and reports a full disk, unlike a bare write.
        std::vector<char> buffer(16384);
        std::ofstream stream;
        // Set before open, since a later call may have no effect. The buffer is declared ahead of
        // the stream so that it outlives it.
        stream.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        stream.open(temporaryPath, std::ios::binary | std::ios::trunc);
        if (!stream)
            return false;
        stream.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        // Closing flushes the last buffered bytes, so a write error may show only in the test
        // after it.
        stream.close();
        if (!stream)
            return false;
    }

    std::error_code error;
    if (std::filesystem::file_size(temporaryPath, error) != size || error)
        return false;
    // The target keeps its old content up to this point, and the temporary file shares its folder,
    // so no copy between volumes is needed.
    std::filesystem::rename(temporaryPath, target, error);
    return !error;
}

bool staysInsideFolder(const std::filesystem::path& relativeName)
{
    if (relativeName.empty() || relativeName.has_root_name() || relativeName.has_root_directory())
        return false;

    // Normalising resolves inner steps by text alone, leaving any step out of the folder in front:
    // "a/../b" becomes "b" and passes, "a/../../b" becomes "../b" and is refused.
    const auto normal = relativeName.lexically_normal();
    return !normal.empty() && *normal.begin() != "..";
}
} // namespace Velmo::Core
