// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace Velmo::Core
{
// Hands what the process has freed back to the system. The C library keeps freed memory for
// later allocations, in an arena per thread that allocated it; the voices' workers are threads of
// their own and the banks' audio comes and goes with presets, so without this the process would
// stay as large as the most it ever held at once. Off the audio thread: it takes the allocator's
// locks and walks its free lists.
void returnFreedMemory() noexcept;

// For a process of our own (the standalone, the benchmarks), once at its start: every large block
// gets pages of its own, which go back to the system the moment it is freed. The C library would
// otherwise raise the size from which it does so to the largest block freed so far, so that the
// banks' audio, the copies and the engines' buffers come to live in its arenas among smaller blocks,
// and what they free stays resident: about half of the standalone's memory after some preset
// browsing. A plug-in leaves its host's allocator as the host has set it.
void keepLargeBlocksMapped() noexcept;
} // namespace Velmo::Core
