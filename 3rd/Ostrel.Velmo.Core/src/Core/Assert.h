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

#define CORE_ASSERT(condition)                                 \
    do                                                         \
    {                                                          \
        if (!(condition))                                      \
            VELMO_CORE_FAIL_CHECK_("Assertion `", #condition); \
    } while (false)

#define CORE_CHECK(condition)                                    \
    do                                                           \
    {                                                            \
        if (!(condition))                                        \
            VELMO_CORE_FAIL_CHECK_("Fatal error `", #condition); \
    } while (false)

#define CORE_FATAL(message)              \
    do                                   \
    {                                    \
        {                                \
            ::Velmo::Core::LogLine line; \
            line << message;             \
        }                                \
        std::terminate();                \
    } while (false)
