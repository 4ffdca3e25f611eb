#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git lld
  juce-modules-source
  libasound2-dev libjack-jackd2-dev libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
  libxcomposite-dev libfreetype-dev libfontconfig-dev libcurl4-openssl-dev libgl-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libsqlite3-dev sqlite3
  ableton-link-dev libasio-dev libeigen3-dev
  libfluidsynth-dev fluid-soundfont-gm
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth x11-utils
  python3 python3-mido
  nodejs
  clang clang-format libclang-rt-14-dev
)

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${packages[@]}"
