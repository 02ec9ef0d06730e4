#!/usr/bin/env python3
"""Property test of --recursive over generated trees: files (mail and not,
empty ones), folders (empty ones too), links to files, folders and
nowhere, FIFOs, sockets and odd names (blanks, a line feed, a leading
dash, bytes that are no UTF-8, names near the length limit), from a seed.

For each tree, converted on one thread and on several:
 - no source changed: bytes, permission bits, times and link targets;
 - every regular file's output equals converting that file alone (a file
   that is not mail: its own bytes);
 - every entry is accounted for: the summary line counts each file,
   link and other entry once, and nothing else is in the destination;
 - a second run with --update changes nothing.

Run as root, it runs again as another user (nobody, through setpriv), on
trees that user owns: as most people run it.

Usage: tree_property.py path/to/ksmend [trees]
"""
import os
import random
import re
import shutil
import socket
import stat
import subprocess
import sys
import tempfile

KSMEND = sys.argv[1]
TREES = int(sys.argv[2]) if len(sys.argv) > 2 else 12
MODES = [["--mime", "--utf8"], ["--mime"], ["-a"], []]

KOREAN = "오래된 편지함을 다시 열어 보니 읽을 수 없는 글자들이 가득했다."


def mail(rng):
    """A small mail folder or message in one of the forms ksmend reads."""
    korean = KOREAN.encode("euc_kr")
    body = rng.choice([
        bytes(b & 0x7F for b in korean),
        b"".join(b"=%02X" % b for b in korean),
        b"plain words, nothing to do",
    ])
    head = b"From kim@example.kr Sun Dec 13 09:00:00 2026\n" if rng.random() < 0.5 else b""
    return head + b"Subject: =?EUC-KR?B?x9Gx2w==?=\n\n" + body + b"\n"


def name(rng, used):
    for _ in range(100):
        n = rng.choice([
            "inbox", "Sent Items", "a b", "-dash", "new\nline", "dots...", "x" * 240,
            "caf\xe9", "mbox", "cur", "tmp", "notes.txt", ".hidden",
        ]).encode("latin-1")
        n += b"%d" % rng.randrange(1000)
        if n not in used:
            used.add(n)
            return n
    raise RuntimeError("no free name")


def build(root, rng, depth=0):
    used = set()
    for _ in range(rng.randrange(1, 7)):
        n = name(rng, used)
        path = os.path.join(root, n)
        kind = rng.choices(["mail", "file", "empty", "folder", "link", "fifo", "socket"],
                           [5, 2, 1, 3 if depth < 3 else 0, 2, 1, 1])[0]
        if kind == "mail":
            with open(path, "wb") as f:
                f.write(b"".join(mail(rng) + b"\n" for _ in range(rng.randrange(1, 4))))
        elif kind == "file":
            with open(path, "wb") as f:
                f.write(bytes(rng.randrange(256) for _ in range(rng.randrange(1, 3000))))
        elif kind == "empty":
            open(path, "wb").close()
        elif kind == "folder":
            os.mkdir(path)
            build(path, rng, depth + 1)
        elif kind == "link":
            os.symlink(rng.choice([b"inbox0", b"..", b"/nonexistent", b"../" + n]), path)
        elif kind == "fifo":
            os.mkfifo(path)
        else:
            s = socket.socket(socket.AF_UNIX)
            try:
                s.bind(path)
            except OSError:  # a path too long for a socket address
                pass
            s.close()
        if kind in ("mail", "file", "empty") and rng.random() < 0.3:
            os.chmod(path, rng.choice([0o600, 0o640, 0o444]))
            os.utime(path, (rng.randrange(10**9), rng.randrange(10**9)))


def snapshot(root):
    """Every entry below root: its kind, bits, times and bytes or target."""
    seen = {}
    for here, folders, files in os.walk(root):
        for n in folders + files:
            path = os.path.join(here, n)
            st = os.lstat(path)
            rel = os.path.relpath(path, root)
            if stat.S_ISLNK(st.st_mode):
                seen[rel] = ("link", os.readlink(path))
            elif stat.S_ISREG(st.st_mode):
                seen[rel] = ("file", st.st_mode, st.st_mtime_ns, open(path, "rb").read())
            elif stat.S_ISDIR(st.st_mode):
                seen[rel] = ("folder", st.st_mode, st.st_mtime_ns)
            else:
                seen[rel] = ("other", st.st_mode)
    return seen


