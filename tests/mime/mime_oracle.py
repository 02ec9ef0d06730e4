#!/usr/bin/env python3
"""The oracle for --mime: generated folders of Korean and English messages in
every form (Quoted-Printable, Base64, 8bit, ISO-2022-KR, multipart with
attachments, charset aliases; LF and CR LF) and a table of awkward
messages, run through `ksmend --mime` (and `--mime --utf8`), then read back
by Python's email package: every text part must give the same text as in
the input, its label must name its bytes (they decode by it strictly),
every other part the same bytes, the output must have as many
messages, and it must come out unchanged when read again. Every HTML part's <meta> must name the charset its header
names, and every attachment name (written by Outlook Express as an encoded
word in quotes) must read back through Python's RFC 2231 reader.

Usage: mime_oracle.py path/to/ksmend [--report]
"""
import base64
import email
import email.header
import email.policy
import mailbox
import os
import quopri
import random
import re
import subprocess
import sys
import tempfile

KOREAN = ["오래된 편지함을 다시 열어 보니 읽을 수 없는 글자들이 가득했다.",
          "그 시절의 메일은 일곱 비트 길을 지나며 여덟째 비트를 잃곤 했다.",
          "회의는 오후 12:30에 시작합니다. 자료는 /srv/share 에 있습니다.",
          "똠방각하 뷁 햏 같은 글자는 코드 페이지 949에만 있다.",
          "제목 줄에 숨은 낱말도, 본문의 긴 글도 빠짐없이 되살아나야 한다."]
NAMES = ["주소록.zip", "회의 자료.hwp", "사진 (1).jpg", "report.pdf"]
ENGLISH = ["The minutes of our meeting are below, with the figures x =10 and y =",
           "AAAAB3NzaC1yc2EAAAADAQABAAABAQC7vbqajDhA8mKZ5y1G9l0xK3Xj2e9Zabcdef",
           "See you soon; the price is 5=3D22 and nothing more."]


def body_text(rng, korean, lines=6):
    pool = KOREAN if korean else ENGLISH
    return "\n".join(rng.choice(pool) for _ in range(lines)) + "\n"


def encode_body(text, charset, cte):
    """(declared charset, CTE, encoded body bytes with LF ends)."""
    codec = {"euc-kr": "euc_kr", "ks_c_5601-1987": "cp949", "utf-8": "utf-8",
             "iso-2022-kr": "iso2022_kr", "us-ascii": "ascii", "iso-8859-1": "latin-1"}[charset]
    if codec in ("euc_kr", "iso2022_kr") and "똠" in text:
        codec, charset = "cp949", "ks_c_5601-1987"
    if charset == "iso-2022-kr":
        raw = b"".join(line.encode(codec) + b"\n" for line in text.splitlines())
        return charset, "7bit", raw
    raw = text.encode(codec)
    if cte == "quoted-printable":
        return charset, "Quoted-Printable" if len(text) % 2 else cte, quopri.encodestring(raw)
    if cte == "base64":
        return charset, "BASE64" if len(text) % 3 == 0 else cte, base64.encodebytes(raw)
    return charset, "8bit", raw


def message(rng, n):
    kind = rng.randrange(4)
    head = (f"From sender{n}@example.kr Sun Dec 13 09:00:00 2026\n"
            f"From: sender{n}@example.kr\nSubject: test {n}\nMIME-Version: 1.0\n")
    korean = rng.random() < 0.7
    charset = rng.choice(["euc-kr", "ks_c_5601-1987", "utf-8", "iso-2022-kr"]) if korean else \
        rng.choice(["us-ascii", "iso-8859-1", "utf-8"])
    cte = rng.choice(["quoted-printable", "base64", "8bit"])
    text = body_text(rng, korean, rng.randint(1, 8))
    cs, te, body = encode_body(text, charset, cte)
    single = f"Content-Type: text/plain; charset={cs}\nContent-Transfer-Encoding: {te}\n"
    if kind < 2:
        return head.encode() + single.encode() + b"\n" + body + b"\n"
    boundary = f"=_b{n}_{rng.randrange(10**6)}"
    parts = [single.encode() + b"\n" + body]
    if kind == 3:
        blob = bytes(rng.randrange(256) for _ in range(rng.randint(1, 300)))
        name = rng.choice(NAMES)
        word = "=?ks_c_5601-1987?B?" + base64.b64encode(name.encode("cp949")).decode() + "?="
        parts.append(f"Content-Type: application/octet-stream;\n\tname=\"{word}\"\n"
                     f"Content-Transfer-Encoding: base64\n"
                     f"Content-Disposition: attachment; filename=\"{word}\"\n\n".encode() +
                     base64.encodebytes(blob))
        html = ("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                "charset=CS\"></head>\n<body><p>" + body_text(rng, korean, 2) +
                "</p></body></html>\n")
        # The meta names the charset the header will name.
        html = html.replace("CS", encode_body(html, charset, "8bit")[0])
        cs2, te2, b2 = encode_body(html, charset, "quoted-printable")
        parts.append(f"Content-Type: text/html; charset=\"{cs2}\"\n"
                     f"Content-Transfer-Encoding: {te2}\n\n".encode() + b2)
    out = head.encode() + f"Content-Type: multipart/mixed; boundary=\"{boundary}\"\n\n".encode()
    out += b"This is a multi-part message in MIME format.\n"
    for p in parts:
        out += f"--{boundary}\n".encode() + p
    return out + f"--{boundary}--\n\n".encode()


