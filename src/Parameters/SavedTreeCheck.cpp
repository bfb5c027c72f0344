// SPDX-License-Identifier: GPL-3.0-or-later
#include "Parameters/SavedTreeCheck.h"

#include <cstring>

namespace
{
// Deepest level accepted, with the root at 0. Trees and array values share the count: an array
// held by a tree at level 10 has its elements checked at level 11.
constexpr int k_maxDepth = 64;
// Four bytes fill the 32-bit accumulator in count(); a fifth would need a shift by 32, which is
// undefined for that type.
constexpr std::size_t k_maxCountBytes = 4;

std::string bytes(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}
} // namespace

bool SavedTreeCheck::isSound(const void* data, std::size_t size)
{
    return check(data, size, nullptr);
}

// Walks the data once without building anything and stops at the first fault. why is written only
// on failure, so on success it keeps what the caller had in it. Bytes that follow the root tree
// are not looked at.
bool SavedTreeCheck::check(const void* data, std::size_t size, std::string* why)
{
    if (data == nullptr || size == 0)
    {
        if (why != nullptr)
            *why = "is empty";
        return false;
    }
    SavedTreeCheck walk(static_cast<const unsigned char*>(data), size);
    const bool sound = walk.tree(0);
    if (!sound && why != nullptr)
        *why = walk.m_why;
    return sound;
}

// The check has to come before readFromData, which acts on the declared counts itself. The type is
// compared last, when there is a tree to ask; each of the three failures leaves its own reason in
// why.
juce::ValueTree SavedTreeCheck::read(const void* data, std::size_t size, const juce::Identifier& type, std::string* why)
{
    if (!check(data, size, why))
        return {};
    auto tree = juce::ValueTree::readFromData(data, size);
    if (!tree.isValid())
    {
        if (why != nullptr)
            *why = "holds no tree";
        return {};
    }
    if (!tree.hasType(type))
    {
        if (why != nullptr)
            *why = "is a tree of type \"" + tree.getType().toString().toStdString() + "\", not \"" +
                   type.toString().toStdString() + "\"";
        return {};
    }
    return tree;
}

// The first fault is the one told.
bool SavedTreeCheck::fail(std::string why)
{
    if (m_why.empty())
        m_why = std::move(why);
    return false;
}

// The platform's compressed int: a byte with the count of the bytes that follow, little-endian,
// and the sign in its top bit. No count is negative.
bool SavedTreeCheck::count(std::size_t& value)
{
    if (remaining() < 1)
        return fail("ends after " + bytes(offset()) + ", in the middle of the tree");
    const std::size_t at = offset();
    const unsigned char sizeByte = *m_next++;
    const std::size_t numBytes = sizeByte & 0x7fu;
    if ((sizeByte & 0x80u) != 0)
        return fail("holds a negative count at byte " + std::to_string(at));
    if (numBytes > k_maxCountBytes || remaining() < numBytes)
        return fail("holds a damaged count at byte " + std::to_string(at));
    // The lowest byte comes first: after a size byte of 2, the bytes 2c 01 give 0x2c + (0x01 << 8)
    // = 300. A size byte of 0 has nothing after it and means 0.
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < numBytes; ++i)
        bits |= static_cast<std::uint32_t>(*m_next++) << (8 * i);
    // Four bytes can also set bit 31, which a signed 32-bit reader would see as a negative number.
    if (bits > 0x7fffffffu)
        return fail("holds a negative count at byte " + std::to_string(at));
    value = bits;
    // Each property, child, array element or value byte takes at least one byte of data, so a
    // larger count cannot be true. This also bounds the loops that run on it.
    if (value > remaining())
        return fail("declares a count of " + std::to_string(value) + " at byte " + std::to_string(at) + " with only " +
                    bytes(remaining()) + " left");
    return true;
}

namespace
{
// Well-formed UTF-8 only: no stray or missing continuation byte, no overlong form, no surrogate,
// nothing above U+10FFFF.
bool isUtf8(const unsigned char* text, const unsigned char* end)
{
    while (text < end)
    {
        const unsigned char lead = *text++;
        if (lead < 0x80)
            continue;
        // Only the first continuation byte has a narrower range for some leads. e0 9f bf would be
        // an overlong U+07FF, ed a0 80 the surrogate U+D800, f0 8f bf bf an overlong U+FFFF, and
        // f4 90 80 80 would be U+110000, past the last code point.
        std::size_t numFollowing = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf)
            numFollowing = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            numFollowing = 2;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            numFollowing = 3;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;
        // The length is compared first, so the bytes tested next lie before end. Leads 80 to c1
        // and f5 to ff never get here.
        if (static_cast<std::size_t>(end - text) < numFollowing || *text < low || *text > high)
            return false;
        for (std::size_t i = 1; i < numFollowing; ++i)
            if (text[i] < 0x80 || text[i] > 0xbf)
                return false;
        text += numFollowing;
    }
    return true;
}
} // namespace

// A name, not empty, of UTF-8 text, with its terminating zero inside the data.
bool SavedTreeCheck::name()
{
    const auto* zero = static_cast<const unsigned char*>(std::memchr(m_next, 0, remaining()));
    if (zero == nullptr)
        return fail("ends inside a name at byte " + std::to_string(offset()));
    if (zero == m_next)
        return fail("holds an empty name at byte " + std::to_string(offset()));
    if (!isUtf8(m_next, zero))
        return fail("holds a name that is no UTF-8 text at byte " + std::to_string(offset()));
    m_next = zero + 1;
    return true;
}

// Follows the layout in order: type name, property count, name and value pairs, child count,
// children. Each step starts where the last one stopped, so a failure must end the walk at once.
bool SavedTreeCheck::tree(int depth)
{
    if (depth > k_maxDepth)
        return fail("nests trees deeper than " + std::to_string(k_maxDepth) + " levels");
    std::size_t numProperties = 0;
    if (!name() || !count(numProperties))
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
    if (depth > k_maxDepth)
        return fail("nests values deeper than " + std::to_string(k_maxDepth) + " levels");
    std::size_t numBytes = 0;
    if (!count(numBytes))
        return false;
    // An empty value has no kind byte. Past this line count() has ensured at least one more byte,
    // so reading the kind stays inside the data.
    if (numBytes == 0)
        return true;

    // The kinds and sizes the platform's own reader takes.
    const unsigned char kind = *m_next++;
    // The fixed-size kinds and arrays ignore numBytes: an int that declares 20 bytes still
    // advances by 4 after its kind. Going by the declared size instead would put this walk out of
    // step with the reader.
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
            // One less than declared, because the kind byte is part of numBytes.
            return skip(numBytes - 1);
    }
}

bool SavedTreeCheck::skip(std::size_t numBytes)
{
    if (numBytes > remaining())
        return fail("ends inside a value at byte " + std::to_string(offset()));
    m_next += numBytes;
    return true;
}
