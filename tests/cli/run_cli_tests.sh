#!/bin/sh
# End-to-end cases: runs each cases/<name>.sh in a scratch directory with
# $KSMEND set to the binary under test, $USAGE to the one copy of the
# usage text, $HELPERS to the folder of helper scripts, then compares its standard output,
# standard error and exit status with <name>.stdout.exact,
# <name>.stderr.exact and <name>.exit (defaults: empty, empty, 0).
# Usage: run_cli_tests.sh path/to/ksmend [case-name...]
set -u
ksmend=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
here=$(cd "$(dirname "$0")" && pwd)
cases=$here/cases
passed=0
failed=0

show() {
  echo "--- $1 (expected)"
  od -A d -c "$2" | head -40
  echo "--- $1 (actual)"
  od -A d -c "$3" | head -40
}

if [ $# -eq 0 ]; then set -- $(cd "$cases" && ls *.sh | sed 's/\.sh$//'); fi
for name in "$@"; do
  scratch=$(mktemp -d)
  out=$(mktemp)
  err=$(mktemp)
  (cd "$scratch" && KSMEND="$ksmend" USAGE="$here/usage.txt" SAMPLES="$here/../../examples" \
    HELPERS="$here/helpers" \
    sh "$cases/$name.sh" >"$out" 2>"$err" </dev/null)
  status=$?
  want_status=0
  [ -f "$cases/$name.exit" ] && want_status=$(cat "$cases/$name.exit")
  want_out=/dev/null
  [ -f "$cases/$name.stdout.exact" ] && want_out=$cases/$name.stdout.exact
  want_err=/dev/null
  [ -f "$cases/$name.stderr.exact" ] && want_err=$cases/$name.stderr.exact
  ok=1
  if [ "$status" != "$want_status" ]; then
    echo "FAIL $name: exit status $status, expected $want_status"
    ok=0
  fi
  if ! cmp -s "$out" "$want_out"; then
    echo "FAIL $name: standard output differs"
    show stdout "$want_out" "$out"
    ok=0
  fi
  if ! cmp -s "$err" "$want_err"; then
    echo "FAIL $name: standard error differs"
    show stderr "$want_err" "$err"
    ok=0
  fi
  if [ $ok = 1 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
  rm -rf "$scratch" "$out" "$err"
done
echo "cli: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
