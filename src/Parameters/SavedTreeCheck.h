// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <string>

// The platform's tree reader trusts the counts and sizes saved data declares: a few bytes can
// make it loop for minutes, allocate gigabytes or recurse off the stack, and it reads bytes past
// the end as zeros. Its names (tree types and property names) go into the process's one pool
// of names, where a name that is no UTF-8 text ("8" and a lone lead byte) stands in for the
// valid name it decodes like ("8") from then on, and every tree written later with that name is
// damaged: it loses the name's terminating zero. Saved trees from outside (host states, presets,
// the preferences file) are read only through this check.
class SavedTreeCheck
{
public:
    // Every count fits in the bytes that remain, every name is UTF-8 text ending inside the data
    // and the nesting stays shallow.
    static bool isSound(const void* data, std::size_t size);
    // The tree the data holds when it is sound and of that type, else an invalid tree; why, when
    // asked, says what was wrong in words that follow "the data ...".
    static juce::ValueTree read(const void* data, std::size_t size, const juce::Identifier& type,
                                std::string* why = nullptr);

private:
    SavedTreeCheck(const unsigned char* data, std::size_t size) : m_start(data), m_next(data), m_end(data + size) {}

    static bool check(const void* data, std::size_t size, std::string* why);
    std::size_t remaining() const { return static_cast<std::size_t>(m_end - m_next); }
    std::size_t offset() const { return static_cast<std::size_t>(m_next - m_start); }
    bool fail(std::string why);
    bool count(std::size_t& value);
    bool name();
    bool tree(int depth);
    bool value(int depth);
    bool skip(std::size_t numBytes);

    const unsigned char* m_start;
    const unsigned char* m_next;
    const unsigned char* m_end;
    std::string m_why;
};
