// SPDX-License-Identifier: GPL-3.0-or-later
#include "Resources/EmbeddedResources.h"

#include "Core/Assert.h"

namespace Velmo::Resources
{
namespace Detail
{
// Finds embedded files in one constant table, either by position or by a linear search over both
// names of an entry. The positional lookups check their arguments but rely on the table's order,
// so reordering its entries would return the wrong file without any error.
extern const Resource k_resources[];
extern const std::size_t k_numResources;
} // namespace Detail

std::span<const Resource> allResources()
{
    return {Detail::k_resources, Detail::k_numResources};
}

const Resource* findResource(std::string_view name)
{
    for (const auto& resource : allResources())
        if (name == resource.name || name == resource.fileName)
            return &resource;
    return nullptr;
}

const Resource& noiseLoop(int index)
{
    CORE_CHECK(index >= 0 && index < k_numNoiseLoops);
    return allResources()[static_cast<std::size_t>(index)];
}

const Resource& impulseResponse(int speakerType, int engine)
{
    CORE_CHECK(speakerType >= 0 && speakerType < k_numSpeakerTypesWithImpulseResponses);
    CORE_CHECK(engine == 0 || engine == 1);
    // Two entries per speaker type follow the noise loops: type 2 with engine 1 gives 15 + 2 * 2 +
    // 1 = 20, the last of 21.
    return allResources()[static_cast<std::size_t>(k_numNoiseLoops + speakerType * 2 + engine)];
}

const char* getNamedResource(const char* resourceName, int& dataSizeInBytes)
{
    if (resourceName != nullptr)
        if (const auto* resource = findResource(resourceName))
        {
            dataSizeInBytes = static_cast<int>(resource->size());
            return static_cast<const char*>(resource->data());
        }
    dataSizeInBytes = 0;
    return nullptr;
}
} // namespace Velmo::Resources
