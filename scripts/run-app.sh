#!/usr/bin/env bash
# Builds the application and the connector plug-in, nothing else, and starts the
# application; scripts/run-tests.sh builds the tests and benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

# Line tables only, as the test command builds: the window comes up in about half the
# compile time, and the two commands share build/ without recompiling each other's
# work. A build folder configured otherwise keeps its setting unless it is set here.
if [ -z "${TESSARO_DEBUG_INFO:-}" ] && ! grep -qs '^TESSARO_DEBUG_INFO:' build/CMakeCache.txt; then
  export TESSARO_DEBUG_INFO=lines
fi
bash scripts/build.sh Tessaro TessaroConnectorPlugin_VST3
exec build/Tessaro "$@"
