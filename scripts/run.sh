#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, installs the factory kits and presets into the instrument's
# data folder (the one it resolves itself, VELMO_DATA_ROOT respected) and starts the standalone
# instrument.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${VELMO_BUILD_DIR:-"$root/build"}
bash "$root/scripts/setup.sh"
VELMO_BUILD_DIR="$build_dir" bash "$root/scripts/build.sh"

render="$build_dir/tools/render/velmo-render"
bash "$root/scripts/install-content.sh" "$build_dir"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "No display to open the instrument on; render offline instead: $render <in.mid> <out.wav>"
    exit 0
fi

if command -v jack_lsp > /dev/null && jack_lsp > /dev/null 2>&1; then
    echo "Audio: a JACK server is running; choose JACK in the instrument's audio settings"
else
    echo "Audio: ALSA, the system's default device (the instrument starts without one too)"
fi
exec "$build_dir/src/App/VelmoDrumRuvavirore_artefacts/Release/Standalone/Velmo Drum Ruvavirore"
