// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

#include <string>

// The groove in the folder (groove.mid, SampleBank.json and its samples) through the sampler; only
// the configurations whose name ("untagged 128", "tagged 512", ...) starts with only.
void runGrooveBenchmark(const std::filesystem::path& folder, const std::string& only = {});
