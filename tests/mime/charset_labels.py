#!/usr/bin/env python3
"""The charset table of --mime: every text part's label must name the
charset its bytes are in, in both outputs (KSC-5601 and UTF-8), and its
text must be the text that was sent.

Rows: ISO-2022-KR that came Quoted-Printable or Base64; labels that are no charset (korean, x-unknown, unknown-8bit, a name
of 10 KB) over EUC-KR, UTF-8 and bytes that are neither; Korean mislabelled
as Latin-1, Windows-1252 or US-ASCII; real Latin-1 in three languages
(which stays Latin-1); CP949's extra syllables; an 8-byte KS X 1001 jamo
sequence; encoded words in a charset that is none. Python's codecs are the
oracle: its EUC-KR reads the 8-byte sequences as the syllables they spell.

Usage: charset_labels.py path/to/ksmend
"""
import base64
import email
import email.policy
import os
import subprocess
import sys
import tempfile

KSMEND = os.path.abspath(sys.argv[1])

KOREAN = "오래된 편지함을 다시 열어 보니 읽을 수 없는 글자들이 가득했다.\n"
FRENCH = "Ça a été très élégant, à bientôt à Genève.\n"
GERMAN = "Grüße aus München: schöne Füße, süße Äpfel.\n"
SPANISH = "¿Qué tal? Mañana iré a la montaña con Begoña.\n"
EXTENDED = "똠방각하 뷁 햏 같은 글자는 코드 페이지 949에만 있다.\n"
JAMO = b"\xa4\xd4\xa4\xa8\xa4\xc7\xa4\xb1"  # filler, ㄸ, ㅗ, ㅁ: the syllable 똠

CODECS = {"euc-kr": "euc_kr", "cp949": "cp949", "utf-8": "utf-8", "iso-8859-1": "latin-1",
          "windows-1252": "cp1252", "us-ascii": "ascii", "ks_c_5601-1987": "cp949"}


def row(name, label, body, text, cte="8bit", kept=False):
    """A part labelled `label` holding `body`, whose text is `text`; with
    `kept`, its bytes and label must stay as they are."""
    return dict(name=name, label=label, body=body, text=text, cte=cte, kept=kept)


def rows():
    euc = KOREAN.encode("euc_kr")
    utf = KOREAN.encode("utf-8")
    neither = b"\x80\x81\xff binary \xfe\n"
    out = []
    for label in ("korean", "x-unknown", "unknown-8bit", "x" * 10240):
        short = label[:12]
        out.append(row("%s over EUC-KR" % short, label, euc, KOREAN))
        out.append(row("%s over EUC-KR, QP" % short, label, euc, KOREAN, "quoted-printable"))
        out.append(row("%s over UTF-8" % short, label, utf, KOREAN))
        out.append(row("%s over neither" % short, label, neither, None, kept=True))
    for label in ("iso-8859-1", "windows-1252", "us-ascii"):
        out.append(row("Korean labelled %s" % label, label, euc, KOREAN))
        out.append(row("Korean labelled %s, QP" % label, label, euc, KOREAN, "quoted-printable"))
    for lang, text in (("French", FRENCH), ("German", GERMAN), ("Spanish", SPANISH)):
        out.append(row("%s in Latin-1" % lang, "iso-8859-1", text.encode("latin-1"), text))
        out.append(row("%s in Latin-1, QP" % lang, "iso-8859-1", text.encode("latin-1"), text,
                       "quoted-printable"))
    for label in ("euc-kr", "ks_c_5601-1987"):
        out.append(row("CP949 syllables labelled %s, QP" % label, label,
                       EXTENDED.encode("cp949"), EXTENDED, "quoted-printable"))
        out.append(row("KS X 1001 labelled %s, QP" % label, label, euc, KOREAN,
                       "quoted-printable"))
    out.append(row("8-byte jamo sequence", "euc-kr", b"an old name: " + JAMO + b"\n",
                   "an old name: 똠\n", "quoted-printable"))
    # ISO-2022-KR that came transfer-encoded is shifted too.
    iso = (KOREAN * 3).encode("iso2022_kr")
    out.append(row("ISO-2022-KR in Base64", "iso-2022-kr", iso, KOREAN * 3, "base64"))
    out.append(row("ISO-2022-KR in QP", "iso-2022-kr", iso, KOREAN * 3, "quoted-printable"))
    return out


def encode(body, cte):
    if cte == "base64":
        return base64.encodebytes(body).rstrip(b"\n")
    if cte == "quoted-printable":
        return b"".join(b"=%02X" % b if b >= 0x80 or b == 0x3D else bytes([b]) for b in body)
    return body


def message(r):
    head = ("From a@example.kr Sun Dec 13 09:00:00 2026\nSubject: %s\nMIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=%s\nContent-Transfer-Encoding: %s\n\n" % (
                r["name"], r["label"], r["cte"]))
    return head.encode() + encode(r["body"], r["cte"]) + b"\n"


def check_part(r, mode, data):
    msg = email.message_from_bytes(data.split(b"\n", 1)[1], policy=email.policy.compat32)
    label = msg.get_param("charset", header="content-type")
    payload = msg.get_payload(decode=True)
    where = "%s (%s)" % (r["name"], mode)
    if r["kept"]:
        assert label == r["label"], "%s: label %r, want it kept" % (where, label[:20])
        assert payload == r["body"] + b"\n" or payload == r["body"], where + ": bytes changed"
        return
    codec = CODECS.get(label.lower())
    assert codec, "%s: label %r is no charset" % (where, label[:20])
    try:
        text = payload.decode(codec)
    except UnicodeDecodeError as e:
        raise AssertionError("%s: the bytes are not %s: %s" % (where, label, e))
    assert text.rstrip("\n") == r["text"].rstrip("\n"), "%s: text %r" % (where, text)


def check_words(mode, ksmend_args):
    """Encoded words in a charset that is no charset: judged by their bytes;
    bytes that read in none stay encoded."""
    korean = base64.b64encode("회의 자료".encode("euc_kr")).decode()
    garbage = base64.b64encode(b"\x80\x81\xff\xfe").decode()
    data = ("From a@example.kr Sun Dec 13 09:00:00 2026\nSubject: =?korean?B?%s?=\n"
            "Comments: =?unknown-8bit?B?%s?=\n\nbody\n" % (korean, garbage)).encode()
    out = subprocess.run([KSMEND] + ksmend_args, input=data, capture_output=True, check=True).stdout
    subject = out.split(b"Subject: ")[1].split(b"\n")[0]
    comments = out.split(b"Comments: ")[1].split(b"\n")[0]
    want = "회의 자료".encode("utf-8" if "--utf8" in ksmend_args else "euc_kr")
    assert subject == want, "word in 'korean' (%s): %r" % (mode, subject)
    assert comments == ("=?unknown-8bit?B?%s?=" % garbage).encode(), \
        "word that reads in no charset (%s): %r" % (mode, comments)


def main():
    count = 0
    with tempfile.TemporaryDirectory() as work:
        for mode, args in (("KSC-5601", ["--mime"]), ("UTF-8", ["--mime", "--utf8"])):
            for r in rows():
                out = subprocess.run([KSMEND] + args, input=message(r), capture_output=True,
                                     check=True, cwd=work).stdout
                check_part(r, mode, out)
                count += 1
            check_words(mode, args)
    print("charset labels: %d parts in both outputs, every label names its bytes" % count)


main()
