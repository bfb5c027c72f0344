// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <iomanip>
#include <sstream>
#include <string>
#include <type_traits>

namespace Velmo::Core
{
// A path as messages show it: in double quotes, with quotes and backslashes escaped.
inline std::string quotedPath(const std::filesystem::path& path)
{
    std::ostringstream stream;
    stream << std::quoted(path.string(), '"', '\\');
    return stream.str();
}

// The one error type for bad content. Deliberately outside the std::exception hierarchy:
// handlers for library errors must not swallow it, and its handlers must not swallow theirs.
class Exception
{
public:
    Exception() = default;

    template <typename Value>
    Exception& operator<<(const Value& value)
    {
        std::ostringstream stream;
        stream << m_message;
        appendTo(stream, value);
        m_message = stream.str();
        return *this;
    }

    const std::string& getMessage() const noexcept { return m_message; }

private:
    template <typename Value>
    static void appendTo(std::ostringstream& stream, const Value& value)
    {
        if constexpr (std::is_same_v<Value, std::filesystem::path>)
            stream << quotedPath(value);
        else
            stream << value;
    }

    std::string m_message;
};
} // namespace Velmo::Core
