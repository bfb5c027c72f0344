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

// Reads a (validated or converted) bank document. Missing members, members of the wrong type and
// bad values are a Velmo::Core::Exception that names the member by its path ("samples[2].id").
// Gains are held to the range of the instrument's own controls.
BankInfo readBankInfo(const nlohmann::json& document);

// Refuses a document that lists more samples than a bank may hold, before anything reads them.
void checkDocumentSize(const nlohmann::json& document);

// Reads one sample entry; defaultKey is the bank's key, which the entry's own key overrides.
SampleEntry readSampleEntry(const nlohmann::json& sample, const std::optional<KeyProperties>& defaultKey);

// A YAML scalar as the first of: 32-bit integer, double, boolean, string.
nlohmann::json yamlScalarToJson(const YAML::Node& scalar);
} // namespace Velmo::Core::Sampler
