// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

// The groove in the folder (groove.mid, SampleBank.json and its samples) through the sampler.
void runGrooveBenchmark(const std::filesystem::path& folder);
