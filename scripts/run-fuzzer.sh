#!/bin/sh
# Builds the libFuzzer target over MIDI loading and analysis with clang and
# AddressSanitizer in build-fuzz/, then fuzzes for the given number of seconds (300).
set -eu
cd "$(dirname "$0")/.."
seconds="${1:-300}"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja \
    -DTESSARO_BUILD_FUZZERS=ON -DTESSARO_BUILD_TESTS=OFF -DTESSARO_BUILD_BENCHMARKS=OFF
ninja -C build-fuzz MidiAnalysisFuzzer

mkdir -p build-fuzz/corpus
cp -n fuzz/seeds/*.mid build-fuzz/corpus/
cd build-fuzz
exec ./fuzz/MidiAnalysisFuzzer corpus -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536
