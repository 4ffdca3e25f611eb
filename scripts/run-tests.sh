#!/usr/bin/env bash
# Checks, builds and tests everything; .ci/run calls this script and nothing else.
# Exits non-zero when any step fails; every step runs even after a failure, and a
# summary of the steps closes the output. The steps, in order:
#
#   packages    the Debian packages every later step needs (scripts/install-deps.sh)
#   format      every tracked C++ file is formatted (clang-format, root .clang-format)
#   boundary    no engine file includes a GUI module or an app/ header, and no
#               component or shared widget includes app/
#   paths       no test or source in tests/ and src/ names an absolute path to a
#               machine folder (/work, /root, a home) or climbs out of the checkout
#   build       the normal build in build/ (line tables only, no full debug information)
#   unit        the unit tests (CTest)
#   selftest    Tessaro --run-tests
#   san-build   the unit test program built with AddressSanitizer and
#               UndefinedBehaviorSanitizer in build-san/ (its tests start the normal
#               build's application and load its connector bundle)
#   san-unit    the unit tests on that build, in as many processes as tests run at
#               once or as the free memory holds, whichever is fewer (not the
#               self-tests: several of them check timings, which the
#               instrumentation stretches)
#   unprivileged  when run as root: the unit tests again as the user tessaro-ci, so
#               the cases that check file permissions run (they skip as root); from
#               a copy in a scratch folder when that user cannot reach the work tree
#   clean-tree  the tests left nothing behind in the work tree (git status)
#
# TESSARO_SKIP_INSTALL=1 leaves out the package step, once the machine is set up.
# TESSARO_SKIP_SANITIZE=1 leaves out the two sanitizer steps, for a quicker local
# run. TESSARO_JOBS sets how many compile jobs run at once (nproc), TESSARO_TEST_JOBS
# how many tests (twice that, at least 8).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

jobs="${TESSARO_JOBS:-$(nproc)}"
# Most tests wait (for a message loop, a timer, a peer) far longer than they compute,
# so more of them run at once than there are cores; a 2-core machine runs 8.
test_jobs="${TESSARO_TEST_JOBS:-$((jobs * 2 > 8 ? jobs * 2 : 8))}"
# ccache keys on paths relative to the checkout, so a clone in another folder reuses
# what an earlier build on this machine compiled.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
summary=()
status=0

step() {
  local name=$1
  shift
  local started=$SECONDS
  echo
  echo "=== ${name}"
  if "$@"; then
    summary+=("$(printf '%-13s passed  %5ss' "$name" $((SECONDS - started)))")
  else
    summary+=("$(printf '%-13s FAILED  %5ss' "$name" $((SECONDS - started)))")
    status=1
  fi
}

# Components need a display; give them a virtual one when there is none.
run_with_display() {
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1920x1080x24" "$@"
  else
    "$@"
  fi
}

check_format() {
  git ls-files -z -- '*.cpp' '*.h' '*.hpp' '*.c' | xargs -0 -r clang-format --dry-run -Werror
}

check_boundary() {
  cmake -P cmake/CheckEngineBoundary.cmake
}