AWKWARD = {
    "nested multipart": (
        b"From a Sun Dec 13 09:00:00 2026\nMIME-Version: 1.0\n"
        b"Content-Type: multipart/mixed; boundary=outer\n\n--outer\n"
        b"Content-Type: multipart/alternative; boundary=\"inner\"\n\n--inner\n"
        b"Content-Type: text/plain; charset=euc-kr\nContent-Transfer-Encoding: base64\n\n" +
        base64.encodebytes(KOREAN[0].encode("euc_kr")) +
        b"--inner--\n--outer\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n\n"
        b"iVBORw0KGgo=\n--outer--\n\n"),
    "boundary never closes": (
        b"From b Sun Dec 13 09:00:00 2026\nMIME-Version: 1.0\n"
        b"Content-Type: multipart/mixed; boundary=open\n\n--open\n"
        b"Content-Type: text/plain; charset=euc-kr\nContent-Transfer-Encoding: quoted-printable\n\n" +
        quopri.encodestring(KOREAN[1].encode("euc_kr")) + b"\n"),
    "rfc 2231 boundary and folded type": (
        b"From c Sun Dec 13 09:00:00 2026\nMIME-Version: 1.0\nContent-Type: multipart/mixed\n"
        b"\t(a comment); boundary*0=\"two\";\n boundary*1=\"-pieces\"\n\n--two-pieces\n"
        b"Content-Type: text/plain;\n charset*=''euc-kr\nContent-Transfer-Encoding: base64\n\n" +
        base64.encodebytes(KOREAN[2].encode("euc_kr")) + b"--two-pieces--\n\n"),
    "one-line base64 body": (
        b"From d Sun Dec 13 09:00:00 2026\nMIME-Version: 1.0\n"
        b"Content-Type: text/plain; charset=EUC-KR\nContent-Transfer-Encoding: base64\n\n" +
        base64.encodebytes("짧은 글".encode("euc_kr")) + b"\n"),
    "crlf qp with soft breaks": (
        b"From e Sun Dec 13 09:00:00 2026\r\nMIME-Version: 1.0\r\n"
        b"Content-Type: text/plain; charset=ks_c_5601-1987\r\n"
        b"Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
        quopri.encodestring((KOREAN[3] * 3).encode("cp949")).replace(b"\n", b"\r\n") + b"\r\n"),
    "message/rfc822 part": (
        b"From f Sun Dec 13 09:00:00 2026\nMIME-Version: 1.0\n"
        b"Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: message/rfc822\n\n"
        b"Subject: inner\nMIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n"
        b"Content-Transfer-Encoding: base64\n\n" +
        base64.encodebytes(KOREAN[4].encode("utf-8")) + b"--m--\n\n"),
    "declared base64 that is not": (
        b"From g Sun Dec 13 09:00:00 2026\nMIME-Version: 1.0\n"
        b"Content-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: base64\n\n"
        b"This body was never encoded, whatever the header says.\n\n"),
    "from line inside a body": (
        b"From h Sun Dec 13 09:00:00 2026\nMIME-Version: 1.0\nContent-Type: text/plain\n\n"
        b"Quoted below:\n>From the archive, a line.\n\n"),
    "undeclared english with a stray =": (
        b"From i Sun Dec 13 09:00:00 2026\nSubject: plain\n\n"
        b"Dear all,\nthe figure is x =\nand the rest follows below.\n"
        b"AAAAB3NzaC1yc2EAAAADAQABAAABAQC7vbqajDhA8mKZ5y1G9l0xK3Xj2e9Zabcdefgh\nBest regards\n\n"),
}


