// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Key.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace Velmo::Core::Sample
{
class Sample;
}

namespace Velmo::Core::Sampler
{
// One loaded bank: fixed after construction and shared by whoever plays from it.
class SampleBank
{
public:
    using SampleMap = std::unordered_map<std::int32_t, std::shared_ptr<Sample::Sample>>;

    // Throws Velmo::Core::Exception "Invalid sample bank format" for an unknown format identifier.
    SampleBank(std::string uuid, const std::string& format, std::string name, SampleMap samples,
               std::optional<KeyProperties> key);

    const std::string& getUuid() const { return m_uuid; }
    std::int32_t getFormat() const { return m_format; }
    const std::string& getName() const { return m_name; }
    const std::optional<KeyProperties>& getKey() const { return m_key; }
    const SampleMap& getSamples() const { return m_samples; }

private:
    std::string m_uuid;
    std::int32_t m_format;
    std::string m_name;
    std::optional<KeyProperties> m_key;
    SampleMap m_samples;
};
} // namespace Velmo::Core::Sampler