# Tests and sources read nothing outside the checkout, so a clone anywhere passes. Two
# kinds of path fail: an absolute path into a machine's own folders (/work, /root, a
# home under /home or /Users), and a path that climbs out of the checkout from a
# quoted include's folder or from a checkout folder the build names (the source,
# fixture and CMake folders). System files (/usr/share, /proc) and scratch folders
# (/tmp, the scratch home) are not machine folders.
check_paths() {
  local files found=0 checkout
  checkout=$(realpath "$root")
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- src tests)
  [ ${#files[@]} -gt 0 ] || return 1

  local start='(^|[^A-Za-z0-9_.~$}/-])'
  local machine="${start}/(work|root)([^A-Za-z0-9_.-]|$)|${start}/(home|Users)/[A-Za-z0-9_-]"
  # A grep hit (file:line:text) with what is wrong with it.
  report() {
    local file=${1%%:*} rest=${1#*:} text
    text=${rest#*:}
    echo "${file}:${rest%%:*}: $2: ${text#"${text%%[![:space:]]*}"}"
  }
  local hit
  while IFS= read -r hit; do
    report "$hit" "an absolute path to a machine folder"
    found=1
  done < <(grep -snIE "$machine" -- "${files[@]}")

  outside_checkout() {
    local target
    target=$(realpath -m "$1")
    [[ $target != "$checkout" && $target != "$checkout"/* ]]
  }
  local anchors=(TESSARO_SOURCE_DIR CMAKE_SOURCE_DIR PROJECT_SOURCE_DIR TESSARO_FIXTURES_DIR 'fixture ('
    CMAKE_CURRENT_SOURCE_DIR CMAKE_CURRENT_LIST_DIR)
  local pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*\.\.'
  pattern+=$(printf '|%s' "${anchors[@]}" | sed 's/(/\\(/g')
  local file text anchor base after climb parts part out
  while IFS= read -r hit; do
    file=${hit%%:*}
    text=${hit#*:}
    text=${text#*:}
    out=0
    if [[ $text =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]*)\" ]] &&
      outside_checkout "$checkout/$(dirname "$file")/${BASH_REMATCH[1]}"; then
      out=1
    fi
    # From a named folder, climbing by ".." or by getParentDirectory.
    for anchor in "${anchors[@]}"; do
      [[ $text == *"$anchor"* ]] || continue
      case $anchor in
        TESSARO_FIXTURES_DIR | 'fixture (') base="$checkout/tests/fixtures" ;;
        CMAKE_CURRENT_*) base="$checkout/$(dirname "$file")" ;;
        *) base=$checkout ;;
      esac
      after=${text#*"$anchor"}
      after=${after//getParentDirectory//../}
      climb=""
      IFS=/ read -ra parts <<<"${after//[!.\/]//}"
      for part in "${parts[@]}"; do
        [ "$part" = .. ] && climb+=/..
      done
      [ -n "$climb" ] && outside_checkout "$base$climb" && out=1
    done
    if [ $out -eq 1 ]; then
      report "$hit" "a path that climbs out of the checkout"
      found=1
    fi
  done < <(grep -snIE "$pattern" -- "${files[@]}")

  [ $found -eq 0 ] && echo "no path outside the checkout in ${#files[@]} files of src/ and tests/"
  return $found
}

install_packages() {
  bash scripts/install-deps.sh
}

# The package step has run by now.
# Line tables only: nobody steps through these builds in a debugger, and full debug
# information doubles their compile time.
build_normal() {
  TESSARO_SKIP_INSTALL=1 TESSARO_JOBS="$jobs" TESSARO_DEBUG_INFO=lines bash scripts/build.sh
}

unit_tests() {
  run_with_display ctest --test-dir "$1" --output-on-failure -j "$test_jobs"
}

# A test program run as one process per core, each with its share of the tests:
# starting an instrumented program once per test costs more than the tests, and one
# process for all of them uses one core. Arguments: the program, the share count and
# a folder for the shares' logs.
#
# The leak checker's own tracer can crash while it stops the threads at exit ("Tracer
# caught signal", "LeakSanitizer has encountered a fatal error"): a failure of the tool,
# not a finding. A share whose only fault is that runs once more; any test failure,
# sanitizer report or leak still fails it.
# shellcheck disable=SC2016
shard_runner='
  program=$1 shards=$2 logs=$3 result=0
  run_share() {
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$1 "$program" --gtest_brief=1 >"$logs/shard-$1.log" 2>&1
  }
  only_the_tracer_crashed() {
    grep -q "LeakSanitizer has encountered a fatal error" "$1" &&
      ! grep -qE "\[  FAILED  \]|ERROR: (AddressSanitizer|LeakSanitizer: detected)|runtime error:" "$1"
  }
  pids=()
  for ((i = 0; i < shards; i++)); do
    run_share "$i" &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    ok=0 code=0
    wait "${pids[$i]}" || code=$?
    if [ $code -eq 0 ]; then
      ok=1
    elif only_the_tracer_crashed "$logs/shard-$i.log"; then
      echo "--- shard $i of $shards: the leak checker crashed at exit, running it again"
      run_share "$i" && ok=1
    fi
    if [ $ok -eq 1 ]; then
      tail -n 3 "$logs/shard-$i.log"
    else
      echo "--- shard $i of $shards failed (exit status $code):"
      cat "$logs/shard-$i.log"
      # A share killed from outside ends mid-line, with no summary of its tests.
      [ $code -gt 128 ] && echo "--- shard $i of $shards was killed by signal $((code - 128))" \
        "(SIGKILL with no summary is most often the kernel'"'"'s out-of-memory killer)"
      result=1
    fi
  done
  exit $result'

# A sanitized share takes up to about 1.5 GB (shadow memory, the freed-memory
# quarantine), so no more run at once than the memory free now holds: 30 shares on a
# 24 GB machine had the kernel kill one mid-test.
sanitized_shares() {
  local free_kb
  free_kb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null)
  local fit=$((${free_kb:-0} / (1536 * 1024)))
  [ "$fit" -lt 2 ] && fit=2
  echo $((fit < test_jobs ? fit : test_jobs))
}

sanitized_unit_tests() {
  local shares
  shares=$(sanitized_shares)
  echo "$shares shares at once"
  run_with_display bash -c "$shard_runner" _ "$1/tests/tessaro_tests" "$shares" "$1"
}

self_tests() {
  run_with_display "$1/Tessaro" --run-tests
}

# The display connection stays open until the process ends, on purpose; the
# suppression file says why.
# GCC 12's std::stable_sort frees its nothrow-new temporary buffer in a way ASan
# reads as a new/free mismatch (a false report in the standard library).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0:alloc_dealloc_mismatch=0"
export LSAN_OPTIONS="suppressions=${root}/scripts/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Only the test program and what it links: its tests start the normal build's
# application and load its connector bundle.
build_sanitized() {
  local bundle
  bundle=$(find "$root/build/plugin" -name '*.vst3' -type d -prune -print -quit)
  [ -n "$bundle" ] || {
    echo "no connector bundle in build/ for the sanitized tests to load"
    return 1
  }
  cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARO_DEBUG_INFO=lines \
    -DTESSARO_SANITIZE=ON -DTESSARO_BUILD_BENCHMARKS=OFF \
    -DTESSARO_TEST_APPLICATION="$root/build/Tessaro" -DTESSARO_TEST_CONNECTOR="$bundle" &&
    cmake --build build-san -j "$jobs" --target tessaro_tests
}

# What the unit test program reads, laid out as in the checkout: every tracked file
# (sources, plug-in sources, fixtures, tools, resources), the test program with the
# resources beside it, the application the quit tests start, the bench programs the
# tools' test runs and the connector bundle.
copy_for_tests() {
  local to=$1 bundle
  mkdir -p "$to/build/tests" "$to/build/plugin" || return 1
  git ls-files -z | tar --null -T - -cf - | tar -C "$to" -xf - || return 1
  cp -a build/tests/tessaro_tests "$to/build/tests/" && cp -a build/Tessaro "$to/build/" || return 1
  if [ -d build/resources ]; then
    cp -a build/resources "$to/build/" || return 1
  fi
  # The tools' tests run these bench programs.
  local tool
  for tool in WriteOutputs WriteVariants PlaybackRender ScanFolder; do
    if [ -x "build/bench/$tool" ]; then
      mkdir -p "$to/build/bench" && cp -a "build/bench/$tool" "$to/build/bench/" || return 1
    fi
  done
  while IFS= read -r bundle; do
    cp -a --parents "$bundle" "$to/" || return 1
  done < <(find build/plugin -name '*.vst3' -type d -prune)
  chmod -R a+rX "$to"
}

# The unit test program once more, as an unprivileged user that writes only its own
# scratch folder. A user who cannot reach the work tree (a clone under /root) runs a
# copy of what the tests read, in that scratch folder.
unprivileged_tests() {
  local user=tessaro-ci
  if ! id -u "$user" >/dev/null 2>&1; then
    useradd --system --user-group --no-create-home --shell /usr/sbin/nologin "$user" || return 1
  fi
  local scratch
  scratch=$(mktemp -d /tmp/tessaro-ci.XXXXXX) || return 1
  mkdir "$scratch/home" && chown "$user:" "$scratch" "$scratch/home" || {
    rm -rf "$scratch"
    return 1
  }

  # The same absolute paths the run then uses, so a check passes only where the run can.
  local checkout=$root
  local folders
  mapfile -t folders < <(git ls-files | sed -n 's|/.*||p' | sort -u)
  reachable() {
    local folder
    runuser -u "$user" -- test -x "$checkout/build/tests/tessaro_tests" -a -x "$checkout/build/Tessaro" || return 1
    for folder in "${folders[@]}"; do
      if ! runuser -u "$user" -- test -r "$checkout/$folder" -a -x "$checkout/$folder"; then
        echo "the user $user cannot read $checkout/$folder"
        return 1
      fi
    done
  }
  if ! reachable; then
    checkout=$scratch/checkout
    echo "the user $user cannot reach ${root}; running a copy of the tests from $checkout"
    if ! copy_for_tests "$checkout" || ! reachable; then
      echo "the user $user cannot read the copy in $checkout either"
      rm -rf "$scratch"
      return 1
    fi
  fi

  local result=0
  mkdir "$scratch/logs" && chown "$user:" "$scratch/logs" || result=1
  [ $result -eq 0 ] && runuser -u "$user" -- env TMPDIR="$scratch/home" HOME="$scratch/home" \
    TESSARO_TEST_CHECKOUT="$checkout" bash -c 'cd "$TMPDIR" && exec "$0" "$@"' \
    xvfb-run -a -s "-screen 0 1920x1080x24" bash -c "$shard_runner" _ \
    "$checkout/build/tests/tessaro_tests" "$test_jobs" "$scratch/logs" || result=1
  rm -rf "$scratch"
  return $result
}

clean_tree() {
  local left
  left=$(git status --porcelain --untracked-files=all) || return 1
  if [ -n "$left" ]; then
    echo "the work tree is not clean after the tests:"
    echo "$left"
    return 1
  fi
}

if [ "${TESSARO_SKIP_INSTALL:-0}" != "1" ]; then
  step packages install_packages
fi
step format check_format
step boundary check_boundary
step paths check_paths
step build build_normal
if [ -x build/tests/tessaro_tests ] && [ -x build/Tessaro ]; then
  step unit unit_tests build
  step selftest self_tests build
fi

if [ "${TESSARO_SKIP_SANITIZE:-0}" != "1" ]; then
  step san-build build_sanitized
  if [ -x build-san/tests/tessaro_tests ]; then
    step san-unit sanitized_unit_tests build-san
  fi
fi

if [ "$(id -u)" -eq 0 ] && [ -x build/tests/tessaro_tests ]; then
  step unprivileged unprivileged_tests
fi

step clean-tree clean_tree

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
if [ $status -eq 0 ]; then
  echo "all steps passed in ${SECONDS}s"
else
  echo "some steps FAILED (${SECONDS}s)"
fi
exit $status