def name_of(part, output):
    """The attachment name: in an output as Python's RFC 2231 reader gives
    it, in an input decoded from the encoded words too."""
    name = part.get_filename()
    if name and "=?" in name and not output:
        name = "".join(t.decode(c or "ascii") if isinstance(t, bytes) else t
                       for t, c in email.header.decode_header(name))
    return name


META = re.compile(rb"<meta[^>]*charset=([A-Za-z0-9_.:-]+)", re.I)


def texts(raw, output=False):
    """(content type, text or payload, name) of every leaf part of every
    message. In an output, the meta of an HTML part must agree with its
    header; the charset it names is not compared with the input's."""
    with tempfile.NamedTemporaryFile(suffix=".mbox", delete=False) as f:
        f.write(raw)
        path = f.name
    try:
        box = mailbox.mbox(path, factory=lambda fp: email.message_from_binary_file(fp))
        out = []
        for msg in box:
            parts = []
            for part in msg.walk():
                if part.is_multipart() or part.get_content_maintype() == "message":
                    continue
                payload = part.get_payload(decode=True) or b""
                if part.get_content_maintype() == "text":
                    charset = part.get_content_charset() or "us-ascii"
                    try:
                        text = payload.decode({"ks_c_5601-1987": "cp949"}.get(charset, charset))
                    except (LookupError, UnicodeDecodeError):
                        text = payload.decode("latin-1")
                        # In an output, the label of a part written as 8-bit
                        # text must name its bytes (one copied as it came
                        # keeps what it said).
                        if output and (part["Content-Transfer-Encoding"] or "").lower() == "8bit":
                            text += f" [the bytes are not {charset}]"
                    text = text.replace("\r\n", "\n").rstrip("\n")
                    meta = META.search(payload)
                    if output and meta and meta.group(1).decode().lower() != charset.lower():
                        text += f" [meta says {meta.group(1).decode()}, header says {charset}]"
                    text = re.sub(r"(<meta[^>]*charset=)[A-Za-z0-9_.:-]+", r"\1*", text, flags=re.I)
                    parts.append((part.get_content_type(), text, name_of(part, output)))
                else:
                    parts.append((part.get_content_type(), payload, name_of(part, output)))
            out.append(parts)
        box.close()
        return out
    finally:
        os.unlink(path)


def run(ksmend, data, *options):
    result = subprocess.run([ksmend, "--mime", *options], input=data, capture_output=True,
                            check=False)
    # Warnings about the input (a boundary that never closes) are fine.
    complaints = [l for l in result.stderr.splitlines()
                  if not l.startswith(b"ksmend: warning:") and b": message " not in l]
    if result.returncode != 0 or complaints:
        raise AssertionError(f"ksmend failed: {result.returncode} {result.stderr!r}")
    return result.stdout


def compare(name, ksmend, data, report):
    ok = True
    want = texts(data)
    for options in ([], ["--utf8"]):
        once = run(ksmend, data, *options)
        got = texts(once, output=True)
        parts = sum(len(m) for m in want)
        same = sum(1 for wm, gm in zip(want, got) for w, g in zip(wm, gm) if w == g)
        # What it wrote, read again, stays as it is.
        again = run(ksmend, once, *options) == once
        good = len(got) == len(want) and all(len(w) == len(g) for w, g in zip(want, got)) \
            and same == parts and again
        label = f"{name} {' '.join(options) or '(euc-kr)'}"
        if report or not good:
            print(f"{'ok  ' if good else 'FAIL'} {label}: {len(got)}/{len(want)} messages, "
                  f"{same}/{parts} parts the same, "
                  f"{'unchanged' if again else 'CHANGED'} when read again")
        if not good:
            for wm, gm in zip(want, got):
                for w, g in zip(wm, gm):
                    if w != g:
                        print(f"  want {w!r:.200}\n  got  {g!r:.200}")
                        break
        ok &= good
    return ok


def main():
    ksmend = sys.argv[1]
    report = "--report" in sys.argv
    ok = True
    for name, data in AWKWARD.items():
        ok &= compare(name, ksmend, data, report)
    for seed in (1, 2):
        rng = random.Random(seed)
        folder = b"".join(message(rng, n) for n in range(200))
        ok &= compare(f"generated folder {seed}, LF", ksmend, folder, True)
        ok &= compare(f"generated folder {seed}, CR LF", ksmend,
                      folder.replace(b"\n", b"\r\n"), True)
    print("mime oracle:", "all the same" if ok else "DIFFERENCES")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
