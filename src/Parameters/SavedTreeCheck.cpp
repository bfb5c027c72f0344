// SPDX-License-Identifier: GPL-3.0-or-later
#include "Parameters/SavedTreeCheck.h"

#include <cstring>

namespace
{
constexpr int k_maxDepth = 64;
constexpr std::size_t k_maxCountBytes = 4;
} // namespace

bool SavedTreeCheck::isSound(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return false;
    return SavedTreeCheck(static_cast<const unsigned char*>(data), size).tree(0);
}

juce::ValueTree SavedTreeCheck::read(const void* data, std::size_t size, const juce::Identifier& type)
{
    if (!isSound(data, size))
        return {};
    auto tree = juce::ValueTree::readFromData(data, size);
    if (!tree.isValid() || !tree.hasType(type))
        return {};
    return tree;
}

// The platform's compressed int: a byte with the count of the bytes that follow, little-endian,
// and the sign in its top bit. No count is negative.
bool SavedTreeCheck::count(std::size_t& value)
{
    if (remaining() < 1)
        return false;
    const unsigned char sizeByte = *m_next++;
    const std::size_t numBytes = sizeByte & 0x7fu;
    if ((sizeByte & 0x80u) != 0 || numBytes > k_maxCountBytes || remaining() < numBytes)
        return false;
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < numBytes; ++i)
        bits |= static_cast<std::uint32_t>(*m_next++) << (8 * i);
    if (bits > 0x7fffffffu)
        return false;
    value = bits;
    return value <= remaining();
}

// A name, not empty, with its terminating zero inside the data.
bool SavedTreeCheck::name()
{
    const auto* zero = static_cast<const unsigned char*>(std::memchr(m_next, 0, remaining()));
    if (zero == nullptr || zero == m_next)
        return false;
    m_next = zero + 1;
    return true;
}

bool SavedTreeCheck::tree(int depth)
{
    std::size_t numProperties = 0;
    if (depth > k_maxDepth || !name() || !count(numProperties))
        return false;
    for (std::size_t i = 0; i < numProperties; ++i)
        if (!name() || !value(depth))
            return false;

    std::size_t numChildren = 0;
    if (!count(numChildren))
        return false;
    for (std::size_t i = 0; i < numChildren; ++i)
        if (!tree(depth + 1))
            return false;
    return true;
}

bool SavedTreeCheck::value(int depth)
{
    std::size_t numBytes = 0;
    if (depth > k_maxDepth || !count(numBytes))
        return false;
    if (numBytes == 0)
        return true;

    // The kinds and sizes the platform's own reader takes.
    const unsigned char kind = *m_next++;
    switch (kind)
    {
        case 1: // int
            return skip(4);
        case 2: // true
        case 3: // false
            return true;
        case 4: // double
        case 6: // int64
            return skip(8);
        case 7: // array
        {
            std::size_t numElements = 0;
            if (!count(numElements))
                return false;
            for (std::size_t i = 0; i < numElements; ++i)
                if (!value(depth + 1))
                    return false;
            return true;
        }
        default: // string, binary and other kinds: the declared size
            return skip(numBytes - 1);
    }
}

bool SavedTreeCheck::skip(std::size_t numBytes)
{
    if (numBytes > remaining())
        return false;
    m_next += numBytes;
    return true;
}
