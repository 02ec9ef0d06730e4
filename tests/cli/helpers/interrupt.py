#!/usr/bin/env python3
"""Interrupts the real binary half-way through a tree and a single file,
with real signals and a full disk, and prints what is left: every output
under its final name must be whole (equal to converting its file alone),
no temporary file may remain but after SIGKILL, and a run with --update
must finish the job without redoing what was done.

Usage: interrupt.py path/to/ksmend (in a scratch folder)
"""
import os
import resource
import signal
import subprocess
import sys
import time

KSMEND = sys.argv[1]
MODE = ["--mime", "--utf8"]  # the model reads stripped text: slow enough to catch
FILES = 6

SENTENCES = ["오래된 편지함을 다시 열어 보니 읽을 수 없는 글자들이 가득했다.",
             "그 시절의 메일은 일곱 비트 길을 지나며 여덟째 비트를 잃곤 했다.",
             "제목 줄에 숨은 낱말도, 본문의 긴 글도 빠짐없이 되살아나야 한다."]


def stripped(text):
    return bytes(b & 0x7F for b in text.encode("euc_kr"))


def folder(n, messages):
    """An mbox of stripped Korean messages."""
    out = []
    for m in range(messages):
        out.append(b"From kim@example.kr Sun Dec 13 09:00:00 2026\n")
        out.append(b"Subject: note %d of folder %d\n\n" % (m, n))
        for k in range(40):
            out.append(stripped(SENTENCES[(m + k) % len(SENTENCES)]) + b"\n")
        out.append(b"\n")
    return b"".join(out)


def temporaries(root):
    found = []
    for here, _, names in os.walk(root):
        found += [os.path.join(here, n) for n in names if ".ksmend-" in n]
    return found


def finals(root):
    found = {}
    for here, _, names in os.walk(root):
        for n in names:
            if ".ksmend-" not in n:
                path = os.path.join(here, n)
                found[os.path.relpath(path, root)] = path
    return found


def interrupt(args, root, sig, finished=0):
    """Starts ksmend, sends `sig` once a temporary output appears under
    `root` and `finished` outputs are there, and returns its status as a
    shell reports it."""
    p = subprocess.Popen([KSMEND] + args, stderr=subprocess.DEVNULL)
    deadline = time.time() + 60
    while (not temporaries(root) or len(finals(root)) < finished) and p.poll() is None and \
            time.time() < deadline:
        time.sleep(0.002)
    if p.poll() is None:
        p.send_signal(sig)
    status = p.wait()
    return 128 - status if status < 0 else status


def check_whole(root, alone, label):
    """Prints how many outputs under their final names are cut short (and
    whether two or more are whole: the run got that far)."""
    bad = [r for r, path in finals(root).items() if open(path, "rb").read() != alone[r]]
    whole = len(finals(root)) - len(bad)
    print("%s: %d cut, %s whole" % (label, len(bad), "two or more" if whole >= 2 else whole))


def main():
    os.makedirs("src/sub")
    for n in range(FILES):
        name = "src/sub/f%d.mbox" % n if n % 2 else "src/f%d.mbox" % n
        with open(name, "wb") as f:
            f.write(folder(n, 300 * (n + 1)))
    alone = {}
    for here, _, names in os.walk("src"):
        for n in names:
            path = os.path.join(here, n)
            alone[os.path.relpath(path, "src")] = subprocess.run(
                [KSMEND] + MODE + [path], capture_output=True, check=True).stdout

    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        dst = "dst-" + sig.name
        status = interrupt(["--recursive", "--jobs", "2"] + MODE + ["src", dst], dst, sig, 2)
        print("%s: status %d, %d temporary files left" % (sig.name, status, len(temporaries(dst))))
        check_whole(dst, alone, sig.name)

    # After SIGKILL only temporary files can remain; --update removes them
    # and finishes the job, leaving the files that were done.
    dst = "dst-kill"
    status = interrupt(["--recursive", "--jobs", "2"] + MODE + ["src", dst], dst, signal.SIGKILL, 2)
    print("SIGKILL: status %d, temporary files left: %s" % (status, "yes" if temporaries(dst) else "no"))
    check_whole(dst, alone, "SIGKILL")
    done_before = {r: os.stat(p).st_ino for r, p in finals(dst).items()}
    r = subprocess.run([KSMEND, "--recursive", "--update"] + MODE + ["src", dst], capture_output=True)
    print("--update: status %d, %d temporary files left" % (r.returncode, len(temporaries(dst))))
    check_whole(dst, alone, "--update")
    print("--update: all %d files there: %s" % (len(alone), len(finals(dst)) == len(alone)))
    redone = [f for f, ino in done_before.items() if os.stat(os.path.join(dst, f)).st_ino != ino]
    print("--update: files redone that were done: %d" % len(redone))
    r = subprocess.run([KSMEND, "--recursive", "--force"] + MODE + ["src", dst], capture_output=True)
    redone = [f for f, ino in done_before.items() if os.stat(os.path.join(dst, f)).st_ino == ino]
    print("--force: status %d, files left as they were: %d" % (r.returncode, len(redone)))

    # A single file: an interrupted run leaves the old output as it was.
    def kept():
        return "kept" if open("out.mbox", "rb").read() == b"old\n" else "CHANGED"

    with open("out.mbox", "wb") as f:
        f.write(b"old\n")
    status = interrupt(MODE + ["--force", "src/f0.mbox", "out.mbox"], ".", signal.SIGINT)
    print("single file, SIGINT: status %d, old output %s, %d temporary files left" % (
        status, kept(), len(temporaries("."))))

    # A full disk (a file size limit, with SIGXFSZ ignored so that writes
    # fail as on a full disk): the old output stays, nothing else is left.
    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (2 << 20, 2 << 20))
    r = subprocess.run([KSMEND] + MODE + ["--force", "src/sub/f5.mbox", "out.mbox"], preexec_fn=limited,
                       capture_output=True)
    print("single file, full disk: status %d, %s, old output %s, %d temporary files left" % (
        r.returncode, r.stderr.decode().strip(), kept(), len(temporaries("."))))
    r = subprocess.run([KSMEND, "--recursive"] + MODE + ["src", "dst-full"], preexec_fn=limited,
                       capture_output=True)
    print("tree, full disk: status %d, some too large: %s, %d temporary files left" % (
        r.returncode, "File too large" in r.stderr.decode(), len(temporaries("dst-full"))))
    check_whole("dst-full", alone, "tree, full disk")


main()
