#!/bin/sh
# Fails when the core library refers to output, exit or abort functions.
set -eu
lib=$1
bad=$(nm -C --undefined-only "$lib" | grep -Ex ' *U (printf|fprintf|puts|fputs|putchar|fwrite|write|exit|_exit|abort|perror|std::cout|std::cerr)(@.*)?' || true)
if [ -n "$bad" ]; then
  echo "core library refers to:"
  echo "$bad"
  exit 1
fi
echo "core library is silent"
