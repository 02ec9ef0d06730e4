#!/usr/bin/env python3
"""Lines that are never stripped text, written in the styles of real mailers
of the 1990s and 2000s (sendmail, qmail, Outlook Express, Netscape,
Korean web mail) and generated from a seed: header fields with addresses,
message ids, boundaries and encoded file names, boundary lines, and body
lines of identifiers (hex, URLs, paths, options, Base64 runs, numbers).
ksmend must change none of them under `-a --nomsb=model`,
`-7 --nomsb=model` and `--mime`; under `--mime` the stripped display names
among them must come back.

Usage: identifier_lines.py path/to/ksmend [--show]
"""
import random
import subprocess
import sys

HOSTS = ["mail.example.co.kr", "mx.example.org", "hanmail.example.net", "kornet.example.net",
         "unitel.example.co.kr", "chollian.example.net", "smtp.kaist.example.ac.kr"]
USERS = ["kim35", "cho0018", "lee.sw", "park_jh", "hong1998", "webmaster", "sysop"]
NAMES_ASCII = ["Kim Cheolsu", "\"Lee, Sangwoo\"", "Park Jihun", "HONG Gildong"]
# Korean display names, stripped of their 8th bit as a 7-bit relay left them.
NAMES_KOREAN = ["홍길동", "김철수", "이영희", "대화를", "박지훈 선생님"]


def hexid(rng, n, upper=True):
    s = "".join(rng.choice("0123456789abcdef") for _ in range(n))
    # at least one digit and one letter, as real ids have
    s = rng.choice("0123456789") + s[1:-1] + rng.choice("abcdef")
    return s.upper() if upper else s


def address(rng):
    return f"{rng.choice(USERS)}@{rng.choice(HOSTS)}"


def date(rng):
    day = rng.choice(["Mon", "Tue", "Wed", "Thu", "Fri"])
    return (f"{day}, {rng.randint(1, 28)} {rng.choice(['Mar', 'Apr', 'Oct'])} "
            f"{rng.randint(1996, 2005)} {rng.randint(0, 23):02}:{rng.randint(0, 59):02}:00 +0900")


def from_date(rng):
    """A date as an mbox "From " line has it (ctime)."""
    day = rng.choice(["Mon", "Tue", "Wed", "Thu", "Fri"])
    mday, month = rng.randint(1, 28), rng.choice(['Mar', 'Apr', 'Oct'])
    year, hour, minute = rng.randint(1996, 2005), rng.randint(0, 23), rng.randint(0, 59)
    return f"{day} {month} {mday:2} {hour:02}:{minute:02}:00 {year}"


def header_lines(rng):
    ip = ".".join(str(rng.randint(1, 254)) for _ in range(4))
    oe_id = f"<{hexid(rng, 12, False)}$" f"{hexid(rng, 8, False)}${hexid(rng, 8, False)}@{rng.choice(USERS)}>"
    part = f"----=_NextPart_000_{hexid(rng, 4)}_{hexid(rng, 8)}.{hexid(rng, 8)}"
    hwp = "".join(f"%{b:02X}" for b in rng.choice(["보고서", "회의록", "주소록"]).encode("euc-kr"))
    return [
        f"Received: from {rng.choice(HOSTS)} ({rng.choice(HOSTS)} [{ip}])",
        f"\tby {rng.choice(HOSTS)} (8.8.{rng.randint(5, 8)}/8.8.{rng.randint(5, 8)}) with ESMTP id "
        f"{hexid(rng, 8)}",
        f"\tfor <{address(rng)}>; {date(rng)}",
        f"Received: (qmail {rng.randint(1000, 99999)} invoked from network); {date(rng)}",
        f"Return-Path: <{address(rng)}>",
        f"Message-ID: {oe_id}",
        f"Message-ID: <{rng.randint(19960101, 20051231)}{rng.randint(100000, 999999)}."
        f"{hexid(rng, 8)}@{rng.choice(HOSTS)}>",
        f"References: <{hexid(rng, 8)}.{hexid(rng, 8)}@{rng.choice(HOSTS)}> {oe_id}",
        f"In-Reply-To: <3C{hexid(rng, 6)}.5D{hexid(rng, 6)}@{rng.choice(HOSTS)}>",
        f"Date: {date(rng)}",
        f"From: {rng.choice(NAMES_ASCII)} <{address(rng)}>",
        f"To: {address(rng)}, {address(rng)}",
        f"Cc: <{address(rng)}>",
        "MIME-Version: 1.0",
        "Content-Type: multipart/mixed;",
        f"\tboundary=\"{part}\"",
        f"X-Mailer: Microsoft Outlook Express 5.50.4522.{rng.randint(1000, 1299)}",
        f"X-MimeOLE: Produced By Microsoft MimeOLE V5.50.4522.{rng.randint(1000, 1299)}",
        f"X-Priority: {rng.randint(1, 5)}",
        f"X-UIDL: {hexid(rng, 20, False)}",
        f"Content-Disposition: attachment; filename*=euc-kr''{hwp}.hwp",
        f"Content-Type: application/octet-stream; name*=euc-kr''{hwp}.hwp",
    ], part


