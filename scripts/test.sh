#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, checks the sources' format, builds, and runs every test: the
# sanitizer stages first, then the whole suite.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VELMO_BUILD_DIR:-"$root/build"}
bash "$root/scripts/setup.sh"
bash "$root/scripts/check-format.sh"
VELMO_BUILD_DIR="$build_dir" bash "$root/scripts/build.sh"
VELMO_BUILD_DIR="$build_dir" bash "$root/scripts/sanitize.sh"
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error --parallel "$(nproc)"