def summary(stderr):
    m = re.search(rb"ksmend: (\d+) converted, (\d+) copied, (?:(\d+) up to date, )?(\d+) skipped, "
                  rb"(\d+) failed\n$", stderr)
    if not m:
        raise AssertionError("no summary line: %r" % stderr[-300:])
    return [int(g or 0) for g in m.groups()]


def check(seed, work):
    rng = random.Random(seed)
    src = os.path.join(work, b"src")
    os.mkdir(src)
    build(src, rng)
    before = snapshot(src)
    mode = MODES[seed % len(MODES)]
    for jobs in (1, 3):
        dst = os.path.join(work, b"dst%d" % jobs)
        r = subprocess.run([KSMEND, "--recursive", "--jobs", str(jobs)] + mode + [src, dst],
                           capture_output=True)
        where = "seed %d, %s, --jobs %d" % (seed, " ".join(mode) or "line mode", jobs)
        assert r.returncode == 0, "%s: status %d: %r" % (where, r.returncode, r.stderr)
        assert snapshot(src) == before, where + ": a source changed"
        converted, copied, _, skipped, failed = summary(r.stderr)
        files = [k for k, v in before.items() if v[0] == "file"]
        links = [k for k, v in before.items() if v[0] == "link"]
        others = [k for k, v in before.items() if v[0] == "other"]
        assert (converted + copied, skipped, failed) == (len(files) + len(links), len(others), 0), \
            "%s: counts %r for %d files, %d links, %d others" % (
                where, summary(r.stderr), len(files), len(links), len(others))
        after = snapshot(dst)
        expected = {k for k, v in before.items() if v[0] != "other"}
        assert set(after) == expected, where + ": entries differ: %r" % (set(after) ^ expected)
        for rel in files:
            path = os.path.join(src, rel)
            alone = subprocess.run([KSMEND] + mode + [path], capture_output=True).stdout
            got = after[rel][3]
            assert got in (alone, before[rel][3]), where + ": %r differs" % rel
            assert after[rel][1] == before[rel][1], where + ": %r lost its bits" % rel
            assert after[rel][2] == before[rel][2], where + ": %r lost its time" % rel
        for rel in links:
            assert after[rel] == before[rel], where + ": link %r differs" % rel
        r = subprocess.run([KSMEND, "--recursive", "--update", "--jobs", str(jobs)] + mode +
                           [src, dst], capture_output=True)
        assert r.returncode == 0 and snapshot(dst) == after, where + ": --update changed something"
        assert summary(r.stderr)[2] == len(files) + len(links), where + ": not all up to date"


def as_other_user():
    """The same test as nobody, from copies it can read and run."""
    python = "/usr/bin/python3"
    if shutil.which("setpriv") is None or not os.path.exists(python):
        print("tree property: not run as another user (no setpriv or %s)" % python)
        return 0
    copies = tempfile.mkdtemp()
    try:
        os.chmod(copies, 0o755)
        binary = os.path.join(copies, "ksmend")
        script = os.path.join(copies, "tree_property.py")
        shutil.copy2(KSMEND, binary)
        shutil.copy2(os.path.abspath(__file__), script)
        os.chmod(script, 0o644)
        return subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                               python, script, binary, str(TREES // 2 or 1)],
                              cwd="/", env={"PATH": "/usr/bin:/bin", "TMPDIR": "/tmp"}).returncode
    finally:
        shutil.rmtree(copies, ignore_errors=True)


def main():
    for seed in range(TREES):
        work = tempfile.mkdtemp().encode()
        try:
            check(seed, work)
        finally:
            shutil.rmtree(work)
    who = "as root" if os.getuid() == 0 else "as uid %d" % os.getuid()
    print("tree property: %d trees, every mode, one and three threads, %s: ok" % (TREES, who))
    if os.getuid() == 0:
        sys.exit(as_other_user())


main()
