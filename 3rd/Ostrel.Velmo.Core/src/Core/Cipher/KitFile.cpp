// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Cipher/KitFile.h"

#include "Core/Cipher/EncryptedFileInputStream.h"
#include "Core/Cipher/XORCipher.h"

#include <limits>

namespace Velmo::Core::Cipher
{
KitArchiveSource openKitArchiveSource(const juce::File& file, const KitFileSettings& settings)
{
    const XORCipher cipher(settings.Key.data(), settings.Key.size());
    const juce::MemoryBlock header(settings.Header.data(), settings.Header.size());

    KitArchiveSource source;
    if (auto ciphered = EncryptedFileInputStream<XORCipher>::create(file, header, cipher))
    {
        source.Stream = std::move(ciphered);
        source.Ciphered = true;
    }
    else
    {
        source.Stream = std::make_unique<juce::FileInputStream>(file);
    }
    return source;
}

juce::MemoryBlock encipherKitArchive(const juce::MemoryBlock& archive, const KitFileSettings& settings)
{
    const XORCipher cipher(settings.Key.data(), settings.Key.size());

    juce::MemoryBlock kit(settings.Header.data(), settings.Header.size());
    juce::MemoryBlock body(archive);

    // process takes 32-bit lengths: cipher in slices, the key position carries across them.
    constexpr std::size_t k_slice = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    auto* bytes = static_cast<std::uint8_t*>(body.getData());
    for (std::size_t offset = 0; offset < body.getSize(); offset += k_slice)
    {
        const auto length = std::min(k_slice, body.getSize() - offset);
        cipher.process(bytes + offset, static_cast<std::int32_t>(length), offset);
    }

    kit.append(body.getData(), body.getSize());
    return kit;
}
} // namespace Velmo::Core::Cipher
