#!/usr/bin/env bash
# Builds ksmend and runs every test: the release build (warnings as errors)
# with the unit, CLI, sample and round-trip tests; the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer; a short run of every fuzz
# target; clang-tidy; and a build of the benchmarks.
# FUZZ_SECONDS sets the run of each fuzz target (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}

step() { printf '\n== %s\n' "$*"; }

step "release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKSMEND_BUILD_TESTS=ON -DKSMEND_WERROR=ON \
  -DKSMEND_BUILD_BENCH=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

step "sanitizer build and tests (ASan + UBSan)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKSMEND_SANITIZE=ON \
  -DKSMEND_BUILD_TESTS=ON -DKSMEND_WERROR=ON -DKSMEND_BUILD_FUZZ=ON
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

step "fuzzing, ${fuzz_seconds}s per target"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKSMEND_SANITIZE=ON -DKSMEND_BUILD_FUZZ=ON -DKSMEND_BUILD_TESTS=OFF -DKSMEND_WERROR=ON
cmake --build build-fuzz -j "$jobs"
fuzz/run_fuzzers.sh build-fuzz "$fuzz_seconds"

step "clang-tidy"
# clang-tidy counts the warnings it suppressed in system headers on
# standard error; only what it reports about our code is worth a line.
find src -name '*.cpp' -print0 |
  xargs -0 -n 4 -P "$jobs" clang-tidy -p build --quiet --warnings-as-errors='*' 2>&1 |
  { grep -Ev '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter' || true; }
echo "clang-tidy: clean"
