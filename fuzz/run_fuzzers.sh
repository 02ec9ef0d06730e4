#!/bin/sh
# Runs every fuzz target for the given number of seconds, two at a time,
# starting from the committed corpus; new inputs go to a scratch corpus.
# Usage: fuzz/run_fuzzers.sh BUILD_DIR [SECONDS]
set -eu
build=$1
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
run_one() {
  target=$1
  mkdir -p "$work/$target"
  if "$build/fuzz/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$target-" \
      "$work/$target" "$here/corpus/$target" >"$work/$target.log" 2>&1; then
    echo "$target: $(grep -E 'stat::number_of_executed_units' "$work/$target.log" | awk '{print $2}') runs, no finding"
  else
    echo "$target: FAILED"
    tail -40 "$work/$target.log"
    return 1
  fi
}
set -- fuzz_classify_line fuzz_looks_like_nomsb fuzz_decode_line fuzz_line_reader fuzz_filter fuzz_utf8 fuzz_nomsb_model fuzz_mime fuzz_chunks fuzz_kernels fuzz_line_scan
while [ $# -gt 0 ]; do
  run_one "$1" & first=$!
  second=
  if [ $# -gt 1 ]; then run_one "$2" & second=$!; fi
  wait $first || status=1
  [ -z "$second" ] || wait $second || status=1
  shift; [ $# -gt 0 ] && shift
done
exit $status
