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
} // namespace Velmo::Core
