// Per-kernel throughput over lines from a seeded generator. Each benchmark
// takes the line length as its argument and reports bytes per second; the
// copy baseline is the floor that any pass over the bytes costs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "charset/cp949.h"
#include "classify/classify.h"
#include "common/byte_sink.h"
#include "common/line_source.h"
#include "decode/decode.h"
#include "line_loop/line_filter.h"
#include "nomsb/model.h"
#include "vector/kernels.h"

namespace {

using namespace ksmend;

// Stripped Hangul syllables and blanks: the shape NoMSB lines have.
std::string nomsb_text(std::size_t length, std::mt19937& rng) {
  std::uniform_int_distribution<int> lead(0x30, 0x48), trail(0x21, 0x7e), gap(0, 5);
  std::string s;
  while (s.size() + 1 < length) {
    s.push_back(static_cast<char>(lead(rng)));
    s.push_back(static_cast<char>(trail(rng)));
    if (gap(rng) == 0) s.push_back(' ');
  }
  s.resize(length - 1);
  return s + "\n";
}

std::string qp_text(std::size_t length, std::mt19937& rng) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::uniform_int_distribution<int> byte(0xa1, 0xfe), kind(0, 3);
  std::string s;
  while (s.size() + 1 < length) {
    if (kind(rng) == 0) {
      s += ' ';
    } else {
      const int b = byte(rng);
      s += {'=', hex[b >> 4], hex[b & 15]};
    }
  }
  s.resize(length - 1);
  return s + "\n";
}

// Base64 of random bytes that are never zero (a zero byte ends a line's
// output, which would make the decoder look faster than it is).
std::string base64_text(std::size_t length, std::mt19937& rng) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::uniform_int_distribution<unsigned> byte(1, 255);
  std::string s;
  while (s.size() + 5 <= length) {
    const unsigned v = byte(rng) << 16 | byte(rng) << 8 | byte(rng);
    for (const int shift : {18, 12, 6, 0}) s += alphabet[(v >> shift) & 63];
  }
  while (s.size() + 1 < length) s += 'A';
  return s + "\n";
}

// As mailers wrote it: the designator, then each word shifted out and in.
std::string iso_text(std::size_t length, std::mt19937& rng) {
  std::uniform_int_distribution<int> lead(0x30, 0x48), trail(0x21, 0x7e), syllables(1, 4);
  std::string s = "\x1b$)C";
  while (s.size() + 12 < length) {
    s += '\x0e';
    for (int k = syllables(rng); k > 0; --k) {
      s.push_back(static_cast<char>(lead(rng)));
      s.push_back(static_cast<char>(trail(rng)));
    }
    s += "\x0f ";
  }
  s.resize(length - 1, ' ');
  return s + "\n";
}

std::string english_text(std::size_t length, std::mt19937& rng) {
  static constexpr std::string_view words[] = {"the ", "mail ", "folder ", "of ", "old ",
                                               "letters, ", "read ", "again. "};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(words) - 1);
  std::string s;
  while (s.size() + 1 < length) s += words[pick(rng)];
  s.resize(length - 1);
  return s + "\n";
}

std::string header_text(std::size_t length, std::mt19937& rng) {
  std::string s = "Subject:";
  while (s.size() + 1 < length) s += " =?EUC-KR?B?" + base64_text(24, rng).substr(0, 23) + "=?=";
  s.resize(length - 1);
  return s + "\n";
}

using Generator = std::string (*)(std::size_t, std::mt19937&);

