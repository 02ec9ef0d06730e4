#!/usr/bin/env python3
"""Whole mailboxes read as their readers read them. Folders of old mail (a
realistic 1998-2005 folder, its CR LF and Mac OS 9 CR forms, an mbox with
Content-Length and Lines, and the generated folders of the MIME oracle)
are run through `ksmend --mime` and `ksmend --mime --utf8`, and both the
input and the output are read as mail readers read them:

- a strict reader, which starts a message only at a "From " line with a
  sender and a date (as mutt and Dovecot do): the output must hold as many
  messages as the input; and Python's `mailbox`, which starts one at every
  line that begins "From ": every such line of the output must be a
  separator or have come as it was (decoded and converted lines are
  quoted), so that it finds no more messages than in the input;
- each message, its quoting of "From " lines undone as mboxrd readers do,
  part by part through Python's `email`: the decoded payload of every text
  part must be the input's text exactly (its charset aside), to the last
  line break, and every other part the same bytes (a text that ends its
  message without a line end may gain one: 8-bit text in an mbox cannot
  end without one);
- every line of a part written 8bit is at most 998 bytes;
- a Content-Length or Lines field says the size of its body (the empty line
  before the next message not counted);
- the output read again comes out unchanged.

Usage: mailbox_oracle.py path/to/ksmend [--report]
"""
import base64
import email
import email.policy
import mailbox
import os
import quopri
import random
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mime"))
import mime_oracle  # noqa: E402  (its generated folders)

WEEKDAYS = ("mon", "tue", "wed", "thu", "fri", "sat", "sun")
MONTHS = ("jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec")

KOREAN = ["안녕하세요, 지난주 회의에서 말씀드린 자료를 보내 드립니다.",
          "첨부한 파일을 확인하시고 의견을 주시면 고맙겠습니다.",
          "오늘 오후 세 시에 연구실에서 뵙겠습니다.",
          "그럼 이만 줄입니다. 건강하십시오."]


def next_word(s, i):
    while i < len(s) and not s[i:i + 1].isspace():
        i += 1
    while i < len(s) and s[i:i + 1].isspace():
        i += 1
    return i


def is_separator(line):
    """A "From " line with a sender and a date: "From SENDER Www Mmm dd
    hh:mm[:ss] [zone [zone]] yyyy", the sender optional, quotes allowed."""
    if not line.startswith(b"From "):
        return False
    s = line.rstrip(b"\r\n").decode("latin-1")
    i = next_word(s, 0)
    if i >= len(s):
        return False
    if s[i:i + 3].lower() not in WEEKDAYS or not s[i + 3:i + 4].isspace():
        quoted = False
        j = i
        while j < len(s) and (quoted or not s[j].isspace()):
            if s[j] == "\\":
                j += 1
            elif s[j] == '"':
                quoted = not quoted
            j += 1
        if quoted or j >= len(s):
            return False
        i = j
        while i < len(s) and s[i].isspace():
            i += 1
        if s[i:i + 3].lower() not in WEEKDAYS or not s[i + 3:i + 4].isspace():
            return False
    words = s[i:].split()
    if len(words) < 5 or words[1][:3].lower() not in MONTHS or not words[2].isdigit():
        return False
    if not re.fullmatch(r"\d{1,2}:\d{2}(:\d{2})?", words[3]):
        return False
    k = 4
    for _ in range(2):
        if k < len(words) and (words[k][0].isalpha() or words[k][0] in "+-"):
            k += 1
    return k < len(words) and re.match(r"\d+", words[k]) is not None


def strict_messages(data):
    """The messages of an mbox as a strict reader splits it: each without
    its "From " line and the empty line that ends it, "From " quoting
    undone (mboxrd)."""
    lines = data.splitlines(keepends=True)
    messages, current, after_empty = [], None, True
    for line in lines:
        if after_empty and is_separator(line):
            if current is not None:
                messages.append(current)
            current = []
        elif current is None:
            current = [line]  # an input without a separator is one message
        else:
            current.append(line)
        after_empty = line in (b"\n", b"\r\n")
    if current is not None:
        messages.append(current)
    out = []
    for m in messages:
        if m and m[-1] in (b"\n", b"\r\n"):
            m = m[:-1]
        out.append(b"".join(re.sub(rb"^>(>*From )", rb"\1", l) for l in m))
    return out


