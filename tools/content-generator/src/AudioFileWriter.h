// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Synthesis.h"

#include <filesystem>

namespace Velmo::Content
{
// Writes the buffer as FLAC at the given depth. Quantisation is ours (rounding with clipping),
// so the bytes depend only on the samples.
void writeFlac(const std::filesystem::path& path, const Buffer& buffer, double rate, int bitsPerSample);
} // namespace Velmo::Content
