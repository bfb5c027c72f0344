// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Key.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Velmo::Core::Sampler
{
// One sample as a bank document lists it.
struct SampleEntry
{
    std::int32_t Id = 0;
    std::string Name;
    std::string Audio;
    std::optional<double> Bpm;
    std::optional<KeyProperties> Key;
    std::optional<float> Gain;
    std::optional<bool> Percussive;
};
} // namespace Velmo::Core::Sampler
