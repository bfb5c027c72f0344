#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that building, testing and running need, and only those missing,
# so that a second run is quick and quiet.
set -euo pipefail

packages=(
    # toolchain
    g++ cmake ninja-build pkg-config clang-format git
    # framework and its Linux back ends
    juce-modules-source
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libgl-dev
    # the codecs and image libraries Debian strips out of the framework
    libflac-dev libvorbis-dev libogg-dev zlib1g-dev libpng-dev libjpeg-dev
    # engine libraries
    nlohmann-json3-dev libvalijson-dev libyaml-cpp-dev librubberband-dev libsoxr-dev
    # Windows Media audio reading (and, in the tests, writing fixtures)
    libavformat-dev libavcodec-dev libavutil-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # the standalone's test: a virtual display and a clocked dummy JACK server; xprop for the editor tests
    xvfb xauth jackd2 x11-utils
    # the editor's shaders compile on the virtual display through Mesa's software renderer
    libgl1-mesa-dri libglx-mesa0
    # the animated background: PNG decoding into textures, and its matrices
    libstb-dev libglm-dev
    # the editor's fonts (Inter, and League Spartan in place of the commercial face)
    fonts-inter fonts-league-spartan
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

sudo=""
(( EUID == 0 )) || sudo="sudo"
if (( ${#missing[@]} )); then
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Two fonts Debian 12 lacks, from pinned npm packages whose archives are checked before use.
font_dir=${VELMO_FONT_DIR:-/usr/local/share/velmo-fonts}
npm_fonts=(
    "@expo-google-fonts/rubik@0.4.2 195ab5af501f14f7a403a77555bfba61fd1601c2c7f5d55fbcbb2ce7b4191c47 500Medium/Rubik_500Medium.ttf LICENSE_FONT"
    "@fortawesome/fontawesome-free@5.15.4 6d890608585d48f50f6434a90ed3f581e76d360edb26800dba2f782ef3e77e11 webfonts/fa-solid-900.ttf LICENSE.txt"
)
if ! command -v npm > /dev/null; then
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends npm
fi
for entry in "${npm_fonts[@]}"; do
    read -r spec checksum font licence <<< "$entry"
    font_name=$(basename "$font")
    [[ -f "$font_dir/$font_name" && -f "$font_dir/${font_name%.*}.LICENSE" ]] && continue
    echo "Fetching $spec"
    work=$(mktemp -d)
    (cd "$work" && npm pack --silent "$spec" > /dev/null)
    archive=$(ls "$work"/*.tgz)
    echo "$checksum  $archive" | sha256sum --check --quiet
    tar -xzf "$archive" -C "$work" "package/$font" "package/$licence"
    $sudo mkdir -p "$font_dir"
    $sudo install -m 644 "$work/package/$font" "$font_dir/$font_name"
    $sudo install -m 644 "$work/package/$licence" "$font_dir/${font_name%.*}.LICENSE"
    rm -rf "$work"
done
