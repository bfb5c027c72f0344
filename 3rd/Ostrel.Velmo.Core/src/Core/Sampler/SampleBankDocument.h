// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Sampler/BankInfo.h"

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include <optional>
#include <string>

namespace Velmo::Core::Sampler
{
// The format kind of a "format" identifier (exact match), or nothing for an unknown one.
std::optional<int> bankFormatKind(const std::string& format);

// Reads a (validated or converted) bank document. Bad values are a Velmo::Core::Exception;
// missing members and members of the wrong type are the JSON library's own errors.
BankInfo readBankInfo(const nlohmann::json& document);

// Reads one sample entry; defaultKey is the bank's key, which the entry's own key overrides.
SampleEntry readSampleEntry(const nlohmann::json& sample, const std::optional<KeyProperties>& defaultKey);

// A YAML scalar as the first of: 32-bit integer, double, boolean, string.
nlohmann::json yamlScalarToJson(const YAML::Node& scalar);
} // namespace Velmo::Core::Sampler
