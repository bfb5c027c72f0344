// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sample/FFmpegLibrary.h"

extern "C"
{
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
}

namespace Velmo::Core::Sample
{
const FFmpegLibrary* FFmpegLibrary::get()
{
    // Never closed: unloading FFmpeg as the process ends would strand what its libraries still
    // hold (the leak checker reports it), and another thread may still be decoding.
    static const FFmpegLibrary* const library = []() -> const FFmpegLibrary*
    {
        auto* opened = new FFmpegLibrary();
        if (opened->open())
            return opened;
        delete opened;
        return nullptr;
    }();
    return library;
}

juce::String FFmpegLibrary::fileName(const char* library, int majorVersion)
{
#if JUCE_WINDOWS
    return juce::String(library) + "-" + juce::String(majorVersion) + ".dll";
#elif JUCE_MAC
    return "lib" + juce::String(library) + "." + juce::String(majorVersion) + ".dylib";
#else
    return "lib" + juce::String(library) + ".so." + juce::String(majorVersion);
#endif
}

bool FFmpegLibrary::open()
{
    // Each library needs the ones before it.
    return m_util.open(fileName("avutil", LIBAVUTIL_VERSION_MAJOR)) &&
           m_codec.open(fileName("avcodec", LIBAVCODEC_VERSION_MAJOR)) &&
           m_format.open(fileName("avformat", LIBAVFORMAT_VERSION_MAJOR));
}

void* FFmpegLibrary::find(const char* name) const
{
    const juce::String symbol(name);
    for (auto* library : {&m_format, &m_codec, &m_util})
        if (void* address = library->getFunction(symbol))
            return address;
    return nullptr;
}
} // namespace Velmo::Core::Sample
