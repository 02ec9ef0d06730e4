#!/usr/bin/env bash
# Installs, from Debian's packages, what the machine lacks to build ksmend
# (with "build") or to build and test it (with "test"), as root or with
# sudo. Nothing it installs stays running or starts at boot: a server
# that the tests need (Dovecot, sshd) is started by its test from a
# throwaway configuration, and the package's own service is left disabled.
# Usage: tools/install_missing.sh build|test
set -uo pipefail
what=${1:-build}
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v make >/dev/null || missing+=(make)
command -v g++ >/dev/null || missing+=(g++)
if [ "$what" = test ]; then
  command -v python3 >/dev/null || missing+=(python3)
  command -v clang++ >/dev/null || missing+=(clang)
  command -v clang-tidy >/dev/null || missing+=(clang-tidy)
  [ -e /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
  [ -e /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    missing+=(libclang-rt-dev)
  # The IMAP test reads a converted tree back through a real mail server.
  [ -x /usr/sbin/dovecot ] || missing+=(dovecot-imapd)
  # The report test opens the report in a headless browser, with a font
  # that has Hangul for its screenshot.
  command -v chromium >/dev/null || missing+=(chromium)
  [ -d /usr/share/fonts/truetype/nanum ] || missing+=(fonts-nanum)
  # The two-host test hands a tree to GNU parallel over ssh, between
  # network namespaces, each with an sshd of its own.
  command -v parallel >/dev/null || missing+=(parallel)
  command -v ssh >/dev/null || missing+=(openssh-client)
  [ -x /usr/sbin/sshd ] || missing+=(openssh-server)
  command -v rsync >/dev/null || missing+=(rsync)
  command -v ip >/dev/null || missing+=(iproute2)
fi
[ ${#missing[@]} -eq 0 ] && exit 0
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
  else
    echo "missing: ${missing[*]}"
    echo "install them as root (apt-get install ${missing[*]}), or run this as root or with sudo rights"
    exit 1
  fi
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Packages start no service while they install (a policy of invoke-rc.d).
policy=/usr/sbin/policy-rc.d
made_policy=
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee "$policy" >/dev/null &&
    "${as_root[@]}" chmod 755 "$policy" && made_policy=1
fi
"${as_root[@]}" apt-get update -qq &&
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
status=$?
[ -n "$made_policy" ] && "${as_root[@]}" rm -f "$policy"
# Servers installed for the tests do not start at boot: each test starts
# its own.
for unit in dovecot.service dovecot.socket ssh.service ssh.socket sshd.service; do
  for wants in /etc/systemd/system/*.wants/"$unit"; do
    [ -L "$wants" ] || continue
    "${as_root[@]}" rm -f "$wants"
    echo "left disabled: $unit (the tests start their own servers)"
  done
done
exit $status
