#!/usr/bin/env python3
"""An archive converted past one machine, as the manual tells: GNU parallel
hands the files of a tree to two hosts over ssh, one file a job, and the
result must equal the one-machine `ksmend --recursive` run byte for byte.
The two hosts are network namespaces of this machine, each with an sshd of
its own on a throwaway key and configuration: once with the tree on a
folder both see (as on NFS), once with each file sent to the host that
converts it and the output sent back (--transferfile, --return). Each way,
a run cut off after half the files is run again and does only the rest:
--update leaves the outputs already written, parallel's --resume the jobs
its log holds.

Usage: two_hosts.py path/to/ksmend
Exits 77 (skipped), saying why, where it cannot make namespaces (it must
run as root) or lacks sshd, GNU parallel or rsync.
"""
import filecmp
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

KSMEND = os.path.abspath(sys.argv[1])
HOSTS = ["h1", "h2"]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def run(*cmd, ns=None, check_status=True, **kw):
    if ns is not None:
        cmd = ("ip", "netns", "exec", ns) + cmd
    r = subprocess.run(cmd, capture_output=True, **kw)
    if check_status and r.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)}: {r.returncode}: {r.stderr.decode(errors='replace')}")
    return r


def missing():
    if os.geteuid() != 0:
        return "not root: network namespaces need it"
    for tool in ("ip", "ssh", "ssh-keygen", "parallel", "rsync"):
        if shutil.which(tool) is None:
            return f"no {tool}"
    if not os.path.exists("/usr/sbin/sshd"):
        return "no sshd"
    probe = subprocess.run(["ip", "netns", "add", "ksmend-probe"], capture_output=True)
    if probe.returncode != 0:
        return "cannot make a network namespace: " + probe.stderr.decode(errors="replace").strip()
    subprocess.run(["ip", "netns", "del", "ksmend-probe"], capture_output=True)
    return None


class Hosts:
    """Two namespaces, each reached from this one by a veth pair, each
    with an sshd that takes the throwaway client key alone."""

    def __init__(self, work):
        self.work = work
        self.tag = str(os.getpid() % 10000)
        self.servers = []

    def start(self):
        work = self.work
        run("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", f"{work}/host_key")
        run("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", f"{work}/client_key")
        shutil.copy(f"{work}/client_key.pub", f"{work}/authorized_keys")
        os.makedirs("/run/sshd", exist_ok=True)
        config = []
        for n, host in enumerate(HOSTS, start=1):
            ns = self.ns(host)
            outer, inner = f"ks{self.tag}o{n}", f"ks{self.tag}i{n}"
            run("ip", "netns", "add", ns)
            run("ip", "link", "add", outer, "type", "veth", "peer", "name", inner)
            run("ip", "link", "set", inner, "netns", ns)
            run("ip", "addr", "add", f"10.231.{n}.1/24", "dev", outer)
            run("ip", "link", "set", outer, "up")
            run("ip", "addr", "add", f"10.231.{n}.2/24", "dev", inner, ns=ns)
            run("ip", "link", "set", inner, "up", ns=ns)
            run("ip", "link", "set", "lo", "up", ns=ns)
            with open(f"{work}/sshd_{host}", "w") as f:
                f.write(f"ListenAddress 10.231.{n}.2\nPort 22\nHostKey {work}/host_key\n"
                        f"AuthorizedKeysFile {work}/authorized_keys\nPermitRootLogin prohibit-password\n"
                        "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
                        f"StrictModes no\nMaxStartups 64\nMaxSessions 64\nPidFile {work}/sshd_{host}.pid\nSubsystem sftp internal-sftp\n")
            # In the foreground, a child of this test, which reaps it.
            self.servers.append(subprocess.Popen(
                ["ip", "netns", "exec", ns, "/usr/sbin/sshd", "-D", "-f", f"{work}/sshd_{host}",
                 "-E", f"{work}/sshd_{host}.log"], stdin=subprocess.DEVNULL))
            config.append(f"Host {host}\n  HostName 10.231.{n}.2\n  User root\n  IdentityFile {work}/client_key\n"
                          "  IdentitiesOnly yes\n  StrictHostKeyChecking no\n  UserKnownHostsFile /dev/null\n"
                          "  LogLevel ERROR\n  BatchMode yes\n")
        with open(f"{work}/ssh_config", "w") as f:
            f.write("".join(config))
        # The servers take a moment to listen.
        for host in HOSTS:
            for _ in range(50):
                if subprocess.run(self.ssh() + [host, "true"], capture_output=True, stdin=subprocess.DEVNULL,
                                  timeout=20).returncode == 0:
                    break
                time.sleep(0.1)
            else:
                raise RuntimeError(f"{host}: no ssh")

    def ns(self, host):
        return f"ksmend-{self.tag}-{host}"

    def ssh(self):
        return ["ssh", "-F", f"{self.work}/ssh_config"]

    def close(self):
        for server in self.servers:
            server.terminate()
            server.wait()
        for host in HOSTS:
            subprocess.run(["ip", "netns", "del", self.ns(host)], capture_output=True)
        for n in range(1, len(HOSTS) + 1):
            subprocess.run(["ip", "link", "del", f"ks{self.tag}o{n}"], capture_output=True)


