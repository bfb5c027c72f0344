#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a tracked C++ source differs from what the project's .clang-format makes of it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
mapfile -t sources < <(git ls-files '*.h' '*.hpp' '*.cpp')
(( ${#sources[@]} )) || exit 0
clang-format --dry-run --Werror "${sources[@]}"
echo "Format: ${#sources[@]} sources as .clang-format makes them"
