#!/usr/bin/env bash
# Configures build/ and builds the given targets, everything when none is given.
# Installs the Debian packages first unless TESSARO_SKIP_INSTALL=1.
#   scripts/build.sh                                   # everything, tests and benchmarks too
#   scripts/build.sh Tessaro TessaroConnectorPlugin_VST3
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${TESSARO_SKIP_INSTALL:-0}" != "1" ]; then
  bash scripts/install-deps.sh
fi

jobs="${TESSARO_JOBS:-$(nproc)}"
# ccache keys on paths relative to the checkout, so a clone in another folder reuses
# what an earlier build on this machine compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(pwd)}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# TESSARO_DEBUG_INFO=lines keeps line tables only (the test command and the run
# command build so); once set, the build folder keeps it until it is set again.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${TESSARO_BUILD_TYPE:-RelWithDebInfo}" \
  ${TESSARO_DEBUG_INFO:+-DTESSARO_DEBUG_INFO="$TESSARO_DEBUG_INFO"}
targets=()
for target in "$@"; do
  targets+=(--target "$target")
done
cmake --build build -j "$jobs" "${targets[@]}"