def make_tree(root):
    """Mail folders in folders, a Maildir, a file that is not mail and one
    whose name reads as an option."""
    rng = random.Random(5601)
    korean = ["안녕하세요 오랜만입니다", "회의 자료를 보내 드립니다", "주말 잘 보내세요"]
    import base64
    import quopri

    def message(k):
        text = (rng.choice(korean) + "\n").encode("euc-kr")
        kind = k % 4
        head = f"From a{k}@example.kr Tue Jan  6 10:00:00 1998\nSubject: m{k}\nMIME-Version: 1.0\n"
        if kind == 0:
            return (head + "Content-Type: text/plain; charset=euc-kr\n"
                    "Content-Transfer-Encoding: quoted-printable\n\n").encode() + quopri.encodestring(text) + b"\n"
        if kind == 1:
            return (head + "Content-Type: text/plain; charset=euc-kr\nContent-Transfer-Encoding: base64\n\n"
                    ).encode() + base64.encodebytes(text) + b"\n"
        if kind == 2:
            return (f"From a{k}@example.kr Tue Jan  6 10:00:00 1998\nSubject: m{k}\n\n").encode() + \
                bytes(b & 0x7F for b in text * 3) + b"\n"
        return (head + "Content-Type: text/plain; charset=euc-kr\n\n").encode() + text + b"\n"

    for folder in ("1998", "1999/spring", "2000"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        for box in range(3):
            with open(os.path.join(root, folder, f"box{box}.mbox"), "wb") as f:
                for k in range(20):
                    f.write(message(k + box))
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(root, "Maildir", sub), exist_ok=True)
    for k in range(6):
        with open(os.path.join(root, "Maildir", "cur", f"100{k}.host:2,S"), "wb") as f:
            f.write(message(k).split(b"\n", 1)[1])
    with open(os.path.join(root, "notes.txt"), "wb") as f:
        f.write(b"not mail\n")
    # A name that reads as an option reaches ksmend after "--".
    with open(os.path.join(root, "-q"), "wb") as f:
        f.write(message(1))


def files_of(root):
    out = []
    for folder, _, names in os.walk(root):
        for name in names:
            out.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(out)


def same_trees(a, b, what):
    fa, fb = files_of(a), files_of(b)
    check(fa == fb, f"{what}: the same files ({len(fa)} and {len(fb)})")
    for rel in fa:
        if rel in fb:
            check(filecmp.cmp(os.path.join(a, rel), os.path.join(b, rel), shallow=False),
                  f"{what}: {rel} byte for byte")


def tail(result):
    return result.stderr.decode(errors="replace")[-300:]


def parallel(hosts, *args, cwd=None, stdin=None, env=None):
    # Without input of its own, a job's ssh would read the test's.
    feed = {"input": stdin} if stdin is not None else {"stdin": subprocess.DEVNULL}
    return subprocess.run(["parallel", "--will-cite", "--ssh", " ".join(hosts.ssh()), "-S", ",".join(HOSTS),
                           "-j", "4", *args], cwd=cwd, capture_output=True, env=env, timeout=120, **feed)


