#!/usr/bin/env python3
"""How well `ksmend --mime` restores stripped mail, and what it leaves alone.

The messages are made, from a fixed seed, of text the model was neither
trained nor tuned on (bench/nomsb_eval/: the held-out documents of each
family, written by tools/nomsb_model/generate.py), as stripped Korean mail
of the 1990s came: bodies declared EUC-KR or declaring nothing, in 8bit and
Quoted-Printable, with quoted replies, signatures, option tables, a
stripped Subject and a stripped display name in From. Beside them, risk
folders of plain text that looks like stripped text (uuencoded files, PGP
armour, hex dumps, tables of numbers, emoticons, romanised Korean,
identifiers) and English messages, which must come out byte for byte.

    mime_eval.py score KSMEND [--floors]   the table; with --floors, status 1
                                           below the floors (the test)
    mime_eval.py folders DIR               writes the folders, to look at
    mime_eval.py families WORK MIME_READ   the same by family left out of
                                           the model's training (WORK: what
                                           tools/nomsb_model/generate.py left)

Lines are scored by kind, as the model's own evaluation scores them:
prose, mixed (Korean beside ASCII words, options, numbers, brackets), with
symbols or Hanja, short (under 40 bytes).
"""
import gzip
import os
import random
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FROM_LINE = "From kim@example.ac.kr Tue Jan  6 10:00:00 1998\n"
MESSAGES = 225

# What the table must keep: below any of these the test fails.
FLOORS = {
    ("line", "prose"): 98.0,
    ("line", "mixed"): 93.0,
    ("line", "symbols or Hanja"): 55.0,
    ("field", "Subject and From"): 95.0,
    ("message", "whole messages"): 70.0,
}

FAMILY = ["김", "이", "박", "최", "정", "강", "조", "윤", "장", "임", "한", "오", "서", "신"]
GIVEN = ["철수", "영희", "민수", "지훈", "수진", "현우", "지영", "성민", "은정", "동현"]


def lines_of(name):
    with gzip.open(os.path.join(HERE, "nomsb_eval", f"{name}.txt.gz")) as f:
        return f.read().split(b"\n")[:-1]


def strip(b):
    return bytes(c & 0x7F for c in b)


def kind_of(line):
    """As tools/nomsb_model/generate.py sorts lines."""
    if len(line) < 40:
        return "short"
    text = line.decode("euc_kr", "replace")
    if re.search("[^\x00-\x7f\uac00-\ud7a3]", text):
        return "symbols or Hanja"
    if re.search("[A-Za-z0-9<>\\[\\]{}%_/=@#$&*+|\\\\]", text):
        return "mixed"
    return "prose"


def qp(body):
    """Quoted-Printable of 7-bit text: '=' and trailing blanks escaped."""
    out = []
    for line in body.split(b"\n"):
        line = line.replace(b"=", b"=3D")
        if line.endswith((b" ", b"\t")):
            line = line[:-1] + b"=%02X" % line[-1]
        out.append(line)
    return b"\n".join(out)


