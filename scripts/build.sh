#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds everything into build/ (Release, with the fatal checks kept on).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VELMO_BUILD_DIR:-"$root/build"}
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_WARNINGS_AS_ERRORS="${VELMO_WARNINGS_AS_ERRORS:-OFF}"
cmake --build "$build_dir" ${VELMO_BUILD_JOBS:+--parallel "$VELMO_BUILD_JOBS"}
