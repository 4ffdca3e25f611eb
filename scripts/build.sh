#!/usr/bin/env bash
# Configures and builds everything into build/. Installs the Debian packages first
# unless TESSARO_SKIP_INSTALL=1.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${TESSARO_SKIP_INSTALL:-0}" != "1" ]; then
  bash scripts/install-deps.sh
fi

jobs="${TESSARO_JOBS:-$(nproc)}"
# TESSARO_DEBUG_INFO=lines keeps line tables only (the test command builds so); once
# set, the build folder keeps it until it is set again.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${TESSARO_BUILD_TYPE:-RelWithDebInfo}" \
  ${TESSARO_DEBUG_INFO:+-DTESSARO_DEBUG_INFO="$TESSARO_DEBUG_INFO"}
cmake --build build -j "$jobs"
