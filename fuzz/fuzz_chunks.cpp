// Property: filtering a folder in chunks cut at message boundaries, each
// from a fresh start, on two threads, writes byte for byte what filtering
// it whole writes, in every mode (automatic, -a, each forced decoder,
// --mime, --utf8, the rules and the model). The first byte picks the mode,
// the second the chunk sizes: small ones cut at nearly every boundary and
// send long messages down the outsize path.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "charset/cp949.h"
#include "charset/utf8_output.h"
#include "common/byte_sink.h"
#include "common/line_source.h"
#include "driver/parallel.h"
#include "nomsb/model.h"
#include "nomsb/restorer.h"

namespace {

using namespace ksmend;

constexpr std::optional<LineType> forced_types[] = {
    std::nullopt, std::nullopt, LINE_NOMSB, LINE_BASE64, LINE_ISO2022KR, LINE_QP,
};

const Cp949Table& table() {
  static const Cp949Table t = *Cp949Table::from_iconv();
  return t;
}

class Setup final : public FilterSetup {
 public:
  explicit Setup(unsigned mode)
      : mime_((mode & 8U) != 0), ks_(mime_), model_(NomsbModel::builtin()) {
    if ((mode & 16U) != 0) utf8_.emplace(table().copy());
    options_ = FilterOptions{
        .forced = forced_types[mode % 6],
        .auto_nomsb = mode % 6 == 1,
        .output = utf8_ ? static_cast<TextOutput*>(&*utf8_) : &ks_,
        .stripped = (mode & 32U) != 0 ? static_cast<StrippedText*>(&model_) : &stripped_text_rules()};
  }
  [[nodiscard]] const FilterOptions& options() const override { return options_; }
  [[nodiscard]] bool mime() const override { return mime_; }

 private:
  bool mime_;
  KsOutput ks_;
  std::optional<Utf8Output> utf8_;
  StrippedTextModel model_;
  FilterOptions options_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned mode = data[0];
  const std::size_t chunk_size = data[1] & 0x0fU;
  const std::size_t largest = chunk_size + 16U * (data[1] >> 4);
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);

  MemoryLines whole_lines(input);
  ByteSink whole;
  const FilterStats a = filter_all(whole_lines, Setup(mode), whole);

  MemoryBytes chunk_bytes(input);
  ByteSink chunked;
  const FilterStats b = filter_in_chunks(
      chunk_bytes, 2, [mode] { return std::make_unique<Setup>(mode); }, chunked, chunk_size, largest);
  if (whole.view() != chunked.view()) __builtin_trap();
  if (a.lines_read != b.lines_read || a.bytes_read != b.bytes_read) __builtin_trap();
  return 0;
}
