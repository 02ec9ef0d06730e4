"""The format of ksmend's stripped-Hangul model and its decoder, written
plainly: the generator uses it to set the detector's margin, and it is the
reference that the C++ decoder must agree with.

A token is an ASCII byte (0..127), a KS X 1001 character (128 + its index in
the 94 x 94 table) or OTHER (any byte 0x80 and above, which stays as it is).
A cost is -8 log2 p rounded to a byte: an eighth of a bit.
"""
import math
import struct

ASCII = 128
KS = 94 * 94
OTHER = ASCII + KS
VOCABULARY = OTHER + 1
LINE_START = 0x0A  # a line follows a line feed
IMPOSSIBLE = 255   # unigram cost of a token that is no character
MAGIC = b"KSMNOMSB"


# Classes of tokens. An unseen token backs off by its class: after an
# ASCII letter, a syllable is as likely as the letter's followers in the
# texts made syllables, and after a syllable a Hanja as the syllable's
# followers made Hanja, not as either is followed by anything at all.
CLASSES = ("ascii", "syllable", "hanja", "symbol", "jamo")


def is_letter(b):
    return 0x41 <= b <= 0x5A or 0x61 <= b <= 0x7A


BLANKS = (0x20, 0x09)


def is_gap(t):
    """A blank or punctuation: any ASCII byte but a letter or a digit."""
    return t < ASCII and not (is_letter(t) or 0x30 <= t <= 0x39)


