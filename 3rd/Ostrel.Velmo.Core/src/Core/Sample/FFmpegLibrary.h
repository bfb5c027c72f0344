// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

namespace Velmo::Core::Sample
{
// FFmpeg's libraries, opened the first time something asks for them. Linked directly, they and
// their hundred dependencies would load with every program and every host's scan of the plug-in,
// though only Windows Media audio needs them.
class FFmpegLibrary
{
public:
    // The opened libraries, or nullptr when they cannot be opened here. Opens them once, from
    // whichever thread asks first; they stay open for the life of the process.
    static const FFmpegLibrary* get();

    // Points `function` at the library function of that name; false when no library has it.
    template <typename Function>
    bool resolve(Function*& function, const char* name) const
    {
        void* address = find(name);
        static_assert(sizeof(function) == sizeof(address));
        std::memcpy(&function, &address, sizeof(address));
        return address != nullptr;
    }

    // The file the platform's loader looks for, from the major version of the headers we build with.
    static juce::String fileName(const char* library, int majorVersion);

    // A table of functions whose members are named after them, resolved once through its own
    // `static bool resolveAll(const FFmpegLibrary&, Table&)`: nullptr when one is missing.
    template <typename Table>
    static const Table* functions()
    {
        static const Table* const table = []() -> const Table*
        {
            static Table resolved;
            const FFmpegLibrary* library = get();
            return library != nullptr && Table::resolveAll(*library, resolved) ? &resolved : nullptr;
        }();
        return table;
    }

private:
    FFmpegLibrary() = default;
    bool open();
    void* find(const char* name) const;

    // A lookup leaves the library as it was; the framework's lookup is not marked const.
    mutable juce::DynamicLibrary m_util;
    mutable juce::DynamicLibrary m_codec;
    mutable juce::DynamicLibrary m_format;
};
} // namespace Velmo::Core::Sample

// A table of the FFmpeg functions that FUNCTIONS(X) lists as X(name) X(name)..., each member named
// after its function, with the resolveAll that FFmpegLibrary::functions looks for.
#define VELMO_FFMPEG_FUNCTION_TABLE(Table, FUNCTIONS)                                             \
    struct Table                                                                                  \
    {                                                                                             \
        FUNCTIONS(VELMO_FFMPEG_DECLARE_FUNCTION)                                                  \
                                                                                                  \
        static bool resolveAll(const ::Velmo::Core::Sample::FFmpegLibrary& library, Table& table) \
        {                                                                                         \
            bool complete = true;                                                                 \
            FUNCTIONS(VELMO_FFMPEG_RESOLVE_FUNCTION)                                              \
            return complete;                                                                      \
        }                                                                                         \
    };
#define VELMO_FFMPEG_DECLARE_FUNCTION(name) decltype(&::name) name = nullptr;
#define VELMO_FFMPEG_RESOLVE_FUNCTION(name) complete = library.resolve(table.name, #name) && complete;
