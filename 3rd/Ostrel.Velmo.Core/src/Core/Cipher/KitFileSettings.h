// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

namespace Velmo::Core::Cipher
{
// The two constants of the kit file format: the header that marks a ciphered kit and the key of
// its repeating XOR cipher. The program and the tool that packs the kits must agree on both, so
// they are read from here and nowhere else; the defaults are the values our kits are packed with.
struct KitFileSettings
{
    static constexpr std::size_t k_headerSize = 8;
    static constexpr std::size_t k_keySize = 6;

    std::array<std::uint8_t, k_headerSize> Header = {0x56, 0x4C, 0x4D, 0x4B, 0x49, 0x54, 0x1A, 0x01}; // "VLMKIT" ^Z 1
    std::array<std::uint8_t, k_keySize> Key = {0x5A, 0xC3, 0x91, 0x3E, 0x7B, 0xD4};
};
} // namespace Velmo::Core::Cipher
