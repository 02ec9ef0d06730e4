#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "reference/kernels_agree.h"
#include "vector/kernels.h"

namespace ksmend::vec {
namespace {

using namespace std::literals;

const Byte* bytes(std::string_view s) { return reinterpret_cast<const Byte*>(s.data()); }

class EveryTable : public testing::TestWithParam<const Kernels*> {};

// One deciding byte at every position of every length up to three blocks:
// the first block, the overlapping last one and the short copy each see it.
TEST_P(EveryTable, FindsTheSignAtEveryPositionAndLength) {
  const Kernels& k = *GetParam();
  for (std::size_t n = 0; n <= 100; ++n) {
    const std::string plain(n, 'a');
    EXPECT_EQ(k.find_scan_sign(bytes(plain), n), n);
    EXPECT_EQ(k.find_not_base64(bytes(plain), n), n);
    EXPECT_EQ(k.find_not_base64_letter(bytes(plain), n), n);
    EXPECT_FALSE(k.has_high_byte(bytes(plain), n));
    for (std::size_t p = 0; p < n; ++p) {
      std::string line = plain;
      line[p] = '=';
      EXPECT_EQ(k.find_scan_sign(bytes(line), n), p) << n << " " << p;
      EXPECT_EQ(k.find_not_base64_letter(bytes(line), n), p) << n << " " << p;
      line[p] = '\r';
      EXPECT_EQ(k.find_not_base64(bytes(line), n), n) << n << " " << p;
      EXPECT_EQ(k.find_not_base64_letter(bytes(line), n), p) << n << " " << p;
      line[p] = '\xb0';
      EXPECT_TRUE(k.has_high_byte(bytes(line), n)) << n << " " << p;
      EXPECT_EQ(k.find_not_base64(bytes(line), n), p) << n << " " << p;
    }
  }
}

// Line ends at every place of every length up to three blocks, one in
// every few bytes or one alone, and as many as asked for.
TEST_P(EveryTable, FindsLineEndsAtEveryPlace) {
  const Kernels& k = *GetParam();
  for (std::size_t n = 0; n <= 100; ++n) {
    for (const std::size_t every : {std::size_t{1}, std::size_t{7}, std::size_t{200}}) {
      for (std::size_t first = 0; first < std::min(n, every == 200 ? n : every); ++first) {
        std::string text(n, 'a');
        std::vector<std::size_t> want;
        for (std::size_t p = first; p < n; p += every) {
          text[p] = '\n';
          want.push_back(p + 1);
        }
        for (const std::size_t most : {want.size() + 1, want.size(), std::size_t{2}}) {
          std::vector<std::size_t> got(most + 1, 0);
          const std::size_t count = k.line_ends(bytes(text), n, most, got.data());
          const std::size_t wanted = std::min(most, want.size());
          ASSERT_EQ(count, wanted) << n << " " << every << " " << first << " " << most;
          for (std::size_t j = 0; j < count; ++j) EXPECT_EQ(got[j], want[j]) << n << " " << j;
          EXPECT_EQ(got[count], 0U) << "written past what it found";
        }
      }
    }
  }
}

TEST_P(EveryTable, PairsAndRunsReachTheLastByte) {
  const Kernels& k = *GetParam();
  for (std::size_t n = 0; n <= 100; ++n) {
    std::string line(n, ' ');
    for (std::size_t i = 0; i < n; ++i) line[i] = static_cast<char>('a' + i % 2);
    EXPECT_FALSE(k.has_run_of_five(bytes(line), n));
    EXPECT_FALSE(k.has_pair_candidate(bytes(line), n));
    if (n >= 5) {
      line.replace(n - 5, 5, "zzzzz");
      EXPECT_TRUE(k.has_run_of_five(bytes(line), n)) << n;
      EXPECT_FALSE(k.has_run_of_five(bytes(line), n - 1)) << n;
    }
    if (n >= 2) {
      line.replace(n - 2, 2, "0!");  // a lead byte, then a byte 0x21..0x7e
      EXPECT_TRUE(k.has_pair_candidate(bytes(line), n)) << n;
      EXPECT_FALSE(k.has_pair_candidate(bytes(line), n - 1)) << n;
    }
  }
}

TEST_P(EveryTable, DecodesBase64AndIso2022kr) {
  const Kernels& k = *GetParam();
  // 48 letters, so both vector widths take a whole block and an overlap.
  const std::string_view letters = "S29yZWFuIG1haWwgY29tZXMgYmFjaywgZXZlcnkgbGluZSEh";
  std::vector<Byte> out(36 + base64_slack);
  EXPECT_EQ(k.decode_base64(bytes(letters), letters.size() / 4, out.data()), 36U);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 36), "Korean mail comes back, every line!!");
  // A zero byte at every place, in the whole blocks and in the overlap:
  // where the first is, for the line's output ends there.
  const auto base64 = [](std::string_view data) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (std::size_t i = 0; i + 3 <= data.size(); i += 3) {
      const auto byte = [&](std::size_t at) { return unsigned{static_cast<unsigned char>(data[at])}; };
      const unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
      for (const unsigned shift : {18U, 12U, 6U, 0U}) encoded += alphabet[v >> shift & 63U];
    }
    return encoded;
  };
  for (std::size_t at = 0; at < 36; ++at) {
    std::string data = "Korean mail comes back, every line!!";
    data[at] = '\0';
    if (at + 7 < data.size()) data[at + 7] = '\0';
    const std::string zeros = base64(data);
    EXPECT_EQ(k.decode_base64(bytes(zeros), zeros.size() / 4, out.data()), at) << at;
    EXPECT_EQ(std::string(out.begin(), out.begin() + 36), data) << at;
  }

  // A shifted run at every offset and length, beside an unshifted one.
  for (std::size_t before = 0; before <= 40; ++before) {
    for (std::size_t run = 0; run <= 40; ++run) {
      const std::string plain(before, 'x');
      const std::string pairs = std::string(run, 'G').replace(0, run / 3, run / 3, ' ');
      const std::string line = "\x1b$)C" + plain + "\x0e" + pairs + "\x0f" + plain + "=";
      std::string want = plain;
      for (const char c : pairs) want += c == ' ' ? ' ' : '\xc7';
      want += plain + "=";
      std::string got(line.size() + iso2022kr_slack, '\0');
      got.resize(k.decode_iso2022kr(bytes(line), line.size(), reinterpret_cast<Byte*>(got.data())));
      ASSERT_EQ(got, want) << before << " " << run;
    }
  }
}

