#!/usr/bin/env python3
"""Round trip on real Korean text: encode KSC-5601 paragraphs with Python's
own encoders (quopri, base64, email.header, the iso2022_kr codec and a
7-bit strip), run ksmend over each folder, and expect the original bytes
back line for line.

Usage: round_trip.py path/to/ksmend
"""
import base64
import email.charset
import email.header
import quopri
import subprocess
import sys

PARAGRAPHS = [
    "오래된 편지함을 다시 열어 보니 읽을 수 없는 글자들이 가득했다.",
    "그 시절의 메일은 일곱 비트 길을 지나며 여덟째 비트를 잃곤 했다.",
    "우리는 한 줄씩 읽고 어떤 꼴인지 가려낸 다음 알맞게 풀어 쓴다.",
    "제목 줄에 숨은 낱말도, 본문의 긴 글도 빠짐없이 되살아나야 한다.",
    "Hello, 세상! 2026년 12월 13일, 서울에서 보냅니다.",
    "따옴표로 인쇄할 수 있는 꼴과 베이스 육십사 꼴이 섞여 있어도 괜찮다.",
]
# Lines of nothing but Hangul and blanks: the shape that stripped mail has.
# None holds a syllable whose stripped bytes are both numeric-context
# (such as 0xBAB8, ':8'): those stay as they are, so that times and numbers
# survive.
HANGUL_ONLY = [
    "오래된 편지함을 다시 열어 살피니",
    "그 시절의 메일은 여덟째 비트를 잃곤 했다",
    "한글 편지를 다시 읽게 되어 참 기쁘다",
    "제목 줄에 숨은 말까지 빠짐없이 되살아난다",
]


def ks(text):
    return text.encode("euc_kr")


def run(ksmend, folder, *options):
    result = subprocess.run([ksmend, *options], input=folder, capture_output=True, check=False)
    if result.returncode != 0 or result.stderr:
        raise AssertionError(f"ksmend {options} failed: {result.returncode} {result.stderr!r}")
    return result.stdout


def check(name, got, want):
    if got == want:
        print(f"ok   {name}")
        return True
    print(f"FAIL {name}")
    got_lines, want_lines = got.split(b"\n"), want.split(b"\n")
    for i, (g, w) in enumerate(zip(got_lines, want_lines)):
        if g != w:
            print(f"  line {i + 1}:\n    got  {g!r}\n    want {w!r}")
            break
    else:
        print(f"  {len(got_lines)} lines, expected {len(want_lines)}")
    return False


def main():
    ksmend = sys.argv[1]
    body = b"".join(ks(p) + b"\n" for p in PARAGRAPHS)
    ok = True

    # Quoted-Printable, with soft line breaks where lines are long.
    ok &= check("quoted-printable", run(ksmend, quopri.encodestring(body)), body)

    # Base64 in 76-column lines; the last line of the block is short.
    encoded = base64.encodebytes(body)
    ok &= check("base64", run(ksmend, encoded), body)

    # ISO-2022-KR, one line at a time as mailers wrote it.
    iso = b"".join(p.encode("iso2022_kr") + b"\n" for p in PARAGRAPHS)
    ok &= check("iso-2022-kr", run(ksmend, iso), body)

    # Header lines with B and Q encoded words.
    headers, want = b"", b""
    for p in PARAGRAPHS[:4]:
        for encoding in (email.charset.BASE64, email.charset.QP):
            charset = email.charset.Charset("euc-kr")
            charset.header_encoding = encoding
            word = email.header.Header(p, charset, maxlinelen=10**6).encode()
            headers += b"Subject: " + word.encode("ascii") + b"\n"
            want += b"Subject: " + ks(p) + b"\n"
    ok &= check("header words", run(ksmend, headers), want)

    # Stripped 8th bits, restored under -a and under -7.
    hangul = b"".join(ks(p) + b"\n" for p in HANGUL_ONLY)
    stripped = bytes(b & 0x7F for b in hangul)
    ok &= check("nomsb -a", run(ksmend, stripped, "-a"), hangul)
    ok &= check("nomsb -7", run(ksmend, stripped, "-7"), hangul)
    ok &= check("nomsb left alone", run(ksmend, stripped), stripped)

    # Every form in one folder, separated by blank lines.
    mixed = b"\n".join([quopri.encodestring(body), encoded, iso, headers, stripped])
    want_mixed = b"\n".join([body, body, body, want, hangul])
    ok &= check("mixed folder -a", run(ksmend, mixed, "-a"), want_mixed)

    # --utf8: every form comes back as the UTF-8 text, header words from
    # their own charsets (split words joined), a CP949-only syllable too.
    utf8 = lambda data: data.decode("cp949").encode("utf-8")
    ok &= check("mixed folder -a --utf8", run(ksmend, mixed, "-a", "--utf8"), utf8(want_mixed))
    cp949_text = "똠방각하 뷁 햏: syllables that only code page 949 has, and KS X 1001 lacks\n".encode("cp949")
    ok &= check("cp949 base64 --utf8", run(ksmend, base64.encodebytes(cp949_text), "--utf8"),
                utf8(cp949_text))
    # UTF-8 bodies: characters split across Base64 lines and soft line
    # breaks are whole again.
    utf8_body = body.decode("euc_kr").encode("utf-8")
    ok &= check("utf-8 base64 --utf8", run(ksmend, base64.encodebytes(utf8_body), "--utf8"),
                utf8_body)
    ok &= check("utf-8 quoted-printable --utf8",
                run(ksmend, quopri.encodestring(utf8_body), "--utf8"), utf8_body)
    words, want_words = b"", b""
    for p in PARAGRAPHS[:3]:
        for charset in ("utf-8", "euc-kr"):
            header = email.header.Header(p, charset, maxlinelen=40)  # split into several words
            words += b"Subject: " + header.encode(linesep=" ").encode("ascii") + b"\n"
            want_words += b"Subject: " + p.encode("utf-8") + b"\n"
        iso = base64.b64encode(p.encode("iso2022_kr")).decode("ascii")
        words += f"Subject: =?ISO-2022-KR?B?{iso}?=\n".encode("ascii")
        want_words += b"Subject: " + p.encode("utf-8") + b"\n"
    ok &= check("header words --utf8", run(ksmend, words, "--utf8"), want_words)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