def stripped_messages(rng, korean, messages=MESSAGES):
    """(message bytes, [(kind, expected line, is_scored)...], subject, name)."""
    out = []
    for n in range(messages):
        start = rng.randrange(len(korean) - 12)
        body = korean[start:start + rng.randint(3, 12)]
        name = rng.choice(FAMILY) + rng.choice(GIVEN)
        subject = korean[rng.randrange(len(korean))].decode("euc_kr").split()[:3]
        subject = " ".join(subject).encode("euc_kr")
        shape = n % 6
        lines = []  # (line as written in the mail, expected output, scored kind or None)
        if shape == 3:
            # A reply: the quoted message first, stripped too.
            lines.append((b"> " + strip(body[0]), b"> " + body[0], kind_of(body[0])))
            lines.append((b">", b">", None))
            lines.append((b"> " + strip(body[1]), b"> " + body[1], kind_of(body[1])))
            lines.append((b"", b"", None))
            body = body[2:] or body
        for l in body:
            lines.append((strip(l), l, kind_of(l)))
        if shape == 4:
            # A signature under the text.
            sig = (name + " 드림").encode("euc_kr")
            lines += [(b"", b"", None), (b"-- ", b"-- ", None), (strip(sig), sig, "short")]
        if shape == 5:
            # Options and commands beside the Korean, as a how-to mail has.
            table = [b"  --prefix=/usr/local   -j4   make install",
                     b"  ./configure --with-hangul && make"]
            lines = lines[:2] + [(t, t, None) for t in table] + lines[2:]
        declared = shape % 3  # 0: euc-kr 8bit, 1: euc-kr Quoted-Printable, 2: nothing
        text = b"\n".join(w for w, _, _ in lines) + b"\n"
        head = (FROM_LINE.encode() + b"From: " + strip(name.encode("euc_kr")) +
                b" <kim%d@example.ac.kr>\nTo: lee@example.kr\nSubject: " % n + strip(subject) +
                b"\nMessage-ID: <%d.eval@example.ac.kr>\n" % n)
        if declared == 0:
            head += b"MIME-Version: 1.0\nContent-Type: text/plain; charset=euc-kr\n" \
                    b"Content-Transfer-Encoding: 8bit\n"
        elif declared == 1:
            head += b"MIME-Version: 1.0\nContent-Type: text/plain; charset=euc-kr\n" \
                    b"Content-Transfer-Encoding: quoted-printable\n"
            text = qp(text)
        message = head + b"\n" + text + b"\n"
        out.append((message, lines, subject, name.encode("euc_kr")))
    return out


def risk_messages(rng, english):
    """Plain text that looks like stripped text: each must come out as it came."""
    def uuencoded():
        data = bytes(rng.randrange(256) for _ in range(rng.randint(200, 600)))
        rows = [b"begin 644 report.hwp"]
        for k in range(0, len(data), 45):
            chunk = data[k:k + 45]
            row = bytes([32 + len(chunk)])
            for j in range(0, len(chunk), 3):
                c = chunk[j:j + 3].ljust(3, b"\0")
                v = int.from_bytes(c, "big")
                row += bytes(32 + ((v >> s) & 63) or 96 for s in (18, 12, 6, 0))
            rows.append(row.replace(b" ", b"`"))
        return rows + [b"`", b"end"]

    def pgp():
        import base64
        rows = [b"-----BEGIN PGP SIGNATURE-----", b"Version: GnuPG v1.0.6 (GNU/Linux)", b""]
        blob = base64.b64encode(bytes(rng.randrange(256) for _ in range(200)))
        rows += [blob[k:k + 64] for k in range(0, len(blob), 64)]
        return rows + [b"=" + blob[:4], b"-----END PGP SIGNATURE-----"]

    def hexdump():
        rows = []
        for k in range(rng.randint(4, 10)):
            data = bytes(rng.randrange(256) for _ in range(16))
            rows.append(b"%08x  " % (k * 16) + b" ".join(b"%02x" % c for c in data) +
                        b"  |" + bytes(c if 32 <= c < 127 else 46 for c in data) + b"|")
        return rows

    def numbers():
        return [b" ".join(b"%d" % rng.randrange(100000) for _ in range(rng.randint(4, 9)))
                for _ in range(rng.randint(3, 8))]

    def emoticons():
        faces = [b"^^", b"^^;", b":)", b":-)", b"T_T", b"-_-;", b"^_^", b"(^o^)", b"o_O", b";-)"]
        return [b"Thanks " + rng.choice(faces) + b" see you " + rng.choice(faces)
                for _ in range(rng.randint(2, 5))]

    def romanised():
        words = [b"annyeonghaseyo", b"gamsahamnida", b"jal", b"jinaeseyo", b"hoeui", b"naeil",
                 b"ohu", b"se", b"si", b"bangap", b"seumnida", b"saranghae", b"Seoul", b"Busan"]
        return [b" ".join(rng.choice(words) for _ in range(rng.randint(3, 9)))
                for _ in range(rng.randint(2, 6))]

    def identifiers():
        return [b"/usr/local/lib/libhangul.so.1 " + b"%x" % rng.getrandbits(64),
                b"<" + b"%x" % rng.getrandbits(48) + b".A0B1C2@mail.example.co.kr>",
                b"http://www.example.co.kr/~kim/index.cgi?id=%d&q=G2C0" % rng.randrange(999),
                b"MD5 (ksc5601.tar.gz) = " + b"%032x" % rng.getrandbits(128),
                b"C:\\WINDOWS\\TEMP\\~WRL%04d.tmp" % rng.randrange(9999)]

    english = [l for l in english if max(l, default=0) < 0x80]  # as English mail is
    kinds = [("uuencoded files", uuencoded), ("PGP armour", pgp), ("hex dumps", hexdump),
             ("tables of numbers", numbers), ("emoticons", emoticons),
             ("romanised Korean", romanised), ("identifiers", identifiers),
             ("English", lambda: english[(s := rng.randrange(len(english) - 8)):s + 8])]
    out = []
    for n in range(40 * len(kinds)):
        kind, make = kinds[n % len(kinds)]
        body = b"\n".join(make()) + b"\n"
        head = FROM_LINE.encode() + b"From: Kim <kim@example.kr>\nSubject: Re: files\n"
        declared = n // len(kinds) % 3
        if declared == 0:
            head += b"MIME-Version: 1.0\nContent-Type: text/plain; charset=euc-kr\n"
        elif declared == 1:
            head += b"MIME-Version: 1.0\nContent-Type: text/plain; charset=us-ascii\n"
        out.append((kind, head + b"\n" + body + b"\n"))
    return out