def python_count(data):
    with tempfile.NamedTemporaryFile(suffix=".mbox", delete=False) as f:
        f.write(data)
        path = f.name
    try:
        box = mailbox.mbox(path)
        n = len(box)
        box.close()
        return n
    finally:
        os.unlink(path)


def payloads(raw):
    """Every leaf part of a message: (type, decoded text or bytes)."""
    msg = email.message_from_bytes(raw, policy=email.policy.compat32)
    out = []
    for part in msg.walk():
        if part.is_multipart() or part.get_content_maintype() == "message":
            continue
        payload = part.get_payload(decode=True) or b""
        if part.get_content_maintype() == "text":
            charset = part.get_content_charset() or "us-ascii"
            codec = {"ks_c_5601-1987": "cp949", "euc-kr": "cp949"}.get(charset, charset)
            try:
                text = payload.decode(codec)
            except (LookupError, UnicodeDecodeError):
                text = payload.decode("latin-1") + " [not %s]" % charset
            text = text.replace("\r\n", "\n")
            # The charset an HTML part's <meta> names follows its label.
            text = re.sub(r"(<meta[^>]*charset=)[A-Za-z0-9_.:-]+", r"\1*", text, flags=re.I)
            out.append((part.get_content_type(), text))
        else:
            out.append((part.get_content_type(), payload))
    return out


def body_of(raw):
    """A message's body: what follows its header's empty line."""
    m = re.search(rb"\r?\n\r?\n", raw)
    return raw[m.end():] if m else b""


def size_fields(raw):
    head = raw[:re.search(rb"\r?\n\r?\n|$", raw).start()]
    found = {}
    for name in (b"Content-Length", b"Lines"):
        m = re.search(rb"^" + name + rb":[ \t]*(\d+)", head, re.M | re.I)
        if m:
            found[name.decode()] = int(m.group(1))
    return found


def long_lines(raw):
    """Lines over 998 bytes in the parts written 8bit."""
    msg = email.message_from_bytes(raw, policy=email.policy.compat32)
    found = 0
    for part in msg.walk():
        if part.is_multipart():
            continue
        if (part["Content-Transfer-Encoding"] or "").strip().lower() != "8bit":
            continue
        body = part.get_payload(decode=False)
        body = body.encode("latin-1", "replace") if isinstance(body, str) else body
        found += sum(1 for l in body.splitlines() if len(l) > 998)
    return found


def run(ksmend, data, options):
    result = subprocess.run([ksmend, "--mime", *options], input=data, capture_output=True,
                            check=False)
    complaints = [l for l in result.stderr.splitlines()
                  if not l.startswith((b"ksmend: warning:", b"ksmend: note:")) and b": message " not in l]
    if result.returncode != 0 or complaints:
        raise AssertionError("ksmend failed: %d %r" % (result.returncode, result.stderr))
    return result.stdout


def check(name, ksmend, data, report, lf_form=None):
    """`lf_form`: the same folder with LF line ends, read in place of an
    input that today's readers cannot read (CR line ends)."""
    readable = lf_form if lf_form is not None else data
    want = strict_messages(readable)
    want_parts = [payloads(m) for m in want]
    ok = True
    for options in ([], ["--utf8"]):
        out = run(ksmend, data, options)
        problems = []
        got = strict_messages(out)
        if len(got) != len(want):
            problems.append("strict reader: %d messages, want %d" % (len(got), len(want)))
        # Python's mailbox starts a message at any line that begins "From ":
        # every such line must be a separator, or have come as it was (a
        # line ksmend wrote otherwise is quoted).
        py, py_in = python_count(out), python_count(readable)
        came = set(readable.splitlines())
        bare = sum(1 for l in out.splitlines() if l.startswith(b"From ") and l not in came)
        if bare or py > py_in:
            problems.append("Python's mailbox: %d messages (input %d), %d lines written "
                            "otherwise begin \"From \"" % (py, py_in, bare))
        for k, (w, g) in enumerate(zip(want_parts, (payloads(m) for m in got))):
            # A text that ends without a line end, where the message ends,
            # gets one: an mbox carries no 8-bit text without it.
            if w and g and len(w) == len(g) and isinstance(w[-1][1], str) and \
                    not w[-1][1].endswith("\n") and g[-1][1] == w[-1][1] + "\n":
                g = g[:-1] + [w[-1]]
            if w != g:
                for a, b in zip(w, g):
                    if a != b:
                        problems.append("message %d: want %r\n      got  %r" % (
                            k + 1, a[1][-120:] if isinstance(a[1], str) else a, b[1][-120:]
                            if isinstance(b[1], str) else b))
                        break
                else:
                    problems.append("message %d: %d parts, want %d" % (k + 1, len(g), len(w)))
        for k, (m_in, m_out) in enumerate(zip(want, got)):
            fields = size_fields(m_out)
            true_sizes = {"Content-Length": len(body_of(m_out)),
                          "Lines": len(body_of(m_out).splitlines())}
            for field, value in fields.items():
                if size_fields(m_in).get(field) == {"Content-Length": len(body_of(m_in)),
                                                    "Lines": len(body_of(m_in).splitlines())}[field] \
                        and value != true_sizes[field]:
                    problems.append("message %d: %s: %d, the body has %d" % (
                        k + 1, field, value, true_sizes[field]))
        n_long = sum(long_lines(m) for m in got)
        if n_long:
            problems.append("%d lines of 8bit parts over 998 bytes" % n_long)
        if b"\r" in data and b"\n" not in data and b"\r" in out.replace(b"\r\n", b""):
            problems.append("CR line ends written: today's readers need LF")
        if run(ksmend, out, options) != out:
            problems.append("changed when read again")
        label = "%s %s" % (name, " ".join(options) or "(euc-kr)")
        good = not problems
        if report or not good:
            print("%s %s: %d messages" % ("ok  " if good else "FAIL", label, len(got)))
        for p in problems[:6]:
            print("  " + p)
        ok &= good
    return ok


