#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests through CTest, then the
# application's built-in self-tests. Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh

# Components need a display; give them a virtual one when there is none.
run_with_display() {
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
  else
    "$@"
  fi
}

status=0
run_with_display ctest --test-dir build --output-on-failure -j "$(nproc)" || status=1
run_with_display build/Tessaro --run-tests || status=1
exit $status
