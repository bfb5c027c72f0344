#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the factory kits and presets of a build into the data folder the instrument resolves
# itself (VELMO_DATA_ROOT respected). Copies only what is missing there or older than the build's:
# the user's own presets and any file edited since stay as they are. The initial preset is left
# to the instrument, which writes it when it is missing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${1:-${VELMO_BUILD_DIR:-"$root/build"}}

kits_folder=$("$build_dir/tools/render/velmo-render" --kits-folder)
shared_folder=$(dirname "$(dirname "$kits_folder")")
presets_folder="$shared_folder/Presets"
factory_presets="$build_dir/content/FactoryData/Ostrel Audio/Velmo Drum Ruvavirore/Presets"

mkdir -p "$kits_folder"
cp -u "$build_dir"/content/Content/Kits/*.sbe "$kits_folder"/
echo "Factory kits installed in $kits_folder"

count=0
while IFS= read -r -d '' preset; do
    preset=${preset#./}
    mkdir -p "$presets_folder/$(dirname "$preset")"
    cp -u "$factory_presets/$preset" "$presets_folder/$preset"
    count=$((count + 1))
done < <(cd "$factory_presets" && find . -type f -name '*.vlmlp' ! -path './Basic/-INIT-.vlmlp' -print0 | sort -z)
echo "$count factory presets installed in $presets_folder"
