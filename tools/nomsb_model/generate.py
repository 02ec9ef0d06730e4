#!/usr/bin/env python3
"""Builds the language model that ksmend's --nomsb=model restorer and
detector read: a token bigram model of mail text, where a token is one ASCII
byte or one KS X 1001 character (two bytes), from Korean and English running
text shipped in Debian packages.

It fetches the packages with `apt-get download` (no installation; the text
already installed on the machine is never read), extracts them into a work
folder, reads their HTML pages, message catalogues and Mozilla language
packs, wraps their paragraphs into mail lines of at most 76 bytes,
splits the documents into training (80 %), tuning (10 %) and evaluation
(10 %) sets, counts token bigrams on the training set, smooths them
(interpolated Kneser-Ney), and quantises each cost to a byte in units of an
eighth of a bit. The detector's margin is set on the tuning set. It writes:

  src/nomsb/model.bin        the table that the build embeds
  src/nomsb/model.txt        what the table is: version line, packages, sizes
  bench/nomsb_eval/*.txt.gz  the held-out evaluation lines (Korean, English)

Usage: tools/nomsb_model/generate.py [WORK]   (WORK: build-model/ by default)
"""
import collections
import glob
import gzip
import hashlib
import html.parser
import math
import os
import re
import struct
import subprocess
import sys
import unicodedata
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model  # noqa: E402  (the model's format and Viterbi, shared with bench/)

# Package -> the files of it to read, as glob patterns inside the package.
KOREAN_PACKAGES = {
    "libreoffice-help-ko": ["usr/share/libreoffice/help/ko/**/*.html"],
    "gimp-help-ko": ["usr/share/gimp/2.0/help/ko/**/*.html"],
    "debian-faq-ko": ["usr/share/doc/debian/FAQ/ko/*.html"],
    "libreoffice-l10n-ko": ["usr/lib/libreoffice/program/resource/ko/LC_MESSAGES/*.mo"],
    "thunderbird-l10n-ko": ["usr/lib/thunderbird/extensions/*.xpi"],
    "firefox-esr-l10n-ko": ["usr/lib/firefox-esr/browser/extensions/*.xpi"],
    "installation-guide-amd64": ["usr/share/doc/installation-guide-amd64/ko/*.html"],
}
# A word list: it adds the syllable pairs inside words, and a word's first
# and last syllable beside a blank, that running text of one field lacks.
DICTIONARY_PACKAGES = {
    "hunspell-ko": ["usr/share/hunspell/ko.dic"],
}
ENGLISH_PACKAGES = {
    "debian-reference-en": ["usr/share/debian-reference/*.en.html"],
    "debian-faq": ["usr/share/doc/debian/FAQ/*.en.html"],
    "debian-handbook": ["usr/share/doc/debian-handbook/html/en-US/*.html"],
}
LINE_BYTES = 76
DISCOUNT = 0.75
# Continuation counts of every token get this much added, so that a token
# seen only at the start of a text is possible, though unlikely. Characters
# never seen in training are not read at all: the restorer's vocabulary is
# what the texts hold.
UNSEEN = 0.5
MIN_COUNT = 2  # bigrams seen fewer times are left to the back-off
# The detector must not take more English tuning lines than this for
# stripped text.
ENGLISH_FALSE_POSITIVES = 0.0