// EUC-KR of every length to three blocks, pairs at either parity, and at
// every place a byte that breaks it: a lone lead, a byte outside A1..FE.
TEST_P(EveryTable, JudgesEucKrAtEveryPlace) {
  const Kernels& k = *GetParam();
  for (std::size_t n = 0; n <= 200; ++n) {
    std::string text;
    for (std::size_t i = 0; text.size() < n; ++i) text += i % 5 == 4 ? "a" : "\xc7\xd1";
    text.resize(n);
    const bool whole = n == 0 || text.back() == 'a' || (text.size() - text.rfind('a') - 1) % 2 == 0;
    EXPECT_EQ(k.is_euc_kr(bytes(text), n), whole) << n;
    for (std::size_t at = 0; at < n && whole; ++at) {
      for (const char c : {'\x80', '\xa0', '\xff', 'x'}) {
        std::string broken = text;
        const bool was_high = static_cast<unsigned char>(broken[at]) >= 0x80;
        broken[at] = c;
        // An ASCII byte for a byte of a pair leaves its partner alone.
        const bool breaks = c != 'x' || was_high;
        EXPECT_EQ(k.is_euc_kr(bytes(broken), n), !breaks) << n << " " << at << " " << int(c);
      }
    }
  }
}

// Lines of either kind, a character of each width at every offset (so
// across every block end), and one broken there: a cut character, a lone
// continuation, a byte of EUC-KR. Every line starts a run of its kind.
TEST_P(EveryTable, EndsRunsOfUtf8LinesAtEveryPlace) {
  const Kernels& k = *GetParam();
  const Kernels& ref = *runnable_kernels()[0];
  for (const std::string_view character : {"\xc3\xa9"sv, "\xed\x95\x9c"sv, "\xf0\x9f\x98\x80"sv}) {
    for (const std::string_view broken : {"\xed\x95"sv, "\x80"sv, "\xc7\xd1"sv, "\xed\xa0\x80"sv}) {
      for (std::size_t at = 0; at <= 140; ++at) {
        std::string text(at, 'a');
        text += character;
        text += "b\n";
        const std::size_t second = text.size();
        text += std::string(at % 70, 'c') + std::string(broken) + "d\n";
        const std::size_t third = text.size();
        text += std::string(140 - at, 'e') + std::string(character) + std::string(character);
        const auto* s = bytes(text);
        const std::size_t n = text.size();
        EXPECT_EQ(k.utf8_lines_end(s, n, true), second) << at;
        EXPECT_EQ(k.utf8_lines_end(s + second, n - second, false), third - second) << at;
        EXPECT_EQ(k.utf8_lines_end(s + third, n - third, true), n - third) << at;
        EXPECT_EQ(k.utf8_lines_end(s + third, n - third - 1, true), 0U) << at;  // cut at the end
        for (std::size_t cut = 0; cut <= n; cut += 7)
          for (const bool utf8 : {true, false})
            ASSERT_EQ(k.utf8_lines_end(s, cut, utf8), ref.utf8_lines_end(s, cut, utf8)) << at << " " << cut;
      }
    }
  }
}

