// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace Velmo::Core::Sampler
{
// The five embedded bank document schemas, tried from the oldest version to the newest, and the
// blank user bank document.
class SampleBankSchemas
{
public:
    static constexpr int k_numVersions = 5;

    // index 0 is version 1.
    static std::string_view getText(int index);

    // Parsed on first use, once per process, whichever thread gets there first.
    static const nlohmann::json& getSchema(int index);

    // "SampleBank_UserContent_Blank_v5.json"
    static std::string_view getBlankUserBank();
};
} // namespace Velmo::Core::Sampler
