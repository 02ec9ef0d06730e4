#!/usr/bin/env python3
"""A real mail server reads a converted tree: a Maildir (cur/, new/, tmp/)
and an mbox are converted with --recursive --mime --utf8, Dovecot serves
the result on 127.0.0.1 from a throwaway configuration in a temporary
folder, and Python's imaplib reads every message back. Each must equal
converting its file alone, and the Korean subjects must come back through
IMAP's ENVELOPE.

Usage: imap_readback.py path/to/ksmend
Exits 77 (skipped) when Dovecot is not installed.
"""
import base64
import imaplib
import os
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


def configuration(work, mail, port):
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
""".format(work=work, mail=mail, port=port, uid=uid, gid=gid, users=users)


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


main()