// Every sequence of three bytes from 0x80 up and after them any byte, and
// every lead of four with its second byte, a line each at shifting
// offsets: each line judged as the reference judges it.
TEST_P(EveryTable, JudgesEveryShortSequenceAsTheReference) {
  const Kernels& k = *GetParam();
  const Kernels& ref = *runnable_kernels()[0];
  const auto runs = [](const Kernels& table, std::string_view text) {
    std::vector<std::size_t> ends;
    bool utf8 = true;
    for (std::size_t at = 0; at < text.size(); utf8 = !utf8) {
      at += table.utf8_lines_end(bytes(text) + at, text.size() - at, utf8);
      ends.push_back(at);
    }
    return ends;
  };
  std::string text;
  for (unsigned a = 0x80; a < 0x100; ++a) {
    for (unsigned b = 0x80; b < 0x100; ++b) {
      for (unsigned c = 0; c < 0x100; c += (a >= 0xf0 ? 1 : 5)) {
        text.append((a ^ b ^ c) % 7, 'x');
        text += {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
        if (a >= 0xf0) text += static_cast<char>(0x80 + (b + c) % 0x50);
        text += '\n';
      }
    }
    ASSERT_EQ(runs(k, text), runs(ref, text)) << a;
    text.clear();
  }
}

// A designator, a lone escape and shift bytes at every offset of a line
// of three blocks, within a block or across its end.
TEST_P(EveryTable, DecodesEscapesAtEveryOffset) {
  const Kernels& k = *GetParam();
  const Kernels& ref = *runnable_kernels()[0];
  std::string base;
  for (int w = 0; base.size() < 190; ++w) base += w % 2 == 0 ? "\x0eGQ1[\x0f " : "mail ";
  for (const std::string_view insert : {"\x1b$)C"sv, "\x1b$)"sv, "\x1b"sv, "\x0e"sv, "\x0f\x0f"sv}) {
    for (std::size_t at = 0; at <= 150; ++at) {
      std::string line = base;
      line.insert(at, insert);
      std::string got(line.size() + iso2022kr_slack, '\0');
      std::string want(line.size() + iso2022kr_slack, '\0');
      got.resize(k.decode_iso2022kr(bytes(line), line.size(), reinterpret_cast<Byte*>(got.data())));
      want.resize(ref.decode_iso2022kr(bytes(line), line.size(), reinterpret_cast<Byte*>(want.data())));
      ASSERT_EQ(got, want) << testing::PrintToString(insert) << " at " << at;
    }
  }
}

TEST_P(EveryTable, DecodesQuotedPrintable) {
  const Kernels& k = *GetParam();
  for (std::size_t before = 0; before <= 70; ++before) {
    const std::string plain(before, 'x');
    const std::string line = plain + "=C7=D1_=00=4g=" + plain + "_";
    std::string got(line.size(), '\0');
    const auto decode = [&](bool underscores, bool zero_pair) {
      got.resize(line.size());
      got.resize(k.decode_qp(bytes(line), line.size(), underscores, zero_pair,
                             reinterpret_cast<Byte*>(got.data())));
      return got;
    };
    EXPECT_EQ(decode(false, false), plain + "\xc7\xd1_=00=4g=" + plain + "_") << before;
    EXPECT_EQ(decode(true, true), plain + "\xc7\xd1 " + std::string(1, '\0') + "=4g=" + plain + " ")
        << before;
  }
}

// Dense escapes, as Korean text is written, with digits of both cases,
// bare '=' and "=00": every table decodes as the scalar one, at every
// length and alignment (escapes across the blocks' last places too).
TEST_P(EveryTable, DecodesDenseQuotedPrintableAsTheScalarTable) {
  const Kernels& k = *GetParam();
  const Kernels& scalar = *runnable_kernels().front();
  std::mt19937 rng(1987);
  const std::string_view alphabet = "====0123456789ABCDEFabcdefG_ \n";
  for (int round = 0; round < 20000; ++round) {
    std::string line(rng() % 120, '\0');
    for (auto& c : line) c = alphabet[rng() % alphabet.size()];
    for (const bool underscores : {false, true}) {
      for (const bool zero_pair : {false, true}) {
        std::string want(line.size(), '\0');
        std::string got(line.size(), '\0');
        want.resize(scalar.decode_qp(bytes(line), line.size(), underscores, zero_pair,
                                     reinterpret_cast<Byte*>(want.data())));
        got.resize(k.decode_qp(bytes(line), line.size(), underscores, zero_pair,
                               reinterpret_cast<Byte*>(got.data())));
        ASSERT_EQ(got, want) << testing::PrintToString(line) << underscores << zero_pair;
      }
    }
  }
}

// Runs of lead bytes of every length, starting at every offset: the pairs
// alternate along a run, and a pair started by a block's last byte ends in
// the next block.
TEST_P(EveryTable, RestoresRunsOfLeadBytesAcrossBlocks) {
  for (std::size_t before = 0; before < 70; ++before) {
    for (std::size_t run = 0; run < 140; run += 1 + run / 16) {
      const std::string line = std::string(before, ' ') + std::string(run, '0') + "0!12:8";
      ASSERT_EQ(reference::first_disagreement(*GetParam(), bytes(line), line.size()), "")
          << before << " " << run;
    }
  }
}

// Random lines over all 256 bytes and over the bytes that decide, with
// runs: the fuzz target's property on a fixed sample.
TEST_P(EveryTable, AgreesWithTheReferenceOnRandomLines) {
  std::mt19937 rng(5601);
  const std::string_view deciding = "=_\x1b\x0e\x0f$)C\r\n\t 0H!~aZ+/\x7f\x80.:<?19";
  for (int round = 0; round < 20000; ++round) {
    std::string line(rng() % 200, '\0');
    const bool any_byte = round % 2 == 0;
    for (auto& c : line)
      c = any_byte ? static_cast<char>(rng() & 0xff) : deciding[rng() % deciding.size()];
    if (round % 3 == 0 && line.size() > 6) line.replace(rng() % (line.size() - 5), 5, 5, line[0]);
    ASSERT_EQ(reference::first_disagreement(*GetParam(), bytes(line), line.size()), "")
        << testing::PrintToString(line);
  }
}

// The model's first look: a place that passes at every position of every
// length, in the 64-place blocks the reader asks for; and the line's end,
// where the entry after the last place is 0 whatever bytes follow.
TEST_P(EveryTable, FirstLookMarksEveryPlaceAndStopsAtTheLineEnd) {
  const Kernels& k = *GetParam();
  const auto entry = [](std::uint32_t least, std::uint32_t gain) { return least << 20 | gain << 10; };
  std::vector<std::uint32_t> table(std::size_t{1} << 15, entry(first_look_bias, 0));  // passes nowhere
  table['Q' | 'R' << 8] = entry(0, 0);                   // passes wherever it stands
  table['a' | 'z' << 8] = entry(first_look_bias, 1);     // the place before it passes
  table['a'] = entry(first_look_bias, 1);                // ... and before 'a', NUL
  const auto marks = [&](std::string_view line, std::size_t n) {
    std::vector<std::uint64_t> blocks;
    for (std::size_t start = 0; start + 1 < n; start += 64)
      blocks.push_back(k.first_look_block(bytes(line), n, start, table.data(), 0));
    return blocks;
  };
  for (std::size_t n = 2; n <= 140; ++n) {
    for (std::size_t p = 0; p + 1 < n; ++p) {
      std::string line(n, 'b');
      line.replace(p, 2, "QR");
      std::vector<std::uint64_t> want((n + 62) / 64);
      want[p / 64] = std::uint64_t{1} << (p % 64);
      EXPECT_EQ(marks(line, n), want) << n << " " << p;
    }
    for (const std::string_view past : {"az"sv, "a\0"sv}) {  // 'z' or NUL lies past the line
      std::string line(n, 'b');
      line.replace(n - 1, 1, past);
      EXPECT_EQ(marks(line, n), std::vector<std::uint64_t>((n + 62) / 64)) << n;
    }
    std::string line(n, 'b');
    if (n >= 3) {
      line.replace(n - 2, 2, "az");
      std::vector<std::uint64_t> want((n + 62) / 64);
      want[(n - 3) / 64] = std::uint64_t{1} << ((n - 3) % 64);
      EXPECT_EQ(marks(line, n), want) << n;
    }
  }
}

std::string table_name(const testing::TestParamInfo<const Kernels*>& table) {
  return isa_name(table.param->isa);
}

INSTANTIATE_TEST_SUITE_P(Kernels, EveryTable,
                         testing::ValuesIn(runnable_kernels().begin(), runnable_kernels().end()),
                         table_name);

}  // namespace
}  // namespace ksmend::vec
