// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Cipher/XORCipher.h"

#include "Core/Assert.h"

namespace Velmo::Core::Cipher
{
XORCipher::XORCipher(const void* key, std::size_t keyLength) : m_key(key, keyLength)
{
    CORE_ASSERT(keyLength > 0);
}

std::int32_t XORCipher::process(void* buffer, std::int32_t length, std::uint64_t position) const
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    const auto* key = static_cast<const std::uint8_t*>(m_key.getData());
    const std::uint64_t keyLength = m_key.getSize();

    // The key's place is found once; stepping it on costs no division per byte.
    std::uint64_t at = length > 0 ? position % keyLength : 0;
    for (std::int32_t i = 0; i < length; ++i)
    {
        bytes[i] ^= key[at];
        at = at + 1 == keyLength ? 0 : at + 1;
    }

    return length;
}
} // namespace Velmo::Core::Cipher
