#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the content readers' tests under
# AddressSanitizer (damaged kits and bank documents), then the whole suite.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VELMO_BUILD_DIR:-"$root/build"}
bash "$root/scripts/setup.sh"
VELMO_BUILD_DIR="$build_dir" bash "$root/scripts/build.sh"
bash "$root/scripts/sanitize.sh"
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --parallel "$(nproc)"
