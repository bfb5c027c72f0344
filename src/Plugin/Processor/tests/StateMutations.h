// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Damaged copies of a saved state, for the restores that must refuse them.

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <random>
#include <vector>

namespace StateMutations
{
// Byte flips, inserted and cut runs, and counts made huge.
inline juce::MemoryBlock mutate(const juce::MemoryBlock& original, std::mt19937& random)
{
    // The damage is done to a copy, so one saved state can serve for many mutations.
    std::vector<unsigned char> bytes(static_cast<const unsigned char*>(original.getData()),
                                     static_cast<const unsigned char*>(original.getData()) + original.getSize());
    // Both ends of the distribution count, hence size - 1. A size of zero would wrap round to a
    // huge bound, so callers must check for empty first.
    const auto at = [&](std::size_t size) { return std::uniform_int_distribution<std::size_t>(0, size - 1)(random); };
    const int edits = std::uniform_int_distribution<int>(1, 4)(random);
    // A cut may take the last byte, so emptiness is checked before each edit and not just once.
    for (int e = 0; e < edits && !bytes.empty(); ++e)
    {
        switch (std::uniform_int_distribution<int>(0, 3)(random))
        {
            case 0:
                // Exactly one bit changes, and the length stays the same.
                bytes[at(bytes.size())] ^= static_cast<unsigned char>(1u << (random() % 8));
                break;
            case 1:
            {
                // The position is that of an existing byte, so the run goes in front of it and
                // never after the last one.
                const auto position = static_cast<std::ptrdiff_t>(at(bytes.size()));
                const auto length = static_cast<std::size_t>(1 + random() % 64);
                std::vector<unsigned char> run(length);
                for (auto& b : run)
                    b = static_cast<unsigned char>(random());
                bytes.insert(bytes.begin() + position, run.begin(), run.end());
                break;
            }
            case 2:
            {
                const auto position = at(bytes.size());
                // The cut is held to what is left: with 10 bytes, position 7 and a drawn length of
                // 40, it takes 3.
                const auto length = std::min<std::size_t>(1 + random() % 64, bytes.size() - position);
                bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                            bytes.begin() + static_cast<std::ptrdiff_t>(position + length));
                break;
            }
            default:
            {
                // A compressed int of the largest size: a count of about two thousand million.
                const auto position = static_cast<std::ptrdiff_t>(at(bytes.size()));
                const std::array<unsigned char, 5> huge{4, 0xff, 0xff, 0xff, 0x7f};
                // Inserted, not written over, so everything behind it also moves by five bytes.
                bytes.insert(bytes.begin() + position, huge.begin(), huge.end());
                break;
            }
        }
    }
    return juce::MemoryBlock(bytes.data(), bytes.size());
}

} // namespace StateMutations
