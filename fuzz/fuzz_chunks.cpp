// Property: filtering a folder in chunks cut where its options allow, each
// from a fresh start, on two threads, writes byte for byte what filtering
// it whole writes, in every mode (automatic, -a, each forced decoder,
// --mime, --utf8, the rules and the model). The first byte picks the mode,
// the second the chunk sizes: small ones cut at nearly every place allowed
// and send long stretches down the outsize path; the third how many bytes
// a read brings at most (0: all), so that lines and cuts straddle reads.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "charset/cp949.h"
#include "common/byte_sink.h"
#include "common/line_source.h"
#include "run/convert.h"
#include "run/options.h"
#include "run/parallel.h"
#include "run/stages.h"
#include "reference/memory_bytes.h"

namespace {

using namespace ksmend;

constexpr ForcedMode forced_modes[] = {
    ForcedMode::none, ForcedMode::none, ForcedMode::nomsb, ForcedMode::base64, ForcedMode::iso, ForcedMode::qp,
};

const Cp949Table& table() {
  static const Cp949Table t = *Cp949Table::from_iconv();
  return t;
}

// The options a mode byte stands for.
Options options_of(unsigned mode) {
  Options o;
  o.forced_mode = forced_modes[mode % 6];
  o.auto_nomsb = mode % 6 == 1;
  o.mime = (mode & 8U) != 0;
  o.utf8 = (mode & 16U) != 0;
  o.nomsb_model = (mode & 32U) != 0;
  return o;
}

std::unique_ptr<FilterSetup> setup_of(const Options& o) {
  return std::make_unique<Stages>(o, o.utf8 ? std::optional(table().copy()) : std::nullopt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const unsigned mode = data[0];
  const std::size_t chunk_size = data[1] & 0x0fU;
  const std::size_t largest = chunk_size + 16U * (data[1] >> 4);
  const std::size_t piece = data[2] == 0 ? std::string_view::npos : data[2];
  const std::string_view input(reinterpret_cast<const char*>(data) + 3, size - 3);

  const Options options = options_of(mode);
  MemoryLines whole_lines(input);
  ByteSink whole;
  const FilterStats a = filter_all(whole_lines, *setup_of(options), whole);

  MemoryBytes chunk_bytes(input, piece);
  ByteSink chunked;
  const FilterStats b = filter_in_chunks(
      chunk_bytes, 2, [&options] { return setup_of(options); }, chunked, {.chunk_size = chunk_size, .largest = largest, .cut = chunk_cut_for(options)});
  if (whole.view() != chunked.view()) __builtin_trap();
  if (a.lines_read != b.lines_read || a.bytes_read != b.bytes_read) __builtin_trap();
  return 0;
}
