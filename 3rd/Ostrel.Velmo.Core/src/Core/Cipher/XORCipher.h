// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace Velmo::Core::Cipher
{
// A repeating-key XOR: the key byte for a stream byte follows from its position alone, so reads
// may come in any size and order. The same operation enciphers and deciphers.
class XORCipher
{
public:
    XORCipher(const void* key, std::size_t keyLength);

    // Deciphers (or enciphers) length bytes in place that were read at the given stream position.
    std::int32_t process(void* buffer, std::int32_t length, std::uint64_t position) const;

    std::size_t getKeyLength() const { return m_key.getSize(); }

private:
    juce::MemoryBlock m_key;
};
} // namespace Velmo::Core::Cipher