def qp(text, codec="cp949"):
    return quopri.encodestring(text.encode(codec))


def b64(text, codec="cp949"):
    return base64.encodebytes(text.encode(codec))


def realistic_folder(rng):
    """Forty messages as Korean mail of 1998-2005 came: Outlook Express
    and Netscape multiparts whose Quoted-Printable part is last, "From "
    lines inside bodies as encoders wrote them, an HTML part on one Base64
    line, English replies, forwarded messages."""
    out = []
    for n in range(40):
        kind = n % 8
        date = "%s %s %2d 10:%02d:00 %d" % (
            rng.choice(["Mon", "Tue", "Wed", "Thu", "Fri"]), rng.choice(["Jan", "Mar", "Oct"]),
            rng.randint(1, 28), n, 1998 + n % 8)
        head = ("From kim%d@example.ac.kr %s\nFrom: kim%d@example.ac.kr\nTo: lee@example.kr\n"
                "Subject: =?euc-kr?B?%s?=\nMessage-ID: <%d@example.ac.kr>\nMIME-Version: 1.0\n" % (
                    n, date, n, base64.b64encode(KOREAN[n % 4][:8].encode("cp949")).decode(), n))
        text = "\n".join(rng.choice(KOREAN) for _ in range(rng.randint(1, 4))) + "\n"
        if kind == 0:
            # Outlook Express: text/plain and text/html, both Quoted-Printable,
            # the last one ending in an empty line before the boundary.
            html = "<html><body>" + text.replace("\n", "<br>\n") + "</body></html>\n\n"
            body = ("Content-Type: multipart/alternative; boundary=\"----=_NextPart_%d\"\n\n"
                    "This is a multi-part message in MIME format.\n\n"
                    "------=_NextPart_%d\nContent-Type: text/plain; charset=\"ks_c_5601-1987\"\n"
                    "Content-Transfer-Encoding: quoted-printable\n\n" % (n, n)).encode() + \
                qp(text + "\n") + \
                ("\n------=_NextPart_%d\nContent-Type: text/html; charset=\"ks_c_5601-1987\"\n"
                 "Content-Transfer-Encoding: quoted-printable\n\n" % n).encode() + qp(html) + \
                ("\n------=_NextPart_%d--\n\n" % n).encode()
        elif kind == 1:
            # A Quoted-Printable body whose encoder guarded a line "From ".
            body = (b"Content-Type: text/plain; charset=euc-kr\n"
                    b"Content-Transfer-Encoding: quoted-printable\n\n" +
                    qp(text).rstrip(b"\n") + b"\n\n=46rom the desk of Kim\n" +
                    qp("김 올림\n") + b"\n")
        elif kind == 2:
            # Base64 text that quotes a forwarded message's separator.
            fwd = ("---------- 전달된 메일 ----------\n\nFrom kim@example.ac.kr Tue Jan  6 "
                   "10:00:00 1998\n" + text + "\n>From the archive\n")
            body = (b"Content-Type: text/plain; charset=euc-kr\n"
                    b"Content-Transfer-Encoding: base64\n\n" + b64(fwd) + b"\n")
        elif kind == 3:
            # 8-bit text with a line that begins "From " after an empty one.
            body = ("Content-Type: text/plain; charset=euc-kr\nContent-Transfer-Encoding: 8bit\n\n" +
                    text + "\nFrom the book: 인용문\n" + text + "\n").encode("cp949")
        elif kind == 4:
            # An HTML part on one Base64 line, as some webmail wrote it.
            html = "<html><body><p>" + " ".join(KOREAN) * 12 + "</p></body></html>"
            body = ("Content-Type: multipart/mixed; boundary=\"b%d\"\n\n--b%d\n"
                    "Content-Type: text/html; charset=euc-kr\nContent-Transfer-Encoding: base64\n\n"
                    % (n, n)).encode() + base64.b64encode(html.encode("cp949")) + \
                ("\n--b%d--\n\n" % n).encode()
        elif kind == 5:
            # An English reply, Quoted-Printable under us-ascii.
            body = (b"Content-Type: text/plain; charset=us-ascii\n"
                    b"Content-Transfer-Encoding: quoted-printable\n\n"
                    b"Thanks, see you on Monday.=20\nThe figure is 5=3D3.\n\n")
        elif kind == 6:
            # A forwarded message whose Quoted-Printable part is last in it.
            body = ("Content-Type: multipart/mixed; boundary=\"f%d\"\n\n--f%d\n"
                    "Content-Type: text/plain; charset=euc-kr\n\n" % (n, n)).encode() + \
                text.encode("cp949") + ("\n--f%d\nContent-Type: message/rfc822\n\n"
                                        "Subject: inner\nMIME-Version: 1.0\n"
                                        "Content-Type: text/plain; charset=euc-kr\n"
                                        "Content-Transfer-Encoding: quoted-printable\n\n"
                                        % n).encode() + qp(text + "\n") + \
                ("\n--f%d--\n\n" % n).encode()
        else:
            # A plain Korean message, 8-bit, nothing to decode.
            body = (b"Content-Type: text/plain; charset=euc-kr\n\n" + text.encode("cp949") + b"\n")
        out.append(head.encode() + body)
    return b"".join(out)


