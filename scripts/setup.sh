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
    # the standalone's test: a virtual display and a clocked dummy JACK server
    xvfb xauth jackd2
)

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done

if (( ${#missing[@]} )); then
    echo "Installing: ${missing[*]}"
    sudo=""
    (( EUID == 0 )) || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
