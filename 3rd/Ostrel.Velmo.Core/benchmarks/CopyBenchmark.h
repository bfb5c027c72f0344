// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

// The time a voice's worker takes to make stretched copies of the groove folder's samples and of
// the default kit's, beside one plain engine stream over each sample.
void runCopyBenchmark(const std::filesystem::path& grooveFolder);
