#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the engine's and the kit tool's tests with AddressSanitizer into build-asan/ and runs
# them: damaged kit files and bank documents must never read or write out of bounds. Then builds
# the sampler's stress test with ThreadSanitizer into build-tsan/ and runs it: assignments, bank
# reloads and prepare calls on other threads while one thread renders must never race.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VELMO_ASAN_BUILD_DIR:-"$root/build-asan"}
tsan_build_dir=${VELMO_TSAN_BUILD_DIR:-"$root/build-tsan"}
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_SANITIZERS=address
cmake --build "$build_dir" --target velmo_core_tests velmo_kit_tests ${VELMO_BUILD_JOBS:+--parallel "$VELMO_BUILD_JOBS"}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
"$build_dir/3rd/Ostrel.Velmo.Core/velmo_core_tests"
"$build_dir/tools/kit-tool/velmo_kit_tests"

cmake -S "$root" -B "$tsan_build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_SANITIZERS=thread
cmake --build "$tsan_build_dir" --target velmo_sampler_stress_tests ${VELMO_BUILD_JOBS:+--parallel "$VELMO_BUILD_JOBS"}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
"$tsan_build_dir/3rd/Ostrel.Velmo.Core/velmo_sampler_stress_tests"
