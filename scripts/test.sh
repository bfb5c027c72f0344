#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite, then the content
# readers' tests again under AddressSanitizer (damaged kits and bank documents).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VELMO_BUILD_DIR:-"$root/build"}
bash "$root/scripts/setup.sh"
VELMO_BUILD_DIR="$build_dir" bash "$root/scripts/build.sh"
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --parallel "$(nproc)"
bash "$root/scripts/sanitize.sh"
