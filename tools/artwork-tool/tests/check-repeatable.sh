#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the artwork tool twice into fresh folders and fails unless both wrote the same files, byte
# for byte (the assembly names its own folder, so it is left out).
set -euo pipefail
tool=$1
fonts=$2
shaders=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for run in first second; do
    "$tool" "$work/$run" "$fonts" "$shaders" > /dev/null
done
for folder in images drawings fonts shaders; do
    [[ -n "$(ls -A "$work/first/$folder")" ]] || { echo "nothing written into $folder"; exit 1; }
done
diff -r --exclude=ArtworkData.S "$work/first" "$work/second"
echo "artwork: $(find "$work/first" -type f | wc -l) files, the same on both runs"