def split_messages(data):
    """The messages of a folder, each with the empty line that ends it."""
    return re.split(rb"(?<=\n\n)(?=" + re.escape(FROM_LINE.encode()) + rb")", data)


def convert(ksmend, data):
    return subprocess.run([ksmend, "--mime", "--jobs", "1"], input=data, capture_output=True,
                          check=True).stdout


def body_of(message):
    head, _, body = message.partition(b"\n\n")
    return head, body


def header_value(head, name):
    m = re.search(rb"^" + name + rb": (.*)$", head, re.M)
    return m.group(1) if m else b""


def score_stripped(convert_folder, korean, messages=MESSAGES):
    """Counts of lines, fields and whole messages restored exactly."""
    rng = random.Random(1998)
    stripped = stripped_messages(rng, korean, messages)
    out = split_messages(convert_folder(b"".join(m for m, _, _, _ in stripped)))
    if len(out) != len(stripped):
        raise SystemExit(f"{len(out)} messages out of {len(stripped)}")
    counts = {}

    def count(group, kind, ok):
        total, good = counts.get((group, kind), (0, 0))
        counts[group, kind] = (total + 1, good + bool(ok))

    untouched = 0
    for (message, lines, subject, name), got in zip(stripped, out):
        head, body = body_of(got)
        got_lines = body.rstrip(b"\n").split(b"\n")
        whole = len(got_lines) == len(lines)
        for k, (_, want, kind) in enumerate(lines):
            ok = k < len(got_lines) and got_lines[k] == want
            whole &= ok
            if kind is not None:
                count("line", kind, ok)
        subject_ok = header_value(head, b"Subject") == subject
        name_ok = header_value(head, b"From").startswith(name + b" <")
        count("field", "Subject and From", subject_ok)
        count("field", "Subject and From", name_ok)
        whole &= subject_ok and name_ok
        count("message", "whole messages", whole)
        untouched += got == message
    return counts, untouched, stripped


def score(ksmend):
    korean = lines_of("korean")
    english = lines_of("english")
    counts, untouched, stripped = score_stripped(lambda data: convert(ksmend, data), korean)

    def count(group, kind, ok):
        total, good = counts.get((group, kind), (0, 0))
        counts[group, kind] = (total + 1, good + bool(ok))

    # The same lines read one by one in the line mode, for comparison.
    scored = [(w, kind) for _, lines, _, _ in stripped for _, w, kind in lines if kind is not None]
    separator = b"~~~~~\n"
    line_out = subprocess.run([ksmend, "-a", "--nomsb=model"],
                              input=b"".join(strip(w) + b"\n" + separator for w, _ in scored),
                              capture_output=True, check=True).stdout.split(separator)[:-1]
    for (w, kind), o in zip(scored, line_out):
        count("-a --nomsb=model", kind, o == w + b"\n")
    risk = risk_messages(random.Random(5601), english)
    risk_out = split_messages(convert(ksmend, b"".join(m for _, m in risk)))
    changed = {}
    for (kind, message), got in zip(risk, risk_out):
        changed.setdefault(kind, [0, 0])
        changed[kind][0] += 1
        changed[kind][1] += got != message
    return counts, untouched, changed, len(stripped)


