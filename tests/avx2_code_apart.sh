#!/bin/sh
# Fails when the object built for AVX2 defines code another file could
# link to. An inline function or template it shares with the rest of the
# program is emitted there as a weak symbol, in AVX2 instructions, and the
# linker may keep that copy for every caller: on a processor without AVX2
# the program would then stop on an illegal instruction. Only data (the
# table, and what the compiler adds: type names, exception references) may
# be seen from outside: a global or weak symbol in the text section (T, W)
# is the fault.
set -eu
shared=$(nm -C --defined-only "$@" | grep -E ' [TW] ' || true)
if [ -n "$shared" ]; then
  echo "the AVX2 object defines code others may link to:"
  echo "$shared"
  exit 1
fi
echo "the AVX2 object shares no code"