class Text(html.parser.HTMLParser):
    """The running text of an HTML page, a paragraph a line."""

    BREAKS = {"p", "div", "br", "li", "h1", "h2", "h3", "h4", "td", "th", "tr", "pre", "dt",
              "dd", "title", "table", "ul", "ol", "blockquote"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.parts, self.skip = [], 0

    def handle_starttag(self, tag, attrs):
        if tag in ("script", "style"):
            self.skip += 1
        if tag in self.BREAKS:
            self.parts.append("\n")

    def handle_endtag(self, tag):
        if tag in ("script", "style"):
            self.skip = max(0, self.skip - 1)
        if tag in self.BREAKS:
            self.parts.append("\n")

    def handle_data(self, data):
        if not self.skip:
            self.parts.append(data)


def html_paragraphs(text):
    parser = Text()
    parser.feed(text)
    return "".join(parser.parts).split("\n")


def catalogue_messages(data):
    """The translations of a GNU message catalogue (.mo)."""
    magic, _, count, _, translations = struct.unpack("<IIIII", data[:20])
    if magic != 0x950412DE:
        return []
    out = []
    for k in range(count):
        length, offset = struct.unpack("<II", data[translations + 8 * k:translations + 8 * k + 8])
        out.extend(data[offset:offset + length].decode("utf-8", "replace").split("\0"))
    return out


def language_pack_documents(path):
    """(name, messages) for each localisation file of a Mozilla language
    pack: Fluent, properties and DTD values."""
    with zipfile.ZipFile(path) as z:
        for name in sorted(z.namelist()):
            text = z.read(name).decode("utf-8", "replace") if not name.endswith("/") else ""
            if name.endswith(".ftl") or name.endswith(".properties"):
                values = [v.split("=", 1)[1] for v in text.split("\n") if "=" in v]
            elif name.endswith(".dtd"):
                values = re.findall(r'"([^"]*)"', text)
            else:
                continue
            yield f"{path}!{name}", values


def file_documents(path):
    """(name, paragraphs) of one file of a package."""
    if path.endswith(".xpi"):
        yield from language_pack_documents(path)
        return
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith(".mo"):
        yield path, catalogue_messages(data)
    else:
        yield path, html_paragraphs(data.decode("utf-8", "replace"))


def fetch(packages, work):
    """Downloads and extracts each package; returns {name: version}."""
    os.makedirs(work, exist_ok=True)
    versions = {}
    for name in packages:
        debs = glob.glob(os.path.join(work, f"{name}_*.deb"))
        if not debs:
            subprocess.run(["apt-get", "download", name], cwd=work, check=True,
                           stdout=subprocess.DEVNULL)
            debs = glob.glob(os.path.join(work, f"{name}_*.deb"))
        deb = sorted(debs)[-1]
        versions[name] = subprocess.run(["dpkg-deb", "-f", deb, "Version"], capture_output=True,
                                        text=True, check=True).stdout.strip()
        tree = os.path.join(work, name)
        if not os.path.isdir(tree):
            subprocess.run(["dpkg-deb", "-x", deb, tree], check=True)
    return versions


def wrap(para, limit=LINE_BYTES):
    """Mail lines of at most `limit` bytes in EUC-KR, broken at blanks."""
    line = b""
    for word in para.split(" "):
        try:
            w = word.encode("euc_kr")
        except UnicodeEncodeError:
            return  # a paragraph with characters outside KS X 1001 is left out
        if line and len(line) + 1 + len(w) > limit:
            yield line
            line = b""
        line = line + b" " + w if line else w
    if line:
        yield line


def documents(packages, work, hangul):
    """(document name, [EUC-KR lines]) for every file of the packages."""
    seen = collections.Counter()
    docs = []
    for package, patterns in packages.items():
        for pattern in patterns:
            for path in sorted(glob.glob(os.path.join(work, package, pattern), recursive=True)):
                for name, raw in file_documents(path):
                    # Some sources spell Hangul as decomposed jamo.
                    paras = [" ".join(unicodedata.normalize("NFC", p).split()) for p in raw]
                    paras = [p for p in paras if p]
                    docs.append((os.path.relpath(name, work), paras))
                    seen.update(set(paras))
    # Navigation and boilerplate repeat across pages: drop paragraphs found
    # in many documents.
    common = {p for p, n in seen.items() if n > 10}
    out = []
    for path, paras in docs:
        lines = []
        for para in paras:
            if para in common:
                continue
            if hangul and not re.search("[\uac00-\ud7a3]", para):
                continue
            lines.extend(wrap(para))
        if lines:
            out.append((path, lines))
    return out


def split(docs):
    """Training, tuning and evaluation documents, by a hash of the name."""
    parts = ([], [], [])
    for name, lines in docs:
        h = int(hashlib.sha256(name.encode()).hexdigest(), 16) % 10
        parts[0 if h < 8 else 1 if h == 8 else 2].append(lines)
    return parts


def train(lines, words):
    counts = collections.Counter()
    for line in lines:
        tokens = model.tokens(line + b"\n")
        counts.update(zip([model.LINE_START] + tokens[:-1], tokens))
    for word in words:
        tokens = [0x20] + model.tokens(word) + [0x20]
        counts.update(zip(tokens[:-1], tokens[1:]))
    return counts


def dictionary_words(packages, work):
    words = []
    for package, patterns in packages.items():
        for pattern in patterns:
            for path in sorted(glob.glob(os.path.join(work, package, pattern))):
                with open(path, encoding="utf-8", errors="replace") as f:
                    for entry in f:
                        word = unicodedata.normalize("NFC", entry.split("/")[0].strip())
                        if re.search("[\uac00-\ud7a3]", word):
                            try:
                                words.append(word.encode("euc_kr"))
                            except UnicodeEncodeError:
                                pass
    return sorted(set(words))


def build(counts):
    """Costs (eighths of a bit) of the smoothed model, as model.Model."""
    following = collections.Counter()  # distinct tokens after v
    total = collections.Counter()      # c(v)
    preceding = collections.Counter()  # distinct tokens before w
    for (v, w), c in counts.items():
        following[v] += 1
        total[v] += c
        preceding[w] += 1
    possible = set(range(128)) | {model.OTHER} | {w for w in preceding} | {v for v in total}
    bigram_types = sum(preceding.values()) + UNSEEN * len(possible)
    unigram = {w: (preceding[w] + UNSEEN) / bigram_types for w in possible}

    unigram_cost = [model.IMPOSSIBLE] * model.VOCABULARY
    for w, p in unigram.items():
        unigram_cost[w] = model.quantise(p)
    backoff_cost = [0] * model.VOCABULARY  # an unseen history backs off fully
    for v, c in total.items():
        backoff_cost[v] = model.quantise(DISCOUNT * following[v] / c)
    bigrams = {}
    for (v, w), c in counts.items():
        if c < MIN_COUNT:
            continue
        p = (c - DISCOUNT) / total[v] + DISCOUNT * following[v] / total[v] * unigram[w]
        bigrams[v * model.VOCABULARY + w] = model.quantise(p)
    return model.Model(unigram_cost, backoff_cost, bigrams, margin=0, version="")


def strip(line):
    return bytes(b & 0x7F for b in line)


def tune_margin(m, korean, english):
    """The least margin that takes at most ENGLISH_FALSE_POSITIVES of the
    English tuning lines for stripped text."""
    english_margins = sorted((m.margin_of(line + b"\n") for line in english), reverse=True)
    allowed = int(len(english_margins) * ENGLISH_FALSE_POSITIVES)
    margin = max(english_margins[allowed] + 1, 1)
    detected = sum(m.margin_of(strip(line) + b"\n") >= margin for line in korean)
    return margin, detected / len(korean)


def eval_lines(docs, low=40, high=76):
    return [line for lines in docs for line in lines if low <= len(line) <= high]


def main():
    work = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-model")
    versions = fetch({**KOREAN_PACKAGES, **ENGLISH_PACKAGES, **DICTIONARY_PACKAGES}, work)
    korean = documents(KOREAN_PACKAGES, work, hangul=True)
    english = documents(ENGLISH_PACKAGES, work, hangul=False)
    k_train, k_tune, k_eval = split(korean)
    e_train, e_tune, e_eval = split(english)
    train_lines = [l for d in k_train + e_train for l in d]
    words = dictionary_words(DICTIONARY_PACKAGES, work)
    counts = train(train_lines, words)
    m = build(counts)

    k_tune_lines = eval_lines(k_tune)
    e_tune_lines = eval_lines(e_tune)
    margin, detected = tune_margin(m, k_tune_lines, e_tune_lines)

    packages = " ".join(f"{p}={v}" for p, v in sorted(versions.items()))
    train_bytes = sum(len(l) + 1 for l in train_lines)
    m.margin = margin
    m.version = (f"ksmend-nomsb-model 1 bigrams={len(m.bigrams)} margin={margin} "
                 f"trained-on={train_bytes}B+{len(words)}words {packages}")
    blob = m.to_bytes()
    out = os.path.join(ROOT, "src", "nomsb")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "model.bin"), "wb") as f:
        f.write(blob)
    with open(os.path.join(out, "model.txt"), "w") as f:
        f.write(f"version: {m.version}\n")
        f.write(f"size: {len(blob)}\n")
        f.write(f"sha256: {hashlib.sha256(blob).hexdigest()}\n")
        f.write(f"documents: korean {len(korean)} ({len(k_train)} train, {len(k_tune)} tune, "
                f"{len(k_eval)} eval), english {len(english)} ({len(e_train)} train, "
                f"{len(e_tune)} tune, {len(e_eval)} eval)\n")
        f.write(f"tuning: margin {margin} detects {detected:.4f} of stripped Korean lines, "
                f"at most {ENGLISH_FALSE_POSITIVES} of English lines\n")
    evaluation = os.path.join(ROOT, "bench", "nomsb_eval")
    os.makedirs(evaluation, exist_ok=True)
    for name, docs in (("korean", k_eval), ("english", e_eval)):
        lines = eval_lines(docs)
        with gzip.GzipFile(os.path.join(evaluation, f"{name}.txt.gz"), "wb", mtime=0) as f:
            f.write(b"".join(l + b"\n" for l in lines))
    print(m.version)
    print(f"{len(blob)} bytes; tuning: margin {margin}, detected {detected:.4f}")


if __name__ == "__main__":
    main()
