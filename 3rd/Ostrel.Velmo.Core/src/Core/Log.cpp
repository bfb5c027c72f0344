// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Log.h"

#include <iostream>

namespace Velmo::Core
{
std::ostream* logStream = &std::cerr;

LogLine::LogLine() : m_stream(logStream) {}

LogLine::~LogLine()
{
    *logStream << logStream->widen('\n');
    logStream->flush();
    logStream = m_stream;
}

LogLine& LogLine::operator<<(const char* text)
{
    *logStream << text;
    return *this;
}

LogLine& LogLine::operator<<(std::int32_t value)
{
    *logStream << value;
    return *this;
}
} // namespace Velmo::Core
