#!/usr/bin/env python3
"""The --report page as a person sees it: opened in Debian's headless
Chromium, for the sample folder, a generated folder of 10,000 messages and
a folder of hostile headers. The page's counts must equal the conversion's
own (--stats), the table hold one row per listed message, each filter show
the rows it should (the page takes its filter and search from the
address's #filter=...&q=..., as a link to it would), the search find a
Subject; hostile text must stay text. A report of the output, run through
ksmend again, shows nothing changed. Screenshots go to the test's output
folder (report/ beside the build's test logs).

Usage: report_browser.py path/to/ksmend
Exits 77 (skipped) where no chromium is installed.
"""
import html.parser
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

KSMEND = os.path.abspath(sys.argv[1])
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(os.path.dirname(KSMEND), "Testing", "report")
CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")

FILTERS = ["changed", "restored", "unsure", "warning", "unchanged"]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


class Page(html.parser.HTMLParser):
    """What the test reads of a page's DOM: the figures by data-stat, the
    message rows (their flags, whether hidden, their text), the count shown,
    every element by tag."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stats = {}
        self.rows = []
        self.tags = {}
        self.shown = None
        self.ready_ms = None
        self._stat = None
        self._row = None
        self._in_body_of_messages = False
        self._in_shown = False
        self._table = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags[tag] = self.tags.get(tag, 0) + 1
        if tag == "body":
            self.ready_ms = a.get("data-ready-ms")
        if tag == "table":
            self._table.append(a.get("id"))
        if tag == "tbody" and self._table and self._table[-1] == "messages":
            self._in_body_of_messages = True
        if tag == "tr" and self._in_body_of_messages:
            self._row = {"flags": a.get("data-f", "").split(), "hidden": "hidden" in a, "text": ""}
        if "data-stat" in a:
            self._stat = a["data-stat"]
            self.stats[self._stat] = ""
        if tag == "output" and a.get("id") == "shown":
            self._in_shown = True
            self.shown = ""

    def handle_endtag(self, tag):
        if tag == "tr" and self._row is not None:
            self.rows.append(self._row)
            self._row = None
        if tag == "tbody":
            self._in_body_of_messages = False
        if tag == "table" and self._table:
            self._table.pop()
        if tag in ("dd", "td"):
            self._stat = None
        if tag == "output":
            self._in_shown = False

    def handle_data(self, data):
        if self._row is not None:
            self._row["text"] += data
        if self._stat is not None:
            self.stats[self._stat] += data
        if self._in_shown:
            self.shown += data


def dom(path, fragment=""):
    url = "file://" + path + (("#" + fragment) if fragment else "")
    result = subprocess.run([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                             "--disable-dev-shm-usage", "--dump-dom", url],
                            capture_output=True, timeout=180)
    page = Page()
    page.feed(result.stdout.decode("utf-8", "replace"))
    return page


def screenshot(path, name, height=1800):
    os.makedirs(OUT, exist_ok=True)
    target = os.path.join(OUT, name)
    subprocess.run([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                    "--disable-dev-shm-usage", "--hide-scrollbars", f"--window-size=1400,{height}",
                    "--screenshot=" + target, "file://" + path], capture_output=True, timeout=180)
    check(os.path.exists(target), f"screenshot {name} written")
    return target


STAT_ROWS = {
    "messages": "messages",
    "text-parts": "text parts",
    "quoted-printable": "  decoded from Quoted-Printable",
    "base64": "  decoded from Base64",
    "shifted": "  shifted from ISO-2022-KR",
    "restored": "  restored from stripped Korean",
    "converted": "  converted to the output charset",
    "as-they-are": "  with nothing to change",
    "copied": "parts copied byte for byte",
    "attachments": "  attachments among them",
    "warnings": "warnings",
    "lines-read": "lines read",
    "bytes-read": "bytes read",
    "bytes-written": "bytes written",
}


def stats_of(text):
    """The --stats table as label -> number; a label met twice (the lines
    restored) under its second name."""
    table = {}
    for line in text.splitlines():
        m = re.match(r"^(.*?)\s+(\d+)$", line)
        if not m:
            continue
        label = m.group(1).rstrip()
        if label in table:
            label = "lines " + label.strip()
        table[label] = int(m.group(2))
    return table


def convert(folder, work, name, extra=()):
    out = os.path.join(work, name + ".out")
    page = os.path.join(work, name + ".html")
    started = time.monotonic()
    r = subprocess.run([KSMEND, "--mime", "--utf8", "--stats", "--force", "--report", page, *extra, folder, out],
                       capture_output=True)
    took = time.monotonic() - started
    check(r.returncode == 0, f"{name}: ksmend exit {r.returncode}: {r.stderr.decode(errors='replace')[-300:]}")
    return out, page, stats_of(r.stderr.decode("utf-8", "replace")), took


def check_page(name, page_path, stats, messages, every_filter=False):
    page = dom(page_path)
    for stat, label in STAT_ROWS.items():
        shown = page.stats.get(stat, "").strip()
        check(shown == str(stats.get(label)), f"{name}: {stat} shows {shown!r}, --stats says {stats.get(label)}")
    check(page.stats.get("lines-restored", "").strip() == str(stats.get("lines restored from stripped Korean")),
          f"{name}: lines restored as --stats")
    check(len(page.rows) == messages, f"{name}: {len(page.rows)} rows for {messages} messages")
    check(page.shown is not None and page.shown.strip() == str(messages), f"{name}: all shown at first")
    check(page.tags.get("script", 0) == 1, f"{name}: the page's own script alone")
    for f in FILTERS:
        filtered = dom(page_path, "filter=" + f)
        wanted = [f in r["flags"] for r in filtered.rows]
        visible = [not r["hidden"] for r in filtered.rows]
        check(wanted == visible, f"{name}: filter {f} shows the rows flagged {f}")
        check(filtered.shown.strip() == str(sum(wanted)), f"{name}: filter {f} counts what it shows")
        check(not every_filter or any(wanted), f"{name}: filter {f} shows some rows")
    return page


def sample():
    with tempfile.TemporaryDirectory() as work:
        folder = os.path.join(ROOT, "examples", "sample.mbox")
        out, page_path, stats, _ = convert(folder, work, "sample")
        page = check_page("sample", page_path, stats, 5)
        # A Subject as written is found, and only its message.
        row = next(r for r in page.rows if "비트" in r["text"])
        subject = "잃어버린 비트"
        found = dom(page_path, "q=" + subject)
        check(sum(not r["hidden"] for r in found.rows) == 1, "sample: the search finds one Subject")
        check(all((subject in r["text"]) != r["hidden"] for r in found.rows), "sample: the search shows what has it")
        check(bool(row), "sample: a restored Subject is listed")
        shot = screenshot(page_path, "report-sample.png")
        docs = os.environ.get("REPORT_SCREENSHOT_TO")
        if docs:
            shutil.copy(shot, docs)
        # The output read again: nothing left to change.
        _, again_path, again_stats, _ = convert(out, work, "again")
        again = dom(again_path)
        check(again.stats.get("changed", "").strip() == "0", "sample: a report of the output shows nothing changed")
        check(again.stats.get("restored-messages", "").strip() == "0", "sample: nothing restored the second time")


KOREAN = ["안녕하세요 오랜만에 편지를 씁니다", "회의는 다음 주 월요일 오후 세 시에 있습니다",
          "첨부한 파일을 확인해 주시기 바랍니다", "날씨가 많이 추워졌으니 건강 조심하세요",
          "지난번에 말씀하신 자료를 보내 드립니다", "주말에는 가족과 함께 바닷가에 다녀왔습니다"]
ENGLISH = ["Thanks for the notes from the meeting.", "The build is green again.",
           "See you at the conference next week.", "Please find the minutes attached."]


def message(rng, k):
    year = rng.randint(1995, 2006)
    date = f"Tue, {rng.randint(1, 28)} Jan {year} 10:00:00 +0900"
    subject_token = f"s{k:05d}"
    kind = k % 8
    text = rng.choice(KOREAN) + "\n" + rng.choice(KOREAN) + "\n"
    head = f"From user{k}@example.kr Tue Jan  6 10:00:00 {year}\nFrom: user{k}@example.kr\nDate: {date}\n"
    if kind == 0:  # English, untouched
        return (head + f"Subject: {subject_token} {rng.choice(ENGLISH)}\n\n" + rng.choice(ENGLISH) + "\n\n").encode()
    if kind == 1:  # 8-bit EUC-KR
        return (head + f"Subject: {subject_token} korean\nMIME-Version: 1.0\n"
                "Content-Type: text/plain; charset=euc-kr\n\n").encode() + text.encode("euc-kr") + b"\n"
    if kind == 2:  # Quoted-Printable
        import quopri
        return (head + f"Subject: {subject_token} qp\nMIME-Version: 1.0\nContent-Type: text/plain; charset=euc-kr\n"
                "Content-Transfer-Encoding: quoted-printable\n\n").encode() + \
            quopri.encodestring(text.encode("euc-kr")) + b"\n"
    if kind == 3:  # Base64
        import base64
        return (head + f"Subject: {subject_token} b64\nMIME-Version: 1.0\nContent-Type: text/plain; charset=euc-kr\n"
                "Content-Transfer-Encoding: base64\n\n").encode() + \
            base64.encodebytes(text.encode("euc-kr")) + b"\n"
    if kind == 4:  # stripped on its way
        stripped = bytes(b & 0x7F for b in (text * 2).encode("euc-kr"))
        return (head + f"Subject: {subject_token} stripped\n\n").encode() + stripped + b"\n"
    if kind == 5:  # ISO-2022-KR
        return (head + f"Subject: {subject_token} iso\nMIME-Version: 1.0\n"
                "Content-Type: text/plain; charset=iso-2022-kr\n\n").encode() + text.encode("iso-2022-kr") + b"\n"
    if kind == 7:  # stripped, with lines the reader is not sure of
        stripped = bytes(b & 0x7F for b in (text * 2).encode("euc-kr"))
        return (head + f"Subject: {subject_token} unsure\n\n").encode() + stripped + \
            b"Report ABCD EFGH from the BDFH team\nCDEF BACH GEDA\n\n"
    # A multipart cut short: a warning.
    return (head + f"Subject: {subject_token} cut\nMIME-Version: 1.0\n"
            "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nhello\n\n").encode()


def large():
    rng = random.Random(5601)
    with tempfile.TemporaryDirectory() as work:
        folder = os.path.join(work, "large.mbox")
        with open(folder, "wb") as f:
            for k in range(10000):
                f.write(message(rng, k))
        # The conversion alone, then with the page: what the page costs.
        plain_out = os.path.join(work, "plain.out")
        started = time.monotonic()
        subprocess.run([KSMEND, "--mime", "--utf8", "--force", folder, plain_out], capture_output=True)
        plain_took = time.monotonic() - started
        _, page_path, stats, took = convert(folder, work, "large")
        page = check_page("large", page_path, stats, 10000, every_filter=True)
        check(int(page.stats["unsure"]) == 1250, f"large: {page.stats['unsure']} messages unsure, 1250 made so")
        found = dom(page_path, "q=s04711")
        check(sum(not r["hidden"] for r in found.rows) == 1, "large: the search finds one Subject")
        screenshot(page_path, "report-large.png")
        size = os.path.getsize(page_path)
        print(f"large: 10000 messages, page {size} bytes ({size / 10000:.0f} a message), "
              f"ready in {page.ready_ms} ms in the browser; conversion {plain_took:.3f} s, "
              f"with --report {took:.3f} s")


HOSTILE = (b"From evil@example.com Tue Jan  6 10:00:00 1998\n"
           b"From: \"<img src=x onerror=alert(2)>\" <evil@example.com>\n"
           b"Subject: <script>alert(1)</script> & \"quotes\" 'too' \x1b[31mred\x07\n"
           b"Date: Tue, 6 Jan 98 10:00:00 +0900\n\nbody\n\n"
           b"From evil@example.com Tue Jan  6 10:00:00 1998\n"
           b"Subject: bytes \xff\xfe\x80 in no charset </td></tr><tr><td>\n\nbody\n\n")


def hostile():
    with tempfile.TemporaryDirectory() as work:
        folder = os.path.join(work, "<hostile>&.mbox")
        with open(folder, "wb") as f:
            f.write(HOSTILE)
        _, page_path, stats, _ = convert(folder, work, "hostile")
        page = dom(page_path)
        check(len(page.rows) == 2, f"hostile: two rows ({len(page.rows)})")
        check(page.tags.get("script", 0) == 1 and page.tags.get("img", 0) == 0, "hostile: no markup from the mail")
        text = " ".join(r["text"] for r in page.rows)
        for shown in ("<script>alert(1)</script>", "<img src=x onerror=alert(2)>", "\\x1B[31mred\\x07",
                      "\\xFF", "</td></tr><tr><td>", "<hostile>&.mbox"):
            check(shown in text, f"hostile: {shown!r} shown as text")


def main():
    if CHROMIUM is None:
        print("no chromium: skipped")
        return 77
    sample()
    large()
    hostile()
    if failures:
        print(f"{len(failures)} failures")
        return 1
    print("report pages: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
