#!/usr/bin/env bash
# Builds ksmend and runs every test: the release build (warnings as errors)
# with the unit, CLI, sample, oracle and round-trip tests; the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer; a short run of
# every fuzz target; clang-tidy; and a build of the benchmarks. What the
# machine lacks is installed first (Debian packages, with sudo when not
# root). Ends with one verdict line.
# FUZZ_SECONDS sets the run of each fuzz target (default 25).
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-25}

step() { printf '\n== %s\n' "$*"; }

install_missing() { tools/install_missing.sh test; }

failed=()
run_step() {
  local name=$1
  shift
  step "$name"
  if ! "$@"; then
    failed+=("$name")
    return 1
  fi
}

release() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKSMEND_BUILD_TESTS=ON -DKSMEND_WERROR=ON \
    -DKSMEND_BUILD_BENCH=ON &&
    cmake --build build -j "$jobs" &&
    ctest --test-dir build --output-on-failure -j "$jobs"
}

sanitized() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKSMEND_SANITIZE=ON \
    -DKSMEND_BUILD_TESTS=ON -DKSMEND_WERROR=ON -DKSMEND_BUILD_FUZZ=ON &&
    cmake --build build-asan -j "$jobs" &&
    ctest --test-dir build-asan --output-on-failure -j "$jobs"
}

fuzzing() {
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKSMEND_SANITIZE=ON -DKSMEND_BUILD_FUZZ=ON -DKSMEND_BUILD_TESTS=OFF -DKSMEND_WERROR=ON &&
    cmake --build build-fuzz -j "$jobs" &&
    fuzz/run_fuzzers.sh build-fuzz "$fuzz_seconds"
}

tidy() {
  # clang-tidy counts the warnings it suppressed in system headers on
  # standard error; only what it reports about our code is worth a line.
  local log
  log=$(find src -name '*.cpp' -print0 |
    xargs -0 -n 4 -P "$jobs" clang-tidy -p build --quiet --warnings-as-errors='*' 2>&1)
  local status=$?
  printf '%s\n' "$log" |
    grep -Ev '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^$' || true
  [ $status -eq 0 ] && echo "clang-tidy: clean"
  return $status
}

if ! run_step "what the machine lacks" install_missing; then
  echo "verdict: not run: the tools above are missing"
  exit 1
fi
# The later steps need the release build's compile commands and binary.
run_step "release build and tests" release
run_step "sanitizer build and tests (ASan + UBSan)" sanitized
run_step "fuzzing, ${fuzz_seconds}s per target" fuzzing
run_step "clang-tidy" tidy

echo
if [ ${#failed[@]} -eq 0 ]; then
  echo "verdict: all tests passed"
else
  printf 'verdict: FAILED: %s\n' "$(IFS=';'; echo "${failed[*]}" | sed 's/;/; /g')"
  exit 1
fi