def content_length_folder(rng):
    """An mbox as System V and Solaris mailers wrote it: each message with a
    Content-Length and Lines of its body."""
    out = []
    for n in range(12):
        text = "\n".join(rng.choice(KOREAN) for _ in range(rng.randint(1, 3))) + "\n"
        if n % 3 == 0:
            body = qp(text)
            te = "quoted-printable"
        elif n % 3 == 1:
            body = b64(text)
            te = "base64"
        else:
            body = b"Plain English, nothing to change.\n"
            te = "7bit"
        head = ("From kim@example.kr Mon Dec 14 10:%02d:00 1998\nFrom: kim@example.kr\n"
                "Subject: %d\nMIME-Version: 1.0\nContent-Type: text/plain; charset=euc-kr\n"
                "Content-Transfer-Encoding: %s\nContent-Length: %d\nLines: %d\n\n" % (
                    n, n, te, len(body), len(body.splitlines())))
        out.append(head.encode() + body + b"\n")
    return b"".join(out)


def main():
    ksmend = sys.argv[1]
    report = "--report" in sys.argv
    ok = True
    folder = realistic_folder(random.Random(7))
    ok &= check("realistic folder", ksmend, folder, report)
    ok &= check("realistic folder, CR LF", ksmend, folder.replace(b"\n", b"\r\n"), report)
    ok &= check("realistic folder, CR (Mac OS 9)", ksmend, folder.replace(b"\n", b"\r"), report,
                lf_form=folder)
    ok &= check("Content-Length folder", ksmend, content_length_folder(random.Random(3)), report)
    for seed in (1, 2):
        rng = random.Random(seed)
        generated = b"".join(mime_oracle.message(rng, n) for n in range(200))
        ok &= check("generated folder %d" % seed, ksmend, generated, report)
    for name, data in mime_oracle.AWKWARD.items():
        ok &= check(name, ksmend, data, report)
    print("mailbox oracle:", "every mailbox whole" if ok else "DIFFERENCES")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