def families(work, mime_read):
    """--mime on mail made of each family's held-out lines, read with the
    table trained without that family (tools/nomsb_model/generate.py WORK
    leaves both in WORK): a table of markdown."""
    import glob
    kinds = ["prose", "mixed", "symbols or Hanja", "short"]
    rows = ["| family left out | messages | prose | mixed | symbols or Hanja | short "
            "| Subject and From | whole messages |", "|---|---:|---:|---:|---:|---:|---:|---:|"]
    totals = {}
    running = {}  # the families of running text, as mail is written
    for path in sorted(glob.glob(os.path.join(work, "lines-*.txt.gz"))):
        family = os.path.basename(path)[len("lines-"):-len(".txt.gz")]
        table = os.path.join(work, f"without-{family}.bin")
        with gzip.open(path) as f:
            korean = f.read().split(b"\n")[:-1]
        if len(korean) < 40:
            continue

        def read(data, table=table):
            return subprocess.run([mime_read, table], input=data, capture_output=True,
                                  check=True).stdout
        counts, _, stripped = score_stripped(read, korean, 75)
        for key, (t, g) in counts.items():
            for sums in (totals, running) if family not in ("word-list", "Hanja-dictionary") else (totals,):
                old = sums.get(key, (0, 0))
                sums[key] = (old[0] + t, old[1] + g)

        def cell(c, group, kind):
            t, g = c.get((group, kind), (0, 0))
            return f"{100 * g / t:.1f} %" if t else ""
        rows.append(f"| {family.replace('-', ' ')} | {len(stripped)} | " +
                    " | ".join(cell(counts, "line", k) for k in kinds) + " | " +
                    cell(counts, "field", "Subject and From") + " | " +
                    cell(counts, "message", "whole messages") + " |")

    def cell(c, group, kind):
        t, g = c.get((group, kind), (0, 0))
        return f"{100 * g / t:.1f} %" if t else ""
    for name, sums in (("running text (all but the word list and the Hanja dictionary)", running),
                       ("all", totals)):
        rows.append(f"| {name} | | " + " | ".join(cell(sums, "line", k) for k in kinds) + " | " +
                    cell(sums, "field", "Subject and From") + " | " +
                    cell(sums, "message", "whole messages") + " |")
    return "\n".join(rows) + "\n"


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "folders":
        rng = random.Random(1998)
        os.makedirs(sys.argv[2], exist_ok=True)
        stripped = stripped_messages(rng, lines_of("korean"))
        with open(os.path.join(sys.argv[2], "stripped.mbox"), "wb") as f:
            f.write(b"".join(m for m, _, _, _ in stripped))
        with open(os.path.join(sys.argv[2], "risk.mbox"), "wb") as f:
            f.write(b"".join(m for _, m in risk_messages(random.Random(5601), lines_of("english"))))
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "families":
        print(families(sys.argv[2], sys.argv[3]), end="")
        return 0
    if len(sys.argv) < 3 or sys.argv[1] != "score":
        print(__doc__)
        return 2
    counts, untouched, changed, messages = score(sys.argv[2])
    print(f"`--mime` on {messages} stripped messages made of held-out text "
          f"({untouched} came out as they went in):\n")
    print("| what | `--mime` | `-a --nomsb=model`, each line alone |")
    print("|---|---:|---:|")
    low = []
    for (group, kind), (total, good) in sorted(counts.items()):
        if group == "-a --nomsb=model":
            continue
        share = 100 * good / total
        floor = FLOORS.get((group, kind))
        mark = f" (floor {floor:.0f} %)" if floor is not None else ""
        alone = counts.get(("-a --nomsb=model", kind))
        beside = f"{100 * alone[1] / alone[0]:.1f} %" if alone else ""
        print(f"| {kind} | {share:.1f} % of {total}{mark} | {beside} |")
        if floor is not None and share < floor:
            low.append(f"{kind}: {share:.1f} % < {floor} %")
    print("\n| risk folder | messages | changed |")
    print("|---|---:|---:|")
    for kind, (total, bad) in changed.items():
        print(f"| {kind} | {total} | {bad} |")
        if bad:
            low.append(f"{kind}: {bad} messages changed")
    if "--floors" in sys.argv and low:
        print("\nbelow the floors: " + "; ".join(low))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
