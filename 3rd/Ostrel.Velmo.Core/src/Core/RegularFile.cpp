// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#if defined(_WIN32)
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Velmo::Core
{
namespace
{
// Reads an outside file into memory under a byte limit and turns each refusal into an outcome with
// its wording. The two platform versions of readRegularFile share the helpers for that wording:
// one checks the path's status and then opens it, the other opens first and examines the
// descriptor. Both allow for one byte past the limit, so that an excess shows by arriving. Bytes
// is filled only when the outcome is Read.
std::string kindOf(std::filesystem::file_type type)
{
    switch (type)
    {
        case std::filesystem::file_type::directory:
            return "a directory";
        case std::filesystem::file_type::fifo:
            return "a FIFO";
        case std::filesystem::file_type::character:
            return "a character device";
        case std::filesystem::file_type::block:
            return "a block device";
        case std::filesystem::file_type::socket:
            return "a socket";
        case std::filesystem::file_type::regular:
        case std::filesystem::file_type::not_found:
        case std::filesystem::file_type::none:
            return {};
        default:
            return "not a regular file";
    }
}

std::string tooLarge(std::size_t maxBytes)
{
    return "is larger than the " + std::to_string(maxBytes) + " bytes allowed";
}

RegularFileRead refused(RegularFileRead::Outcome outcome, std::string why)
{
    return {outcome, std::nullopt, std::move(why)};
}

using Outcome = RegularFileRead::Outcome;

std::string notRegular(const std::string& kind)
{
    return "is " + kind + ", not a regular file";
}

#if !defined(_WIN32)
// Translates the mode into the standard library's type, so that kindOf words the refusal the same
// way on each platform.
std::filesystem::file_type typeOf(mode_t mode)
{
    if (S_ISREG(mode))
        return std::filesystem::file_type::regular;
    if (S_ISDIR(mode))
        return std::filesystem::file_type::directory;
    if (S_ISFIFO(mode))
        return std::filesystem::file_type::fifo;
    if (S_ISCHR(mode))
        return std::filesystem::file_type::character;
    if (S_ISBLK(mode))
        return std::filesystem::file_type::block;
    if (S_ISSOCK(mode))
        return std::filesystem::file_type::socket;
    return std::filesystem::file_type::unknown;
}

// Closed however the read ends.
class Descriptor
{
public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor()
    {
        // A negative number comes from a failed open and leaves nothing to close.
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    // A second owner would close the same number again, by when it may belong to another file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};
#endif
} // namespace

std::string nonRegularKind(const std::filesystem::path& path)
{
    // With the error_code overload a failing lookup does not throw; it comes back as a type, and
    // kindOf gives an empty string for not_found and none.
    std::error_code error;
    return kindOf(std::filesystem::status(path, error).type());
}

#if defined(_WIN32)
RegularFileRead readRegularFile(const std::filesystem::path& path, std::size_t maxBytes)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return refused(Outcome::Missing, "does not exist");
    if (status.type() != std::filesystem::file_type::regular)
        return refused(Outcome::NotRegular, notRegular(kindOf(status.type())));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return refused(Outcome::Unreadable, "cannot be opened");
    // Asks for one byte above the limit: with maxBytes 100, receiving 101 proves the file too
    // large, while 100 or fewer is the whole content.
    std::vector<std::uint8_t> bytes(maxBytes + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto size = static_cast<std::size_t>(in.gcount());
    if (size > maxBytes)
        return refused(Outcome::TooLarge, tooLarge(maxBytes));
    bytes.resize(size);
    return {Outcome::Read, std::move(bytes), {}};
}
#else
RegularFileRead readRegularFile(const std::filesystem::path& path, std::size_t maxBytes)
{
    // Not blocking: the open of a FIFO waits for a writer otherwise. It changes nothing for a
    // regular file.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
    {
        // Saved at once, because later library calls may overwrite errno.
        const int error = errno;
        if (error == ENOENT)
            return refused(Outcome::Missing, "does not exist");
        return refused(Outcome::Unreadable, std::string("cannot be opened (") + std::strerror(error) + ")");
    }
    struct stat status
    {
    };
    // Examines the open descriptor, not the path, so the file checked is the very file read, even
    // if the name is given to another meanwhile.
    if (::fstat(file.get(), &status) != 0)
        return refused(Outcome::Unreadable, std::string("cannot be examined (") + std::strerror(errno) + ")");
    if (const auto type = typeOf(status.st_mode); type != std::filesystem::file_type::regular)
        return refused(Outcome::NotRegular, notRegular(kindOf(type)));
    if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > maxBytes)
        return refused(Outcome::TooLarge, tooLarge(maxBytes));

    // One byte more than the size told: a file that grows meanwhile is caught at the limit.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t size = 0;
    for (;;)
    {
        // A full buffer means more came than was told. With maxBytes 100 and a told size of 40, it
        // grows from 41 to 82 and then to 101 bytes; once those 101 are full the file is refused.
        // A file that tells a size of 0 yet yields data, as under /proc on Linux, is read the same
        // way.
        if (size == bytes.size())
        {
            if (bytes.size() > maxBytes)
                return refused(Outcome::TooLarge, tooLarge(maxBytes));
            bytes.resize(std::min(maxBytes + 1, 2 * bytes.size()));
        }
        // The growth above guarantees room for at least one byte, so a result of 0 can only mean
        // the end of the file.
        const auto got = ::read(file.get(), bytes.data() + size, bytes.size() - size);
        // A signal interrupted the call before any byte was transferred, so the same read is
        // simply repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refused(Outcome::Unreadable, std::string("cannot be read (") + std::strerror(errno) + ")");
        if (got == 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    if (size > maxBytes)
        return refused(Outcome::TooLarge, tooLarge(maxBytes));
    // Cuts off the spare byte and any unused growth, leaving just what was read, which may be less
    // than the told size if the file shrank.
    bytes.resize(size);
    return {Outcome::Read, std::move(bytes), {}};
}
#endif
} // namespace Velmo::Core
