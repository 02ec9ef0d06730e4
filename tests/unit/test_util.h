#ifndef KSMEND_TESTS_TEST_UTIL_H
#define KSMEND_TESTS_TEST_UTIL_H

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <string_view>

#include "common/byte_sink.h"

namespace ksmend::test {

// A named row of a one-line decoder table.
struct DecodeCase {
  std::string_view name, input, expected;
  friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

// Names each parameterised test after its row.
struct RowName {
  template <typename Param>
  std::string operator()(const testing::TestParamInfo<Param>& row) const {
    return std::string(row.param.name);
  }
};

// Lines of random length drawn from a small alphabet, from a fixed seed:
// short alphabets reach the corner cases of byte-by-byte rules quickly.
class RandomLines {
 public:
  RandomLines(std::string_view alphabet, int min_length, int max_length, unsigned seed)
      : alphabet_(alphabet), pick_(0, alphabet.size() - 1), length_(min_length, max_length), rng_(seed) {}
  std::string next() {
    std::string line;
    for (int k = length_(rng_); k > 0; --k) line.push_back(alphabet_[pick_(rng_)]);
    return line;
  }

 private:
  std::string_view alphabet_;
  std::uniform_int_distribution<std::size_t> pick_;
  std::uniform_int_distribution<int> length_;
  std::mt19937 rng_;
};

// Runs a one-line decoder into a fresh sink and returns what it wrote.
template <typename Decoder>
std::string decoded(Decoder decoder, std::string_view in) {
  ByteSink sink;
  decoder(in, sink);
  return std::string(sink.view());
}

}  // namespace ksmend::test

#endif