def main():
    why = missing()
    if why:
        print("skipped:", why)
        return 77
    work = tempfile.mkdtemp(prefix="ksmend-hosts-")
    hosts = None
    try:
        hosts = Hosts(work)
        try:
            hosts.start()
        except (RuntimeError, OSError, subprocess.TimeoutExpired) as e:
            print("skipped: the two hosts could not be set up:", e)
            return 77
        source = os.path.join(work, "Mail")
        make_tree(source)
        reference = os.path.join(work, "reference")
        run(KSMEND, "--recursive", "--mime", "--utf8", source, reference)

        files = files_of(source)
        half = files[: len(files) // 2]

        def listed(names, prefix=b"", end=b"\n"):
            return b"".join(prefix + name.encode() + end for name in names)

        # The tree on a folder both hosts see (as on NFS): files handed out
        # in batches (a job is an ssh login), as the manual's recipe does.
        # A run cut off (a host that died) is run again whole: --update
        # leaves what was done.
        shared = os.path.join(work, "shared")
        batched = ["--wd", ".", "-n", "7",
                   f's=0; for f in {{}}; do mkdir -p {shared}/"${{f%/*}}" && '
                   f'{KSMEND} --mime --utf8 --update -- "$f" {shared}/"$f" || s=1; done; exit $s']
        r = parallel(hosts, *batched, cwd=source, stdin=listed(half, b"./"))
        check(r.returncode == 0, f"shared folder, first half: parallel exit {r.returncode} {tail(r)}")
        first = {name: os.stat(os.path.join(shared, name)) for name in files_of(shared)}
        check(len(first) == len(files) // 2, f"shared folder: {len(first)} files after the first half")
        r = parallel(hosts, *batched, cwd=source, stdin=listed(files, b"./"))
        check(r.returncode == 0, f"shared folder: parallel exit {r.returncode} {tail(r)}")
        same_trees(reference, shared, "shared folder")
        for name, st in first.items():
            now = os.stat(os.path.join(shared, name))
            check((now.st_ino, now.st_mtime_ns) == (st.st_ino, st.st_mtime_ns),
                  f"shared folder: {name}, done in the first run, left by the second")

        # Each file sent to its host and its output sent back; a run cut
        # off is resumed from parallel's log of the jobs done. rsync since
        # 3.2.4 quotes the names that parallel quoted already: the old way
        # of passing them is asked for, or a Maildir name (with ':' and ',')
        # does not come back.
        sent = os.path.join(work, "sent")
        shutil.copytree(source, sent)
        log = os.path.join(work, "jobs.log")
        with open(os.path.join(work, "files"), "wb") as f:
            f.write(listed(files, end=b"\0"))
        options = ["-0", "--joblog", log, "--workdir", "...", "--transferfile", "{}", "--return", "out/{}", "--cleanup"]
        job = f"mkdir -p out/{{//}} && {KSMEND} --mime --utf8 -- {{}} out/{{}}"
        old_args = dict(os.environ, RSYNC_OLD_ARGS="1")
        r = parallel(hosts, *options, job, cwd=sent, stdin=listed(half, end=b"\0"), env=old_args)
        check(r.returncode == 0, f"sent, first half: parallel exit {r.returncode} {tail(r)}")
        r = parallel(hosts, "--resume", "-a", os.path.join(work, "files"), *options, job, cwd=sent, env=old_args)
        check(r.returncode == 0, f"sent: parallel exit {r.returncode} {tail(r)}")
        same_trees(reference, os.path.join(sent, "out"), "sent and returned")
        with open(log) as f:
            done = [line.split("\t")[-1] for line in f.read().splitlines()[1:]]
        check(len(done) == len(files), f"sent: {len(done)} jobs for {len(files)} files, each once")
    finally:
        if hosts is not None:
            hosts.close()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failures")
        return 1
    print("two hosts: the tree converted by parallel equals the --recursive run")
    return 0


if __name__ == "__main__":
    sys.exit(main())
