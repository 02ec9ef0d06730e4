// Property: the MIME reader never crashes or hangs on any bytes, and a
// non-text part is copied byte for byte. The input is cut in two: the
// first piece becomes the first part of a multipart message (headers,
// body, nested structure, whatever it holds), the second the payload of an
// application/octet-stream part after it, which must come out unchanged,
// with and without --utf8. Lines that would end the outer multipart or
// start a new message are kept out of both pieces.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "charset/cp949.h"
#include "charset/utf8_output.h"
#include "common/byte_sink.h"
#include "common/line_source.h"
#include "filter/filter.h"
#include "mime/mime_filter.h"
#include "nomsb/model.h"
#include "nomsb/restorer.h"

namespace {

std::string without_structure(std::string_view piece) {
  std::string out;
  std::size_t start = 0;
  while (start < piece.size()) {
    std::size_t end = piece.find('\n', start);
    end = end == std::string_view::npos ? piece.size() : end + 1;
    const std::string_view line = piece.substr(start, end - start);
    if (line.starts_with("--B") || line.starts_with("From ")) out.push_back('x');
    out.append(line);
    start = end;
  }
  if (!out.empty() && out.back() != '\n') out.push_back('\n');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ksmend;
  static Utf8Output utf8(*Cp949Table::from_iconv());
  if (size < 2) return 0;
  const std::size_t cut = 1 + data[0] % (size - 1);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string first = without_structure(rest.substr(0, cut - 1));
  const std::string payload = without_structure(rest.substr(cut - 1));
  const std::string attachment =
      "--B\nContent-Type: application/octet-stream\n\n" + payload + "--B--\n";
  const std::string input =
      "From fuzz Sun Dec 13 09:00:00 2026\nMIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=B\n\n--B\n" + first + attachment;
  for (const bool to_utf8 : {false, true}) {
    static KsOutput ks(/*words_by_charset=*/true);
    static StrippedTextModel model(NomsbModel::builtin());
    const FilterOptions options{.output = to_utf8 ? static_cast<TextOutput*>(&utf8) : &ks,
                                .stripped = &model};
    MemoryLines lines(input);
    ByteSink out;
    filter_mime(lines, options, out);
    if (out.view().find(attachment) == std::string_view::npos) __builtin_trap();
  }
  return 0;
}
