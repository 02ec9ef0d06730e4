#!/usr/bin/env python3
"""A real mail server reads a converted tree: a Maildir (cur/, new/, tmp/)
and an mbox are converted with --recursive --mime --utf8, Dovecot serves
the result on 127.0.0.1 from a throwaway configuration in a temporary
folder, and Python's imaplib reads every message back. Each must equal
converting its file alone, and the Korean subjects must come back through
IMAP's ENVELOPE.

Then a Maildir that Dovecot itself wrote (messages delivered through the
server with APPEND, so that their names carry ,S= and ,W= and its index
files stand beside them), and an mbox whose messages say their size
(Content-Length, Lines), are converted and served again: every message
must fetch, its RFC822.SIZE must be the size of what is fetched, and its
Subject must read back.

Usage: imap_readback.py path/to/ksmend
Exits 77 (skipped) when Dovecot is not installed.
"""
import base64
import imaplib
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

KSMEND = sys.argv[1]
DOVECOT = shutil.which("dovecot") or "/usr/sbin/dovecot"

SUBJECTS = ["회의 자료", "오래된 편지", "안녕하세요", "똠방각하 소식"]


def encoded_word(text):
    return "=?EUC-KR?B?%s?=" % base64.b64encode(text.encode("cp949")).decode()


def message(n, stripped_body):
    subject = SUBJECTS[n % len(SUBJECTS)]
    body = "%s 에 대한 %d 번째 편지입니다.\n" % (subject, n)
    raw = body.encode("cp949")
    head = ("From: =?EUC-KR?B?%s?= <kim@example.kr>\nTo: lee@example.kr\nSubject: %s\n"
            "Message-ID: <%d@example.kr>\nDate: Mon, 14 Dec 1998 10:00:00 +0900\n" % (
                base64.b64encode("김철수".encode("cp949")).decode(), encoded_word(subject), n))
    if stripped_body:
        return head.encode() + b"\n" + bytes(b & 0x7F for b in raw)
    head += ("MIME-Version: 1.0\nContent-Type: text/plain; charset=euc-kr\n"
             "Content-Transfer-Encoding: quoted-printable\n")
    return head.encode() + b"\n" + b"".join(b"=%02X" % b if b >= 0x80 else bytes([b]) for b in raw)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def mail_user():
    """Dovecot never reads mail as root: then it reads as nobody."""
    if os.getuid() == 0:
        return 65534, 65534
    return os.getuid(), os.getgid()


def configuration(work, mail, port, namespaces=None):
    uid, gid = mail_user()
    user = __import__("pwd").getpwuid(uid).pw_name
    # As root the login and internal processes run as Dovecot's own users;
    # as anyone else they run as that user.
    users = "" if uid == 0 else (
        "default_login_user = %s\ndefault_internal_user = %s\n" % (user, user))
    return """
base_dir = {work}/run
state_dir = {work}/state
log_path = {work}/dovecot.log
protocols = imap
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain
first_valid_uid = 0
{users}
passdb {{
  driver = static
  args = password=secret
}}
userdb {{
  driver = static
  args = uid={uid} gid={gid} home={work}/home
}}
{namespaces}
service imap-login {{
  inet_listener imap {{
    address = 127.0.0.1
    port = {port}
  }}
  inet_listener imaps {{
    port = 0
  }}
}}
service pop3-login {{
  inet_listener pop3 {{
    port = 0
  }}
}}
""".format(work=work, mail=mail, port=port, uid=uid, gid=gid, users=users,
           namespaces=namespaces or """
namespace maildir {{
  inbox = yes
  separator = /
  location = maildir:{mail}/Maildir:INDEX={work}/index/maildir
}}
namespace mbox {{
  prefix = mbox/
  separator = /
  location = mbox:{mail}/mbox:INDEX={work}/index/mbox
}}
""".format(work=work, mail=mail))


