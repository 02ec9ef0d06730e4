#!/usr/bin/env python3
"""Evaluates the stripped-Hangul restorers on held-out text: Korean lines of
40 to 76 bytes (EUC-KR) stripped of their 8th bit, and English lines, from
documents the model was not trained or tuned on (bench/nomsb_eval/, written
by tools/nomsb_model/generate.py). Prints one table, the byte-pair rules
beside the model.

Usage: bench/nomsb_eval.py path/to/ksmend
"""
import gzip
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def lines_of(name):
    with gzip.open(os.path.join(HERE, "nomsb_eval", f"{name}.txt.gz")) as f:
        return f.read().split(b"\n")[:-1]


# Between two lines, so that each line's output can be found even when a
# line is taken for Quoted-Printable and pulls the next one in: five equal
# bytes make it plain, and '~~' is no character of any table.
SEPARATOR = b"~~~~~\n"


def run(ksmend, options, lines):
    out = subprocess.run([ksmend, *options], input=b"".join(l + b"\n" + SEPARATOR for l in lines),
                         capture_output=True, check=True).stdout
    result = [piece[:-1] if piece.endswith(b"\n") else piece + b"(joined)"
              for piece in out.split(SEPARATOR)[:-1]]
    if len(result) != len(lines):
        raise SystemExit(f"{options}: {len(result)} lines out of {len(lines)}")
    return result


def percent(part, whole):
    return f"{100 * part / whole:.2f} %"


def main():
    ksmend = sys.argv[1]
    korean = lines_of("korean")
    english = lines_of("english")
    stripped = [bytes(b & 0x7F for b in l) for l in korean]
    rows = []
    for name, method in (("rules", []), ("model", ["--nomsb=model"])):
        forced = run(ksmend, ["-7", *method], stripped)
        auto = run(ksmend, ["-a", *method], stripped)
        english_auto = run(ksmend, ["-a", *method], english)
        english_forced = run(ksmend, ["-7", *method], english)
        rows.append((name,
                     percent(sum(o == w for o, w in zip(forced, korean)), len(korean)),
                     percent(sum(o == w for o, w in zip(auto, korean)), len(korean)),
                     percent(sum(o != s for o, s in zip(auto, stripped)), len(korean)),
                     percent(sum(o != e for o, e in zip(english_auto, english)), len(english)),
                     percent(sum(o != e for o, e in zip(english_forced, english)), len(english))))
    print(f"Held-out lines: {len(korean)} Korean (stripped), {len(english)} English.\n")
    print("| restorer | Korean restored exactly, -7 | Korean restored exactly, -a "
          "| Korean detected, -a | English changed, -a | English changed, -7 |")
    print("|---|---:|---:|---:|---:|---:|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
