// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Log.h"

#include <iostream>
#include <mutex>

namespace Velmo::Core
{
std::ostream* logStream = &std::cerr;

namespace
{
// Held from a line's start to its end, so that lines of several threads (the samples' loaders
// report from theirs) never interleave, nor race on a stream that is not the error stream.
// Recursive: a line whose pieces are being composed may meet a failed assertion.
std::recursive_mutex& lineLock()
{
    static std::recursive_mutex lock;
    return lock;
}
} // namespace

LogLine::LogLine()
{
    lineLock().lock();
    m_stream = logStream;
}

LogLine::~LogLine()
{
    *logStream << logStream->widen('\n');
    logStream->flush();
    logStream = m_stream;
    lineLock().unlock();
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
