// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Key.h"
#include "Core/Content/SampleEntry.h"

#include <optional>
#include <string>
#include <vector>

namespace Velmo::Core::Sampler
{
// A bank document as read: the bank's own members and its sample entries in document order.
struct BankInfo
{
    std::string Uuid;
    std::string Format;
    std::string Name;
    std::optional<KeyProperties> Key;
    std::vector<SampleEntry> Samples;
};
} // namespace Velmo::Core::Sampler
