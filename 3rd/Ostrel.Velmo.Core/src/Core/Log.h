// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <ostream>

namespace Velmo::Core
{
// Where every diagnostic line goes; the standard error stream unless redirected.
extern std::ostream* logStream;

// Writes one line: pieces are appended, the destructor ends the line and flushes.
class LogLine
{
public:
    LogLine();
    ~LogLine();

    LogLine(const LogLine&) = delete;
    LogLine& operator=(const LogLine&) = delete;

    LogLine& operator<<(const char* text);
    LogLine& operator<<(std::int32_t value);

private:
    std::ostream* m_stream = nullptr;
};
} // namespace Velmo::Core
