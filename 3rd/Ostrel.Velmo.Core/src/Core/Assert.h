// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Log.h"

#include <exception>

// Fatal checks of every build, release builds included: a broken invariant writes one line
// and ends the process, so that nothing runs on in a state nobody planned for.

#define VELMO_CORE_FAIL_CHECK_(prefix, expressionText)                                           \
    do                                                                                           \
    {                                                                                            \
        {                                                                                        \
            ::Velmo::Core::LogLine line;                                                         \
            line << prefix << expressionText << "` failed at `" << __FILE__ << "`:" << __LINE__; \
        }                                                                                        \
        std::terminate();                                                                        \
    } while (false)

// The checked expression is also the line's text, and some of those fixed texts quote C-style
// casts and signed indexes: those two warnings are silenced for the condition alone.
#define VELMO_CORE_CHECK_(prefix, text, condition)                                            \
    do                                                                                        \
    {                                                                                         \
        _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wold-style-cast\"") \
            _Pragma("GCC diagnostic ignored \"-Wsign-conversion\"") if (!(condition))         \
                VELMO_CORE_FAIL_CHECK_(prefix, text);                                         \
        _Pragma("GCC diagnostic pop")                                                         \
    } while (false)

#define CORE_ASSERT(condition) VELMO_CORE_CHECK_("Assertion `", #condition, condition)
#define CORE_CHECK(condition) VELMO_CORE_CHECK_("Fatal error `", #condition, condition)

#define CORE_FATAL(message)              \
    do                                   \
    {                                    \
        {                                \
            ::Velmo::Core::LogLine line; \
            line << message;             \
        }                                \
        std::terminate();                \
    } while (false)