# Korean glues particles and counters to whatever word came before:
# "Draw나", "DHCPv6를", "21세기", "(www.example.org)에서". After a byte of
# each group, a character costs at most what it costs in Korean text.
GLUED_GROUPS = (b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", b"0123456789")
NO_COST = 255


def glued_group(b):
    for k, group in enumerate(GLUED_GROUPS):
        if b < ASCII and b in group:
            return k
    return None


def token_class(t):
    if t < ASCII or t == OTHER:
        return "ascii"
    lead = 0xA1 + (t - ASCII) // 94
    if 0xB0 <= lead <= 0xC8:
        return "syllable"
    if 0xCA <= lead <= 0xFD:
        return "hanja"
    return "jamo" if lead == 0xA4 else "symbol"


def ks_token(lead, trail):
    return ASCII + (lead - 0xA1) * 94 + (trail - 0xA1)


def quantise(p):
    return max(0, min(254, round(-8 * math.log2(p))))


def tokens(euc_kr):
    """Tokens of an EUC-KR line."""
    out, i = [], 0
    while i < len(euc_kr):
        b = euc_kr[i]
        if b < 0x80:
            out.append(b)
            i += 1
        elif 0xA1 <= b <= 0xFE and i + 1 < len(euc_kr) and 0xA1 <= euc_kr[i + 1] <= 0xFE:
            out.append(ks_token(b, euc_kr[i + 1]))
            i += 2
        else:
            out.append(OTHER)
            i += 1
    return out


def slot_of(key, bits):
    return ((key * 2654435761) & 0xFFFFFFFF) >> (32 - bits)


class Model:
    def __init__(self, unigram, backoff, bigrams, gap, glued, margin, version):
        """backoff[t][k]: the back-off of the history t to a token of
        CLASSES[k]; gap[k]: what a character of CLASSES[k] costs more after
        a gap that follows a character, or a blank after such a gap (0 for
        ASCII); glued[(k, t)]: what the character t costs at most after a
        byte of GLUED_GROUPS[k]."""
        self.unigram, self.backoff, self.bigrams = unigram, backoff, bigrams
        self.glued = glued
        self.gap, self.margin, self.version = gap, margin, version

    def cost(self, prev, token):
        c = self.bigrams.get(prev * VOCABULARY + token)
        if c is None:
            c = self.backoff[prev][CLASSES.index(token_class(token))] + self.unigram[token]
        g = glued_group(prev)
        if g is not None and (g, token) in self.glued:
            c = min(c, self.glued[g, token])
        return c

    def gap_cost(self, token):
        return self.gap[CLASSES.index(token_class(token))]

    def single(self, b):
        return b if b < 0x80 else OTHER

    def pair(self, line, i):
        """The KS token of the stripped pair at i, or None."""
        if i + 1 >= len(line):
            return None
        a, b = line[i], line[i + 1]
        if not (0x21 <= a <= 0x7E and 0x21 <= b <= 0x7E):
            return None
        t = ks_token(a | 0x80, b | 0x80)
        return t if self.unigram[t] != IMPOSSIBLE else None

    def viterbi(self, line):
        """(cost, restored line) of the best reading of a stripped line."""
        n = len(line)
        inf = float("inf")
        # State at position i: the last token was a single byte after ASCII
        # or nothing (0), a gap after a character (1), or a pair (2); cost
        # and back pointer (the state at the token's start).
        cost = [[inf] * 3 for _ in range(n + 1)]
        back = [[None] * 3 for _ in range(n + 1)]
        cost[0][0] = 0
        for i in range(n):
            for state in (0, 1, 2):
                c = cost[i][state]
                if c == inf:
                    continue
                if i == 0:
                    prev = LINE_START
                elif state < 2:
                    prev = self.single(line[i - 1])
                else:
                    prev = self.pair(line, i - 2)
                # Inside a run of ASCII letters no two letters follow a
                # character.
                in_word = 0 < i < n - 1 and is_letter(line[i - 1]) and is_letter(line[i]) \
                    and is_letter(line[i + 1])

                def step(t):
                    return self.cost(prev, t) + (self.gap_cost(t) if state == 1 else 0)

                t = self.single(line[i])
                # A gap right after a character keeps it in mind, and so
                # does a blank after such a gap.
                to = 1 if is_gap(t) and (state == 2 or (state == 1 and t in BLANKS)) else 0
                nc = c + step(t)
                if nc < cost[i + 1][to] and not (in_word and state == 2):
                    cost[i + 1][to], back[i + 1][to] = nc, state
                # No Hanja glued to a letter that stands for itself, no
                # character of two capitals to a capital.
                splits = state < 2 and 0 < i < n - 1 and is_letter(line[i - 1]) and \
                    is_letter(line[i]) and (not 0x41 <= line[i] <= 0x48 or all(
                        0x41 <= b <= 0x5A for b in line[i - 1:i + 2]))
                t = self.pair(line, i)
                if t is not None and not splits:
                    nc = c + step(t)
                    if nc < cost[i + 2][2]:
                        cost[i + 2][2], back[i + 2][2] = nc, state
        state = min(range(3), key=lambda k: cost[n][k])
        total = cost[n][state]
        out = bytearray(line)
        i = n
        while i > 0:
            if state == 2:
                out[i - 2] |= 0x80
                out[i - 1] |= 0x80
                state, i = back[i][2], i - 2
            else:
                state, i = back[i][state], i - 1
        return total, bytes(out)

    def ascii_cost(self, line):
        prev, total = LINE_START, 0
        for b in line:
            t = self.single(b)
            total += self.cost(prev, t)
            prev = t
        return total

    def margin_of(self, line):
        """How many cost units the best reading saves over plain ASCII."""
        return self.ascii_cost(line) - self.viterbi(line)[0]

    def to_bytes(self):
        bits = max(10, math.ceil(math.log2(len(self.bigrams) * 1.6)))
        slots = 1 << bits
        keys = [0] * slots
        costs = bytearray(slots)
        for key, c in sorted(self.bigrams.items()):
            s = slot_of(key, bits)
            while keys[s] != 0:
                s = (s + 1) & (slots - 1)
            keys[s] = key + 1
            costs[s] = c
        version = self.version.encode("ascii")
        head = MAGIC + struct.pack("<IIII", len(version), VOCABULARY, self.margin, bits)
        body = version + b"\0" * (-len(version) % 4)
        tables = bytes(self.unigram) + bytes(b for row in self.backoff for b in row)
        tables += b"\0" * (-len(tables) % 4)
        gap = struct.pack("<5b3x", 0, *self.gap[1:])
        glued = bytearray([NO_COST]) * (len(GLUED_GROUPS) * KS)
        for (k, t), c in self.glued.items():
            glued[k * KS + t - ASCII] = c
        return (head + body + tables + struct.pack(f"<{slots}I", *keys) + bytes(costs) + gap +
                bytes(glued))
