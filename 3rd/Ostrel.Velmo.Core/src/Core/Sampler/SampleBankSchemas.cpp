// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Sampler/SampleBankSchemas.h"

#include "Core/Assert.h"

#include <SampleBankResources.h>

#include <array>

namespace Velmo::Core::Sampler
{
namespace
{
// Serves the bank schemas and the blank user bank out of resources embedded in the program. The
// table below gives getText its raw text by index, and the first call to getSchema parses all five
// texts into one shared array. Later calls return references into that array, which stay valid
// until the program's statics are destroyed.
struct Resource
{
    const char* data;
    int size;
};

// Position is version minus one, so the order must stay oldest first: index 4 is v5.
const std::array<Resource, SampleBankSchemas::k_numVersions> k_schemaResources = {{
    {VelmoBankResources::SampleBank_v1_json, VelmoBankResources::SampleBank_v1_jsonSize},
    {VelmoBankResources::SampleBank_v2_json, VelmoBankResources::SampleBank_v2_jsonSize},
    {VelmoBankResources::SampleBank_v3_json, VelmoBankResources::SampleBank_v3_jsonSize},
    {VelmoBankResources::SampleBank_v4_json, VelmoBankResources::SampleBank_v4_jsonSize},
    {VelmoBankResources::SampleBank_v5_json, VelmoBankResources::SampleBank_v5_jsonSize},
}};

const std::array<nlohmann::json, SampleBankSchemas::k_numVersions>& parsedSchemas()
{
    // A function-local static: two processors loading banks at once still parse the texts once.
    static const auto schemas = []
    {
        // If a text fails to parse, the exception leaves the static uninitialised and the next
        // call parses again.
        std::array<nlohmann::json, SampleBankSchemas::k_numVersions> parsed;
        for (int i = 0; i < SampleBankSchemas::k_numVersions; ++i)
            parsed[static_cast<std::size_t>(i)] = nlohmann::json::parse(SampleBankSchemas::getText(i));
        return parsed;
    }();
    return schemas;
}
} // namespace

std::string_view SampleBankSchemas::getText(int index)
{
    CORE_ASSERT(index >= 0 && index < k_numVersions);
    const auto& resource = k_schemaResources[static_cast<std::size_t>(index)];
    // The length comes from the resource's size, so the view does not depend on a terminating
    // zero.
    return {resource.data, static_cast<std::size_t>(resource.size)};
}

const nlohmann::json& SampleBankSchemas::getSchema(int index)
{
    CORE_ASSERT(index >= 0 && index < k_numVersions);
    return parsedSchemas()[static_cast<std::size_t>(index)];
}

std::string_view SampleBankSchemas::getBlankUserBank()
{
    return {VelmoBankResources::SampleBank_UserContent_Blank_v5_json,
            static_cast<std::size_t>(VelmoBankResources::SampleBank_UserContent_Blank_v5_jsonSize)};
}
} // namespace Velmo::Core::Sampler
