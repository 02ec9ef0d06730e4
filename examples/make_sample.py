#!/usr/bin/env python3
"""Writes sample.mbox, a small mail folder holding Korean text in every form
ksmend decodes, and sample.decoded.mbox, the folder `ksmend -a` must make of
it: the same messages with every Korean line in 8-bit KSC-5601 (EUC-KR).
The expected folder is built from the original text, not from ksmend.

Usage: python3 make_sample.py   (writes both files beside this script)
"""
import base64
import email.charset
import email.header
import os
import quopri

HERE = os.path.dirname(os.path.abspath(__file__))


def ks(text):
    return text.encode("euc_kr")


def word(text, encoding):
    charset = email.charset.Charset("euc-kr")
    charset.header_encoding = encoding
    return email.header.Header(text, charset, maxlinelen=10**6).encode().encode("ascii")


def headers(sender, subject_raw, subject_ks, extra=()):
    common = [
        b"From " + sender + b" Sun Dec 13 09:00:00 2026",
        b"From: " + sender,
        b"To: friends@example.org",
    ]
    raw = common + [b"Subject: " + subject_raw] + list(extra) + [b""]
    want = common + [b"Subject: " + subject_ks] + list(extra) + [b""]
    return raw, want


def message(sender, subject, encoding, extra, body_raw, body_want):
    raw_h, want_h = headers(sender, word(subject, encoding), ks(subject), extra)
    raw = b"\n".join(raw_h) + b"\n" + body_raw + b"\n"
    want = b"\n".join(want_h) + b"\n" + body_want + b"\n"
    return raw, want


def main():
    messages = []

    # Plain English, passed through.
    english = b"Hello,\nthe minutes of our meeting are below.\nSee you soon.\n"
    messages.append(message(b"alice@example.org", "Minutes", email.charset.QP,
                            [b"Content-Type: text/plain"], english, english))

    # Quoted-Printable body, Base64 encoded word in the subject.
    text = ks("안녕하세요, 오랜만에 편지를 씁니다.\n"
              "요즘 옛 편지함을 정리하고 있는데 한글이 모두 깨져 있더군요.\n"
              "이 프로그램으로 한 줄씩 되살리는 중입니다.\n")
    messages.append(message(b"kim@example.kr", "오랜만입니다", email.charset.BASE64,
                            [b"Content-Transfer-Encoding: quoted-printable"],
                            quopri.encodestring(text), text))

    # Base64 body, Quoted-Printable encoded word in the subject.
    text = ks("베이스 육십사로 적힌 본문입니다.\n"
              "메일 프로그램이 여러 줄로 나누어 보냈습니다.\n"
              "마지막 줄은 짧아도 앞줄에 이어서 풀립니다.\n")
    messages.append(message(b"lee@example.kr", "본문 시험", email.charset.QP,
                            [b"Content-Transfer-Encoding: base64"],
                            base64.encodebytes(text), text))

    # ISO-2022-KR body.
    lines = ["이 편지는 칠 비트 부호로 쓰였습니다.", "시프트 아웃과 시프트 인 사이가 한글입니다."]
    raw = b"".join(line.encode("iso2022_kr") + b"\n" for line in lines)
    want = b"".join(ks(line) + b"\n" for line in lines)
    messages.append(message(b"park@example.kr", "칠 비트 편지", email.charset.BASE64,
                            [b"Content-Type: text/plain; charset=iso-2022-kr"], raw, want))

    # KSC-5601 that lost its 8th bits on the way; restored by -a.
    lines = ["여덟째 비트를 잃은 편지입니다", "한글로 쓴 줄은 제 모습을 찾습니다"]
    want = b"".join(ks(line) + b"\n" for line in lines)
    raw = bytes(b & 0x7F for b in want)
    messages.append(message(b"choi@example.kr", "잃어버린 비트", email.charset.QP,
                            [b"Content-Type: text/plain"], raw, want))

    with open(os.path.join(HERE, "sample.mbox"), "wb") as f:
        f.write(b"\n".join(m[0] for m in messages))
    with open(os.path.join(HERE, "sample.decoded.mbox"), "wb") as f:
        f.write(b"\n".join(m[1] for m in messages))


if __name__ == "__main__":
    main()