template <typename Kernel>
void run(benchmark::State& state, Generator make, Kernel kernel) {
  std::mt19937 rng(5601);
  const std::string line = make(static_cast<std::size_t>(state.range(0)), rng);
  ByteSink sink;
  for (auto _ : state) {
    sink.clear();
    kernel(line, sink);
    benchmark::DoNotOptimize(sink.view().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}

// The floor: one copy of the line into the sink.
void BM_copy(benchmark::State& s) {
  run(s, english_text, [](std::string_view l, ByteSink& o) { o.append(l); });
}
// English text: the classifier runs to the end and then the NoMSB detector
// (the filter asks the detector only under -a).
void BM_classify_english(benchmark::State& s) {
  run(s, english_text, [](std::string_view l, ByteSink&) {
    benchmark::DoNotOptimize(classify_line(l));
  });
}
// Base64 lines: the whole scan with the run check at every byte.
void BM_classify_base64(benchmark::State& s) {
  run(s, base64_text, [](std::string_view l, ByteSink&) {
    benchmark::DoNotOptimize(classify_line(l));
  });
}
// Stripped Hangul: the scan and then the detector's pair walk.
void BM_classify_nomsb(benchmark::State& s) {
  run(s, nomsb_text, [](std::string_view l, ByteSink&) {
    benchmark::DoNotOptimize(classify_line(l));
  });
}
void BM_looks_like_nomsb(benchmark::State& s) {
  run(s, nomsb_text, [](std::string_view l, ByteSink&) {
    benchmark::DoNotOptimize(looks_like_nomsb(l));
  });
}
void BM_decode_qp(benchmark::State& s) {
  run(s, qp_text, [](std::string_view l, ByteSink& o) { (void)decode_qp_line(l, false, o); });
}
void BM_decode_base64(benchmark::State& s) {
  run(s, base64_text, [](std::string_view l, ByteSink& o) { decode_base64_line(l, o); });
}
void BM_decode_iso2022kr(benchmark::State& s) {
  run(s, iso_text, [](std::string_view l, ByteSink& o) { decode_iso2022kr_line(l, o); });
}
void BM_restore_nomsb(benchmark::State& s) {
  run(s, nomsb_text, [](std::string_view l, ByteSink& o) { restore_nomsb_line(l, o); });
}
// EUC-KR Hangul syllables and blanks, as decoded Korean mail is: the
// CP949 to UTF-8 conversion of --utf8.
std::string euc_kr_text(std::size_t length, std::mt19937& rng) {
  std::string s = nomsb_text(length, rng);
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] >= 0x30 && s[i] <= 0x48 && s[i + 1] > 0x20 && s[i + 1] < 0x7f) {
      s[i] = static_cast<char>(s[i] | 0x80);
      s[i + 1] = static_cast<char>(s[i + 1] | 0x80);
      ++i;
    }
  }
  return s;
}
void BM_convert_cp949(benchmark::State& s) {
  static const Cp949Table table = *Cp949Table::from_iconv();
  run(s, euc_kr_text, [](std::string_view l, ByteSink& o) { table.convert(l, o); });
}
// Many encoded words per line.
void BM_decode_header(benchmark::State& s) {
  run(s, header_text, [](std::string_view l, ByteSink& o) { decode_header_line(l, o); });
}
// One "=?" and then no '?': the encoded-word count must stay linear.
void BM_classify_open_word(benchmark::State& s) {
  run(s, [](std::size_t n, std::mt19937&) { return "=?" + std::string(n - 3, 'a') + "\n"; },
      [](std::string_view l, ByteSink&) { benchmark::DoNotOptimize(classify_line(l)); });
}
// Whole filter over a block of 76-column Base64 lines.
void BM_filter_base64_block(benchmark::State& s) {
  run(s,
      [](std::size_t n, std::mt19937& rng) {
        std::string block;
        while (block.size() < n) block += base64_text(77, rng);
        return block;
      },
      [](std::string_view l, ByteSink& o) {
        MemoryLines lines(l);
        filter_lines(lines, {}, o);
      });
}

constexpr std::int64_t shortest = 16;
constexpr std::int64_t longest = 64 << 10;

