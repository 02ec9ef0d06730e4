#!/usr/bin/env python3
"""ksmend on a machine others share, and at the edges of what a system gives.

Each finding is a case: a second real user (nobody, through setpriv) plants
or swaps names while ksmend runs as root; races are made deterministic by
holding the run open on a large input and swapping at a known moment (once
its temporary output appears). A small LD_PRELOAD shim makes one call fail
where a case needs it. Every case must end as it should: nothing written
outside the trees, no other user's file read, no original lost, every
failure reported with status 1, no temporary file left.

Usage: shared_machine.py path/to/ksmend
Exits 77 (skipped) when not run as root or without setpriv and a C compiler.
"""
import glob
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

KSMEND = os.path.abspath(sys.argv[1])
OTHER = (65534, 65534)  # nobody
FROM = b"From kim@example.kr Mon Dec 14 10:00:00 1998\n"

SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

/* The path a descriptor is open on holds KSMEND_SHIM_NAME. */
static int named(int fd) {
  const char* want = getenv("KSMEND_SHIM_NAME");
  char link[64], path[4096];
  if (want == NULL) return 0;
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = 0;
  return strstr(path, want) != NULL;
}

ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
  static ssize_t (*real)(int, void*, size_t, off_t);
  if (!real) real = dlsym(RTLD_NEXT, "pread64");
  if (getenv("KSMEND_SHIM_PREAD") && named(fd)) { errno = EIO; return -1; }
  return real(fd, buf, count, offset);
}

ssize_t pread(int fd, void* buf, size_t count, off_t offset) { return pread64(fd, buf, count, offset); }

ssize_t write(int fd, const void* buf, size_t count) {
  static ssize_t (*real)(int, const void*, size_t);
  if (!real) real = dlsym(RTLD_NEXT, "write");
  if (getenv("KSMEND_SHIM_WRITE0") && fd > 2 && named(fd)) return 0;
  return real(fd, buf, count);
}
"""


# Memory past KSMEND_SHIM_BIG_ALLOC bytes at once cannot be had. A shim
# of its own: the sanitizers' allocator cannot be replaced.
ALLOC_SHIM = r"""
#include <errno.h>
#include <stdlib.h>