def envelope_subject(data):
    """The subject of an ENVELOPE response: its second field."""
    text = b"".join(part if isinstance(part, bytes) else part[0] + part[1] for part in data)
    start = text.index(b"ENVELOPE (") + len(b"ENVELOPE (")
    fields, i = [], start
    while len(fields) < 2:
        while text[i:i + 1] == b" ":
            i += 1
        if text[i:i + 1] == b'"':
            j = i + 1
            value = bytearray()
            while text[j:j + 1] != b'"':
                if text[j:j + 1] == b"\\":
                    j += 1
                value += text[j:j + 1]
                j += 1
            fields.append(bytes(value))
            i = j + 1
        elif text[i:i + 1] == b"{":
            close = text.index(b"}", i)
            n = int(text[i + 1:close])
            body = text[close + 1:]
            body = body[2:] if body.startswith(b"\r\n") else body
            fields.append(body[:n])
            i = close + 1 + (2 if text[close + 1:close + 3] == b"\r\n" else 0) + n
        else:
            j = i
            while text[j:j + 1] not in (b" ", b")"):
                j += 1
            fields.append(text[i:j])
            i = j
    return fields[1]


def fetch_all(imap, mailbox):
    status, _ = imap.select('"%s"' % mailbox, readonly=True)
    assert status == "OK", mailbox
    status, data = imap.search(None, "ALL")
    messages, subjects = [], []
    for n in data[0].split():
        status, d = imap.fetch(n, "(RFC822)")
        messages.append(d[0][1])
        status, d = imap.fetch(n, "(ENVELOPE)")
        subjects.append(envelope_subject(d).decode("utf-8"))
    return messages, subjects


def crlf(text):
    return text.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def mbox_messages(data):
    """An mbox's messages without their "From " lines and the empty line
    that ends each, as IMAP gives them."""
    out, current = [], None
    for line in data.splitlines(keepends=True):
        if line.startswith(b"From ") and (current is None or current.endswith(b"\n\n")):
            if current is not None:
                out.append(current[:-1])  # the empty line before "From " is the mbox's
            current = b""
            continue
        current = (current or b"") + line
    if current is not None:
        out.append(current[:-1] if current.endswith(b"\n\n") else current)
    return out