// Each vector kernel in every table this machine runs, beside the scalar
// reference: "kernel/<name>/<table>/<line length>".
void register_vector_kernels() {
  using vec::Byte;
  using vec::Kernels;
  using Call = void (*)(const Kernels&, std::string_view, ByteSink&);
  struct Entry {
    const char* name;
    Generator make;
    Call call;
  };
  static const Entry entries[] = {
      {"find_scan_sign", english_text,
       [](const Kernels& k, std::string_view l, ByteSink&) {
         benchmark::DoNotOptimize(k.find_scan_sign(reinterpret_cast<const Byte*>(l.data()), l.size()));
       }},
      {"has_run_of_five", english_text,
       [](const Kernels& k, std::string_view l, ByteSink&) {
         benchmark::DoNotOptimize(k.has_run_of_five(reinterpret_cast<const Byte*>(l.data()), l.size()));
       }},
      {"has_pair_candidate", english_text,
       [](const Kernels& k, std::string_view l, ByteSink&) {
         benchmark::DoNotOptimize(
             k.has_pair_candidate(reinterpret_cast<const Byte*>(l.data()), l.size()));
       }},
      {"decode_base64", base64_text,
       [](const Kernels& k, std::string_view l, ByteSink& o) {
         k.decode_base64(reinterpret_cast<const Byte*>(l.data()), l.size() / 4,
                         reinterpret_cast<Byte*>(o.reserve(l.size() + vec::base64_slack)));
       }},
      {"restore_nomsb", nomsb_text,
       [](const Kernels& k, std::string_view l, ByteSink& o) {
         k.restore_nomsb(reinterpret_cast<const Byte*>(l.data()), l.size(),
                         reinterpret_cast<Byte*>(o.reserve(l.size())));
       }},
      {"decode_iso2022kr", iso_text,
       [](const Kernels& k, std::string_view l, ByteSink& o) {
         benchmark::DoNotOptimize(k.decode_iso2022kr(reinterpret_cast<const Byte*>(l.data()), l.size(),
                                                     reinterpret_cast<Byte*>(o.reserve(l.size() + vec::iso2022kr_slack))));
       }},
      {"first_look_block", english_text,
       [](const Kernels& k, std::string_view l, ByteSink&) {
         // The model's own table, over lines of English: what the model
         // asks of every line it turns away.
         const NomsbModel& model = NomsbModel::builtin();
         const auto* s = reinterpret_cast<const Byte*>(l.data());
         for (std::size_t start = 0; start + 1 < l.size(); start += 64)
           benchmark::DoNotOptimize(k.first_look_block(s, l.size(), start, model.first_look_table(), 0));
       }},
      {"decode_qp", qp_text,
       [](const Kernels& k, std::string_view l, ByteSink& o) {
         benchmark::DoNotOptimize(k.decode_qp(reinterpret_cast<const Byte*>(l.data()), l.size(), false,
                                              false, reinterpret_cast<Byte*>(o.reserve(l.size()))));
       }},
  };
  for (const Entry& e : entries) {
    for (const Kernels* k : vec::runnable_kernels()) {
      const std::string name = std::string("kernel/") + e.name + "/" + vec::isa_name(k->isa);
      benchmark::RegisterBenchmark(name.c_str(), [e, k](benchmark::State& state) {
        run(state, e.make, [e, k](std::string_view l, ByteSink& o) { e.call(*k, l, o); });
      })->Arg(28)->Arg(76)->Arg(1 << 10);
    }
  }
}

}  // namespace

BENCHMARK(BM_copy)->Range(shortest, longest);
BENCHMARK(BM_classify_english)->Range(shortest, longest);
BENCHMARK(BM_classify_base64)->Range(shortest, longest);
BENCHMARK(BM_classify_nomsb)->Range(shortest, longest)->Arg(50 << 20);
BENCHMARK(BM_looks_like_nomsb)->Range(shortest, longest)->Arg(50 << 20);
BENCHMARK(BM_decode_qp)->Range(shortest, longest);
BENCHMARK(BM_decode_base64)->Range(shortest, longest);
BENCHMARK(BM_decode_iso2022kr)->Range(shortest, longest);
BENCHMARK(BM_restore_nomsb)->Range(shortest, longest);
BENCHMARK(BM_convert_cp949)->Range(shortest, longest);
BENCHMARK(BM_decode_header)->Range(shortest, longest);
BENCHMARK(BM_classify_open_word)->Range(shortest, longest)->Arg(50 << 20);
BENCHMARK(BM_filter_base64_block)->Range(1 << 10, longest);

int main(int argc, char** argv) {
  register_vector_kernels();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
