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

# Another package manager (an update running in the background, a second shell) may
# hold apt's locks for a while: wait for it, saying so, rather than give up at once.
lock_wait_seconds=${TESSARO_APT_LOCK_WAIT:-900}
apt_get() {
  local waited=0 log status
  log=$(mktemp)
  while :; do
    status=0
    $sudo apt-get -o DPkg::Lock::Timeout=60 "$@" 2>&1 | tee "$log" || status=${PIPESTATUS[0]}
    [ "$status" -eq 0 ] && break
    if ! grep -qE "Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock" "$log" ||
      [ "$waited" -ge "$lock_wait_seconds" ]; then
      rm -f "$log"
      return "$status"
    fi
    echo "Another package manager holds apt's lock; waiting for it (${waited} s of ${lock_wait_seconds} s)..."
    sleep 10
    waited=$((waited + 10))
  done
  rm -f "$log"
}

apt_get update
apt_get install -y --no-install-recommends "${packages[@]}"