def body_lines(rng, part):
    words = ["".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
                     for _ in range(rng.randint(20, 40))) for _ in range(2)]
    return [
        f"--{part}",
        " ".join(f"0x{hexid(rng, 4)}" for _ in range(rng.randint(3, 6))),
        f"http://www.{rng.choice(HOSTS)}/~{rng.choice(USERS)}/index.html",
        f"ftp://ftp.{rng.choice(HOSTS)}/pub/hangul/hanterm-{rng.randint(1, 4)}.{rng.randint(0, 9)}.tar.gz",
        f"/usr/local/lib/libhangul.so.{rng.randint(0, 3)} /etc/mail/sendmail.cf",
        f"C:\\Windows\\Temp\\{rng.choice(USERS)}.hwp",
        f"./configure --prefix=/usr --with-hangul --enable-{rng.choice(['utf8', 'ksc5601'])}",
        f"MD5: {hexid(rng, 32, False)}",
        f"{words[0]} {words[1]}",
        f"Tel: 02-{rng.randint(100, 999)}-{rng.randint(1000, 9999)}, {rng.randint(1996, 2005)}-03-02 "
        f"{rng.randint(0, 23)}:{rng.randint(10, 59)}",
        f"mailto:{address(rng)}",
        f"--{part}--",
    ]


def stripped(text):
    return bytes(b & 0x7F for b in text.encode("euc-kr")).decode("ascii")


def run(ksmend, options, data):
    return subprocess.run([ksmend, *options], input=data, capture_output=True, check=True).stdout


def main():
    ksmend = sys.argv[1]
    show = "--show" in sys.argv
    rng = random.Random(1998)
    headers, bodies = [], []
    for _ in range(40):
        h, part = header_lines(rng)
        headers += h
        bodies += body_lines(rng, part)
    lines = [l.encode() + b"\n" for l in headers + bodies]
    changed_total = 0
    # One run for all lines: between two of them a line that every mode
    # leaves alone (five equal bytes), so that each line's output is found.
    separator = b"~~~~~\n"
    for options in (["-a", "--nomsb=model"], ["-7", "--nomsb=model"]):
        outs = run(ksmend, options, b"".join(l + separator for l in lines)).split(separator)[:-1]
        if len(outs) != len(lines):
            raise SystemExit(f"{options}: {len(outs)} outputs for {len(lines)} lines")
        for line, out in zip(lines, outs):
            if out != line:
                changed_total += 1
                if show or changed_total <= 10:
                    print(f"changed under {' '.join(options)}: {line!r} -> {out!r}")
    # Under --mime: the header lines in header blocks (a header of its own
    # for each message, so that every field is read as a field), the body
    # lines in a message that declares nothing.
    names = []
    folder = b""
    for k in range(0, len(headers), 22):
        # Without its Content-Type, each message is text, whose header
        # block is read field by field.
        block = [h for h in headers[k:k + 22]
                 if not h.startswith(("MIME-Version", "Content-Type", "\tboundary"))]
        korean = NAMES_KOREAN[k // 22 % len(NAMES_KOREAN)]
        names.append(korean)
        folder += (f"From {address(rng)} {from_date(rng)}\n" + "\n".join(block) +
                   f"\nSubject: test\nFrom: {stripped(korean)} <{address(rng)}>\n\n"
                   "See the lines below.\n\n").encode()
    folder += (f"From {address(rng)} {from_date(rng)}\nSubject: identifiers\n\n" +
               "\n".join(bodies) + "\n").encode()
    out = run(ksmend, ["--mime"], folder)
    out_lines = out.split(b"\n")
    expected_lines = folder.split(b"\n")
    for k, name in enumerate(names):
        want = f"From: {name} <".encode("euc-kr")
        if not any(l.startswith(want) for l in out_lines):
            changed_total += 1
            print(f"display name not restored under --mime: {name}")
    kept = [l for l in expected_lines if not l.startswith(b"From: ") or b"@" not in l.split(b"<")[0]]
    missing = [l for l in kept if l not in out_lines and not l.startswith(b"From: ")]
    for l in missing[:10]:
        print(f"changed under --mime: {l!r}")
    changed_total += len(missing)
    print(f"identifier lines: {len(lines)} lines in 2 line modes and --mime, {changed_total} changed")
    return 0 if changed_total == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
