// Reads mail as `ksmend --mime` reads it, with the stripped-Hangul model's
// table from a file: the evaluation of --mime with models left out of a
// family's text (bench/mime_eval.py families).
// Usage: mime_read MODEL.bin < folder > folder converted (KSC-5601)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "charset/text_output.h"
#include "common/byte_sink.h"
#include "common/line_source.h"
#include "mime/mime_filter.h"
#include "nomsb/model.h"
#include "nomsb/restorer.h"

int main(int argc, char** argv) {
  using namespace ksmend;
  if (argc != 2) {
    std::fprintf(stderr, "usage: mime_read MODEL.bin < folder\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> table((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
  const auto model = NomsbModel::parse(table);
  if (!model) {
    std::fprintf(stderr, "%s: not a model table\n", argv[1]);
    return 1;
  }
  std::stringstream input;
  input << std::cin.rdbuf();
  const std::string text = input.str();
  NomsbTextModel stripped(*model);
  KsOutput ks;
  const FilterOptions options{.output = &ks, .nomsb = &stripped, .words_by_charset = true};
  MemoryLines lines(text);
  ByteSink out;
  filter_mime(lines, options, out);
  std::cout.write(out.view().data(), static_cast<std::streamsize>(out.view().size()));
  return 0;
}
