#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds the named targets, or everything, into build/ (Release, the fatal checks
# kept on, the project's warnings as errors). The test command and the run command both build
# through here, so either finds the other's build up to date.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VELMO_BUILD_DIR:-"$root/build"}
# Configured once: a build folder configured so already is left to ninja, which reruns CMake when a
# CMake file changes (configuring again rewrites the framework's resource lists, which rebuilds them).
cache="$build_dir/CMakeCache.txt"
if ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$cache" 2> /dev/null ||
    ! grep -qx 'VELMO_WARNINGS_AS_ERRORS:BOOL=ON' "$cache"; then
    cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_WARNINGS_AS_ERRORS=ON
fi
cmake --build "$build_dir" ${VELMO_BUILD_JOBS:+--parallel "$VELMO_BUILD_JOBS"} ${1:+--target "$@"}
