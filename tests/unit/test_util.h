#ifndef KSMEND_TESTS_TEST_UTIL_H
#define KSMEND_TESTS_TEST_UTIL_H

#include <string>
#include <string_view>

#include "common/byte_sink.h"

namespace ksmend::test {

// Runs a one-line decoder into a fresh sink and returns what it wrote.
template <typename Decoder>
std::string decoded(Decoder decoder, std::string_view in) {
  ByteSink sink;
  decoder(in, sink);
  return std::string(sink.view());
}

}  // namespace ksmend::test

#endif
