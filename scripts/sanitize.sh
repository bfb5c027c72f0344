#!/usr/bin/env bash
# Builds the engine's and the kit tool's tests with AddressSanitizer into build-asan/ and runs
# them: damaged kit files and bank documents must never read or write out of bounds.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VELMO_ASAN_BUILD_DIR:-"$root/build-asan"}
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_SANITIZERS=address
cmake --build "$build_dir" --target velmo_core_tests velmo_kit_tests ${VELMO_BUILD_JOBS:+--parallel "$VELMO_BUILD_JOBS"}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
"$build_dir/3rd/Ostrel.Velmo.Core/velmo_core_tests"
"$build_dir/tools/kit-tool/velmo_kit_tests"