class Server:
    """Dovecot from a configuration, serving until the block ends."""

    def __init__(self, work, conf_text, port):
        self.work, self.port = work, port
        self.conf = os.path.join(work, "dovecot.conf")
        with open(self.conf, "w") as f:
            f.write(conf_text)

    def __enter__(self):
        uid, gid = mail_user()
        for here, folders, names in os.walk(self.work):
            for n in [here] + [os.path.join(here, x) for x in folders + names]:
                os.chown(n, uid, gid)
        self.process = subprocess.Popen([DOVECOT, "-F", "-c", self.conf],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        for _ in range(100):
            try:
                self.imap = imaplib.IMAP4("127.0.0.1", self.port)
                break
            except OSError:
                if self.process.poll() is not None:
                    raise RuntimeError("dovecot ended: %s" % self.process.stderr.read().decode())
                time.sleep(0.1)
        else:
            raise RuntimeError("dovecot did not listen")
        self.imap.login("reader", "secret")
        return self.imap

    def __exit__(self, kind, value, trace):
        if kind is not None:
            log = os.path.join(self.work, "dovecot.log")
            if os.path.exists(log):
                sys.stderr.write(open(log, errors="replace").read()[-3000:])
        try:
            self.imap.logout()
        except (OSError, imaplib.IMAP4.error):
            pass
        self.process.terminate()
        self.process.wait()
        return False


def korean_message(n, kind):
    """A message as Korean mail came, Subject in an encoded word."""
    subject = SUBJECTS[n % len(SUBJECTS)]
    text = ("%s 에 대한 %d 번째 편지입니다.\n" % (subject, n) * 3).encode("cp949")
    head = ("From: kim@example.kr\nTo: lee@example.kr\nSubject: %s\nMessage-ID: <w%d@example.kr>\n"
            "Date: Mon, 14 Dec 1998 10:00:00 +0900\nMIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=euc-kr\n" % (encoded_word(subject), n))
    if kind == 0:
        body = b"".join(b"=%02X" % b if b >= 0x80 else bytes([b]) for b in text)
        return (head + "Content-Transfer-Encoding: quoted-printable\n\n").encode() + body
    if kind == 1:
        return (head + "Content-Transfer-Encoding: base64\n\n").encode() + base64.encodebytes(text)
    return (head + "\n").encode() + bytes(b & 0x7F for b in text)


def fetch_sized(imap, mailbox):
    """Every message of a mailbox: its bytes, its RFC822.SIZE, its Subject."""
    status, _ = imap.select('"%s"' % mailbox, readonly=True)
    assert status == "OK", mailbox
    status, data = imap.search(None, "ALL")
    out = []
    for n in data[0].split():
        status, d = imap.fetch(n, "(RFC822.SIZE)")
        assert status == "OK", "%s %s: %r" % (mailbox, n, d)
        size = int(re.search(rb"RFC822\.SIZE (\d+)", d[0]).group(1))
        status, d = imap.fetch(n, "(RFC822)")
        assert status == "OK" and isinstance(d[0], tuple), "%s %s: %r" % (mailbox, n, d)
        raw = d[0][1]
        status, e = imap.fetch(n, "(ENVELOPE)")
        out.append((raw, size, envelope_subject(e).decode("utf-8")))
    return out


def server_written_maildir():
    """A Maildir that Dovecot wrote, and an mbox with Content-Length,
    converted and served again."""
    work = tempfile.mkdtemp()
    try:
        src = os.path.join(work, "src")
        os.makedirs(os.path.join(src, "mbox"))
        namespaces = """
namespace inbox {{
  inbox = yes
  separator = /
  location = maildir:{mail}/Maildir
}}
namespace mbox {{
  prefix = mbox/
  separator = /
  location = mbox:{mail}/mbox:INDEX={work}/index/mbox
}}
"""
        port = free_port()
        with Server(work, configuration(work, src, port, namespaces.format(mail=src, work=work)),
                    port) as imap:
            for n in range(6):
                flags = "(\\Seen $Label1)" if n % 2 else None
                status, _ = imap.append("INBOX", flags, None, korean_message(n, n % 3))
                assert status == "OK", "APPEND %d" % n
        names = [n for folder in ("cur", "new") for n in os.listdir(os.path.join(src, "Maildir", folder))]
        assert names and all(",S=" in n and ",W=" in n for n in names), names
        assert any(n.startswith("dovecot.index") for n in os.listdir(os.path.join(src, "Maildir")))
        with open(os.path.join(src, "mbox", "sized"), "wb") as f:
            for n in range(6):
                raw = korean_message(10 + n, n % 3)
                head, body = raw.split(b"\n\n", 1)
                body += b"\n"
                f.write(b"From kim@example.kr Mon Dec 14 10:00:00 1998\n" + head +
                        b"\nContent-Length: %d\nLines: %d\n\n" % (len(body), body.count(b"\n")) +
                        body + b"\n")
        dst = os.path.join(work, "dst")
        done = subprocess.run([KSMEND, "--recursive", "--mime", "--utf8", src, dst],
                              capture_output=True, check=True)
        kept = os.listdir(os.path.join(dst, "Maildir"))
        assert not any(n.startswith("dovecot.index") or n == "dovecot-uidlist" for n in kept), kept
        assert "dovecot-keywords" in kept, kept
        assert b"mail server's index" in done.stderr, done.stderr
        for folder in ("cur", "new"):
            for n in os.listdir(os.path.join(dst, "Maildir", folder)):
                size = os.path.getsize(os.path.join(dst, "Maildir", folder, n))
                assert ",S=%d," % size in n, "%s is %d bytes" % (n, size)
        shutil.rmtree(os.path.join(work, "index"), ignore_errors=True)
        port = free_port()
        with Server(work, configuration(work, dst, port, namespaces.format(mail=dst, work=work)),
                    port) as imap:
            maildir = fetch_sized(imap, "INBOX")
            mbox = fetch_sized(imap, "mbox/sized")
        for where, got, first in (("Maildir", maildir, 0), ("mbox", mbox, 10)):
            assert len(got) == 6, "%s: %d messages" % (where, len(got))
            for raw, size, subject in got:
                assert size == len(raw), "%s: RFC822.SIZE %d, fetched %d bytes" % (where, size, len(raw))
            subjects = sorted(s for _, _, s in got)
            want = sorted(SUBJECTS[(first + n) % len(SUBJECTS)] for n in range(6))
            assert subjects == want, "%s: subjects %r" % (where, subjects)
        print("imap_readback: a Maildir Dovecot wrote (%d messages) and an mbox with "
              "Content-Length (%d) served again after conversion" % (len(maildir), len(mbox)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    if not os.path.exists(DOVECOT):
        print("imap_readback: skipped, Dovecot is not installed")
        sys.exit(77)
    work = tempfile.mkdtemp()
    try:
        src = os.path.join(work, "src")
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(src, "Maildir", sub))
        os.makedirs(os.path.join(src, "mbox"))
        for n in range(4):
            folder = "cur" if n % 2 else "new"
            name = "%d.%d.host%s" % (900000000 + n, n, ":2,S" if folder == "cur" else "")
            with open(os.path.join(src, "Maildir", folder, name), "wb") as f:
                f.write(message(n, stripped_body=n % 2 == 0))
        with open(os.path.join(src, "mbox", "archive"), "wb") as f:
            for n in range(4, 8):
                f.write(b"From kim@example.kr Mon Dec 14 10:00:00 1998\n" +
                        message(n, stripped_body=n % 2 == 0) + b"\n")
        mail = os.path.join(work, "mail")
        subprocess.run([KSMEND, "--recursive", "--mime", "--utf8", src, mail], check=True,
                       capture_output=True)

        alone = {}
        for here, _, names in os.walk(src):
            for n in names:
                path = os.path.join(here, n)
                alone[os.path.relpath(path, src)] = subprocess.run(
                    [KSMEND, "--mime", "--utf8", path], check=True, capture_output=True).stdout

        uid, gid = mail_user()
        for here, folders, names in os.walk(work):
            for n in [here] + [os.path.join(here, x) for x in folders + names]:
                os.chown(n, uid, gid)
        port = free_port()
        conf = os.path.join(work, "dovecot.conf")
        with open(conf, "w") as f:
            f.write(configuration(work, mail, port))
        server = subprocess.Popen([DOVECOT, "-F", "-c", conf], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE)
        try:
            imap = None
            for _ in range(100):
                try:
                    imap = imaplib.IMAP4("127.0.0.1", port)
                    break
                except OSError:
                    if server.poll() is not None:
                        raise RuntimeError("dovecot ended: %s" % server.stderr.read().decode())
                    time.sleep(0.1)
            assert imap is not None, "dovecot did not listen"
            imap.login("reader", "secret")

            got, subjects = fetch_all(imap, "INBOX")
            want = sorted(crlf(v) for k, v in alone.items() if k.startswith("Maildir"))
            assert sorted(got) == want, "Maildir messages differ from converting each alone"
            got_mbox, subjects_mbox = fetch_all(imap, "mbox/archive")
            want_mbox = [crlf(m) for m in mbox_messages(alone[os.path.join("mbox", "archive")])]
            assert got_mbox == want_mbox, "mbox messages differ from converting it alone"
            every = subjects + subjects_mbox
            expected = sorted(SUBJECTS[n % len(SUBJECTS)] for n in range(8))
            assert sorted(every) == expected, "subjects through ENVELOPE: %r" % every
            imap.logout()
            print("imap_readback: %d Maildir and %d mbox messages read back over IMAP, "
                  "subjects %s" % (len(got), len(got_mbox), ", ".join(sorted(set(every)))))
        except BaseException:
            log = os.path.join(work, "dovecot.log")
            if os.path.exists(log):
                sys.stderr.write(open(log, errors="replace").read()[-3000:])
            raise
        finally:
            server.terminate()
            server.wait()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    server_written_maildir()


main()
