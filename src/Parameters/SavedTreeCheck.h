// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

// The platform's tree reader trusts the counts and sizes saved data declares: a few bytes can
// make it loop for minutes, allocate gigabytes or recurse off the stack, and it reads bytes past
// the end as zeros. Saved trees from outside (host states, presets, the preferences file) are
// read only through this check.
class SavedTreeCheck
{
public:
    // Every count fits in the bytes that remain, every name ends inside the data and the nesting
    // stays shallow.
    static bool isSound(const void* data, std::size_t size);
    // The tree the data holds when it is sound and of that type, else an invalid tree.
    static juce::ValueTree read(const void* data, std::size_t size, const juce::Identifier& type);

private:
    SavedTreeCheck(const unsigned char* data, std::size_t size) : m_next(data), m_end(data + size) {}

    std::size_t remaining() const { return static_cast<std::size_t>(m_end - m_next); }
    bool count(std::size_t& value);
    bool name();
    bool tree(int depth);
    bool value(int depth);
    bool skip(std::size_t numBytes);

    const unsigned char* m_next;
    const unsigned char* m_end;
};
