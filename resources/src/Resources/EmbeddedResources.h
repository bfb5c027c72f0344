// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace Velmo::Resources
{
// One file compiled into the program: its resource name ("Amp_Hiss_flac"), its file name
// ("Amp Hiss.flac") and its bytes, which live as long as the program.
struct Resource
{
    const char* name;
    const char* fileName;
    const unsigned char* begin;
    const unsigned char* end;

    const void* data() const { return begin; }
    std::size_t size() const { return static_cast<std::size_t>(end - begin); }
};

constexpr int k_numNoiseLoops = 15;
constexpr int k_numSpeakerTypesWithImpulseResponses = 3;

// Every embedded file: the noise loops in the order of the noise source choice, then the
// impulse responses by speaker type, the first convolution's before the second's.
std::span<const Resource> allResources();

// By resource name or file name (exact); null when there is none.
const Resource* findResource(std::string_view name);

// Index 0 to 14 in the order of the noise source choice.
const Resource& noiseLoop(int index);

// Speaker type 0 to 2; engine 0 for the first convolution, 1 for the second.
const Resource& impulseResponse(int speakerType, int engine);

// The framework's binary-data convention: the bytes and their size, or null and size 0.
const char* getNamedResource(const char* resourceName, int& dataSizeInBytes);
} // namespace Velmo::Resources