extern void* __libc_malloc(size_t);
extern void* __libc_realloc(void*, size_t);
static int too_big(size_t n) {
  const char* big = getenv("KSMEND_SHIM_BIG_ALLOC");
  return big != NULL && n >= strtoull(big, NULL, 10);
}
void* malloc(size_t n) {
  if (too_big(n)) { errno = ENOMEM; return NULL; }
  return __libc_malloc(n);
}
void* realloc(void* p, size_t n) {
  if (too_big(n)) { errno = ENOMEM; return NULL; }
  return __libc_realloc(p, n);
}
"""


def as_other(argv, **kw):
    return subprocess.run(["setpriv", "--reuid=%d" % OTHER[0], "--regid=%d" % OTHER[1],
                           "--clear-groups", "--"] + argv, **kw)


def big_mbox(path, megabytes=40):
    """A folder of many Quoted-Printable messages: seconds to convert."""
    message = (FROM + b"Subject: x\nMIME-Version: 1.0\nContent-Type: text/plain; charset=euc-kr\n"
               b"Content-Transfer-Encoding: quoted-printable\n\n" + b"=C7=D1=B1=DB " * 60 + b"\n\n")
    with open(path, "wb") as f:
        for _ in range(megabytes * 1024 * 1024 // len(message)):
            f.write(message)


def small_mbox(path, text=b"=C7=D1=B1=DB"):
    with open(path, "wb") as f:
        f.write(FROM + b"Subject: y\nMIME-Version: 1.0\nContent-Type: text/plain; charset=euc-kr\n"
                b"Content-Transfer-Encoding: quoted-printable\n\n" + text + b"\n\n")


def wait_for(pattern, process, seconds=60):
    """Waits until a file matching `pattern` appears while `process` runs."""
    end = time.time() + seconds
    while time.time() < end:
        if glob.glob(pattern):
            return True
        if process.poll() is not None:
            return False
        time.sleep(0.005)
    return False


def leftovers(folder):
    return [n for n in os.listdir(folder) if ".ksmend-" in n]


class Case:
    def __init__(self, work):
        self.work = work
        self.failures = []

    def expect(self, ok, what):
        if not ok:
            self.failures.append(what)


def destination_swapped_for_a_link(c):
    """1. A folder of a destination another user can write, swapped for a
    link to a root-only folder once it is made: nothing is written there,
    its mode stays."""
    shared = os.path.join(c.work, "shared")
    os.mkdir(shared)
    os.chmod(shared, 0o1777)
    secret = os.path.join(c.work, "secret")
    os.mkdir(secret, 0o700)
    src = os.path.join(c.work, "src")
    os.makedirs(os.path.join(src, "sub"))
    big_mbox(os.path.join(src, "sub", "big.mbox"))
    for n in range(20):
        small_mbox(os.path.join(src, "sub", "after%02d.mbox" % n))
    dest = os.path.join(shared, "dest")
    as_other(["mkdir", dest], check=True)
    run = subprocess.Popen([KSMEND, "--recursive", "--jobs", "1", "--mime", src, dest],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    c.expect(wait_for(os.path.join(dest, "sub", ".big.mbox.ksmend-*"), run), "no temporary file seen")
    as_other(["sh", "-c", 'mv "$1/sub" "$1/moved" && ln -s "$2" "$1/sub"', "sh", dest, secret],
             check=True)
    run.communicate()
    c.expect(os.listdir(secret) == [], "written into the link's target: %r" % os.listdir(secret))
    c.expect(stat.S_IMODE(os.stat(secret).st_mode) == 0o700, "the link's target chmodded")


def source_swapped_for_a_link(c):
    """2. Source folders swapped for links to another user's private folder
    after the listing began: its file is never copied."""
    private = os.path.join(c.work, "private")
    os.mkdir(private, 0o700)
    # Named as the files listed, so that a read by name finds it.
    with open(os.path.join(private, "x.mbox"), "wb") as f:
        f.write(b"the other user's secret\n")
    src = os.path.join(c.work, "src")
    os.mkdir(src)
    os.chown(src, *OTHER)
    big_mbox(os.path.join(src, "big.mbox"))
    for n in range(20):
        os.makedirs(os.path.join(src, "inner%02d" % n))
        small_mbox(os.path.join(src, "inner%02d" % n, "x.mbox"))
    for here, folders, names in os.walk(src):
        for n in folders + names:
            os.lchown(os.path.join(here, n), *OTHER)
    dst = os.path.join(c.work, "dst")
    run = subprocess.Popen([KSMEND, "--recursive", "--jobs", "1", "--mime", src, dst],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    c.expect(wait_for(os.path.join(dst, ".big.mbox.ksmend-*"), run), "no temporary file seen")
    as_other(["sh", "-c", 'for d in "$1"/inner*; do rm -r "$d"; ln -s "$2" "$d"; done', "sh", src,
              private], check=True)
    run.communicate()
    found = subprocess.run(["grep", "-rl", "the other user", dst], capture_output=True).stdout
    c.expect(found == b"", "a private file copied: %r" % found)


def output_is_a_link_to_nothing(c):
    """3. An output name that another user made a link to nothing: refused,
    nothing made where it points."""
    shared = os.path.join(c.work, "shared")
    os.mkdir(shared)
    os.chmod(shared, 0o1777)
    target = os.path.join(c.work, "cron.d-entry")
    small_mbox(os.path.join(c.work, "in.mbox"))
    as_other(["ln", "-s", target, os.path.join(shared, "out.mbox")], check=True)
    r = subprocess.run([KSMEND, "--mime", os.path.join(c.work, "in.mbox"),
                        os.path.join(shared, "out.mbox")], capture_output=True)
    c.expect(r.returncode == 1 and b"symbolic link to nothing" in r.stderr, "not refused: %r" % r.stderr)
    c.expect(not os.path.exists(target), "written through the link")


def two_runs_on_one_output(c):
    """4. A second run on the output of a first that is still writing: the
    first's temporary file is left to it, both end whole."""
    big_mbox(os.path.join(c.work, "big.mbox"), 20)
    small_mbox(os.path.join(c.work, "small.mbox"))
    out = os.path.join(c.work, "out.mbox")
    first = subprocess.Popen([KSMEND, "--mime", os.path.join(c.work, "big.mbox"), out],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    c.expect(wait_for(os.path.join(c.work, ".out.mbox.ksmend-*"), first), "no temporary file seen")
    second = subprocess.run([KSMEND, "--mime", "--force", os.path.join(c.work, "small.mbox"), out],
                            capture_output=True)
    _, err = first.communicate()
    c.expect(second.returncode == 0 and first.returncode == 0,
             "statuses %d, %d: %r" % (first.returncode, second.returncode, err))
    alone = subprocess.run([KSMEND, "--mime", os.path.join(c.work, "big.mbox")],
                           capture_output=True).stdout
    c.expect(open(out, "rb").read() == alone, "the output is not the first run's whole")
    c.expect(leftovers(c.work) == [], "left: %r" % leftovers(c.work))


def shim_run(c, argv, source=SHIM, name="shim", **env):
    shim = os.path.join(c.work, name + ".so")
    if not os.path.exists(shim):
        with open(os.path.join(c.work, name + ".c"), "w") as f:
            f.write(source)
        subprocess.run(["cc", "-shared", "-fPIC", "-o", shim, os.path.join(c.work, name + ".c"), "-ldl"],
                       check=True)
    # The sanitizers' runtime wants to be loaded first; here it may not be.
    asan = os.environ.get("ASAN_OPTIONS")
    asan = (asan + ":" if asan else "") + "verify_asan_link_order=0"
    return subprocess.run(argv, capture_output=True, timeout=60,
                          env=dict(os.environ, LD_PRELOAD=shim, ASAN_OPTIONS=asan, **env))


def read_error_while_sniffing(c):
    """5. A read error while looking whether a tree's file is mail: a
    failure, not a copy called done."""
    src = os.path.join(c.work, "src")
    os.mkdir(src)
    small_mbox(os.path.join(src, "unreadable"))
    small_mbox(os.path.join(src, "fine"))
    r = shim_run(c, [KSMEND, "--recursive", "--mime", src, os.path.join(c.work, "dst")],
                 KSMEND_SHIM_PREAD="1", KSMEND_SHIM_NAME="/src/unreadable")
    c.expect(r.returncode == 1 and b"unreadable: Input/output error" in r.stderr,
             "status %d: %r" % (r.returncode, r.stderr))
    c.expect(not os.path.exists(os.path.join(c.work, "dst", "unreadable")), "an output put in place")
    c.expect(os.path.exists(os.path.join(c.work, "dst", "fine")), "the rest did not go on")


def deep_nesting(c):
    """6. Multiparts nested deeper than mail nests are copied as they are,
    with a warning, and the message after them is converted."""
    depth = 150
    data = FROM + b"MIME-Version: 1.0\n"
    for k in range(depth):
        data += b"Content-Type: multipart/mixed; boundary=b%d\n\n--b%d\n" % (k, k)
    data += b"Content-Type: text/plain; charset=euc-kr\nContent-Transfer-Encoding: quoted-printable\n\n"
    data += b"=C7=D1\n"
    for k in reversed(range(depth)):
        data += b"--b%d--\n" % k
    data += b"\n"
    second = FROM + b"Subject: =?euc-kr?B?x9Gx2w==?=\n\nbody\n"
    r = subprocess.run([KSMEND, "--mime"], input=data + second, capture_output=True)
    c.expect(r.returncode == 0 and b"nested" in r.stderr, "status %d: %r" % (r.returncode, r.stderr))
    c.expect(r.stdout.startswith(data), "the deep message changed")
    c.expect(r.stdout.endswith(b"Subject: \xc7\xd1\xb1\xdb\n\nbody\n"), "the next message not converted")


def out_of_memory(c):
    """7. A file that memory cannot be had for fails alone: a message,
    status 1, no temporary file, the tree goes on."""
    # A build with AddressSanitizer keeps its own allocator, and cannot
    # start with its memory bounded.
    probe = subprocess.run(["sh", "-c", 'ulimit -v 500000; exec "$@"', "sh", KSMEND, "--version"],
                           capture_output=True)
    if probe.returncode != 0:
        print("     (not run: the program's allocator cannot be made to fail)")
        return
    src = os.path.join(c.work, "src")
    os.mkdir(src)
    # Memory is bounded whatever the input: what fails here is the memory
    # a message whose size its header says is held in before it spills.
    body = b"\xb0\xa1" * (10 << 20)
    with open(os.path.join(src, "huge.mbox"), "wb") as f:
        f.write(FROM + b"Subject: x\nContent-Type: text/plain; charset=euc-kr\n"
                b"Content-Length: %d\n\n" % len(body) + body)
    small_mbox(os.path.join(src, "small.mbox"))
    dst = os.path.join(c.work, "dst")
    r = shim_run(c, [KSMEND, "--recursive", "--jobs", "1", "--mime", "--utf8", src, dst],
                 source=ALLOC_SHIM, name="alloc_shim", KSMEND_SHIM_BIG_ALLOC=str(12 << 20))
    c.expect(r.returncode == 1 and b"huge.mbox: Cannot allocate memory" in r.stderr,
             "status %d: %r" % (r.returncode, r.stderr[-300:]))
    c.expect(os.path.exists(os.path.join(dst, "small.mbox")), "the tree did not go on")
    c.expect(leftovers(dst) == [], "left: %r" % leftovers(dst))


def source_truncated_while_read(c):
    """8. A source cut short while it is read: reported, no output."""
    big_mbox(os.path.join(c.work, "big.mbox"))
    out = os.path.join(c.work, "out.mbox")
    run = subprocess.Popen([KSMEND, "--mime", "--jobs", "1", os.path.join(c.work, "big.mbox"), out],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    c.expect(wait_for(os.path.join(c.work, ".out.mbox.ksmend-*"), run), "no temporary file seen")
    os.truncate(os.path.join(c.work, "big.mbox"), 1000)
    _, err = run.communicate()
    c.expect(run.returncode == 1 and b"changed while read" in err, "status %d: %r" % (run.returncode, err))
    c.expect(not os.path.exists(out), "a cut output put in place")


def write_takes_nothing(c):
    """9. write() that takes nothing is a failure, not a loop."""
    small_mbox(os.path.join(c.work, "in.mbox"))
    out = os.path.join(c.work, "out.mbox")
    try:
        r = shim_run(c, [KSMEND, "--mime", os.path.join(c.work, "in.mbox"), out],
                     KSMEND_SHIM_WRITE0="1", KSMEND_SHIM_NAME=".ksmend-")
    except subprocess.TimeoutExpired:
        c.expect(False, "it loops")
        return
    c.expect(r.returncode == 1 and b"No space left" in r.stderr, "status %d: %r" % (r.returncode, r.stderr))


def leftovers_after_kill_through_a_link(c):
    """10. A run killed while it writes through a link leaves its temporary
    file beside the link's target: the next run removes it. SIGQUIT and a
    file size limit leave none."""
    real = os.path.join(c.work, "real")
    os.mkdir(real)
    small_mbox(os.path.join(real, "target.mbox"))
    link = os.path.join(c.work, "out.mbox")
    os.symlink(os.path.join(real, "target.mbox"), link)
    big_mbox(os.path.join(c.work, "big.mbox"))
    run = subprocess.Popen([KSMEND, "--mime", "--force", os.path.join(c.work, "big.mbox"), link],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    c.expect(wait_for(os.path.join(real, ".target.mbox.ksmend-*"), run), "no temporary file seen")
    run.kill()
    run.communicate()
    small_mbox(os.path.join(c.work, "small.mbox"))
    subprocess.run([KSMEND, "--mime", "--force", os.path.join(c.work, "small.mbox"), link], check=True)
    c.expect(leftovers(real) == [], "left after kill -9: %r" % leftovers(real))
    run = subprocess.Popen([KSMEND, "--mime", "--force", os.path.join(c.work, "big.mbox"), link],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    c.expect(wait_for(os.path.join(real, ".target.mbox.ksmend-*"), run), "no temporary file seen")
    run.send_signal(signal.SIGQUIT)
    run.communicate()
    c.expect(run.returncode == -signal.SIGQUIT, "SIGQUIT: status %d" % run.returncode)
    c.expect(leftovers(real) == [], "left after SIGQUIT: %r" % leftovers(real))
    r = subprocess.run(["sh", "-c", 'ulimit -f 100; exec "$@"', "sh", KSMEND, "--mime", "--force",
                        os.path.join(c.work, "big.mbox"), link], capture_output=True)
    c.expect(r.returncode == 1 and b"File too large" in r.stderr, "limit: %d %r" % (r.returncode, r.stderr))
    c.expect(leftovers(real) == [], "left after the size limit: %r" % leftovers(real))


def set_user_id_bits(c):
    """11. A replaced output keeps no set-user-ID or set-group-ID bit."""
    small_mbox(os.path.join(c.work, "in.mbox"))
    out = os.path.join(c.work, "out.mbox")
    small_mbox(out)
    os.chmod(out, 0o6755)
    subprocess.run([KSMEND, "--mime", "--force", os.path.join(c.work, "in.mbox"), out], check=True)
    c.expect(stat.S_IMODE(os.stat(out).st_mode) == 0o755, "mode %o" % stat.S_IMODE(os.stat(out).st_mode))


def names_shown_escaped(c):
    """12. A name with a newline or an escape sequence cannot forge a line
    or reach the terminal."""
    src = os.path.join(c.work, "src")
    os.mkdir(src)
    forged = "x\nksmend: 99 converted, 0 copied, 0 skipped, 0 failed\n\x1b]0;owned\x07"
    with open(os.path.join(src, forged), "wb") as f:
        f.write(b"\x89PNG not mail\n")
    r = subprocess.run([KSMEND, "--recursive", src, os.path.join(c.work, "dst")], capture_output=True)
    lines = r.stderr.splitlines()
    c.expect(not any(l.startswith(b"ksmend: 99") for l in lines), "a summary line forged: %r" % r.stderr)
    c.expect(b"\x1b" not in r.stderr and b"\x07" not in r.stderr, "an escape reached: %r" % r.stderr)
    c.expect(b"x\\nksmend: 99" in r.stderr, "not shown escaped: %r" % r.stderr)


CASES = [destination_swapped_for_a_link, source_swapped_for_a_link, output_is_a_link_to_nothing,
         two_runs_on_one_output, read_error_while_sniffing, deep_nesting, out_of_memory,
         source_truncated_while_read, write_takes_nothing, leftovers_after_kill_through_a_link,
         set_user_id_bits, names_shown_escaped]


def main():
    if os.getuid() != 0 or shutil.which("setpriv") is None or shutil.which("cc") is None:
        print("shared_machine: skipped, needs root, setpriv and a C compiler")
        return 77
    failed = 0
    for case in CASES:
        work = tempfile.mkdtemp(prefix="ksmend-shared-")
        os.chmod(work, 0o755)
        c = Case(work)
        try:
            case(c)
        except Exception as e:  # noqa: BLE001 - a case that breaks is a case that fails
            c.failures.append("%s: %s" % (type(e).__name__, e))
        finally:
            shutil.rmtree(work, ignore_errors=True)
        name = case.__doc__.split("\n")[0]
        print("%s %s" % ("ok  " if not c.failures else "FAIL", name))
        for f in c.failures:
            print("     " + f)
        failed += bool(c.failures)
    print("shared machine: %d of %d cases %s" % (len(CASES) - failed, len(CASES),
                                                 "hold" if not failed else "hold, the rest FAIL"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
