// Reads stripped lines with a model table from a file, the way ksmend reads
// them with its built-in one: the evaluation of models left out of a
// family's text (bench/nomsb_eval.py, tools/nomsb_model/generate.py).
// Usage: nomsb_read MODEL.bin -a|-7|-g < lines > restored lines
//   -a: a line is restored when it is taken for stripped text
//   -7: every line is read and restored
//   -g: what the best reading of each line gains over plain ASCII, one
//       number a line (the margin is tuned on these)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "common/byte_sink.h"
#include "nomsb/model.h"
#include "nomsb/reader.h"
#include "nomsb/restorer.h"

int main(int argc, char** argv) {
  using namespace ksmend;
  const std::string mode = argc == 3 ? argv[2] : "";
  if (mode != "-a" && mode != "-7" && mode != "-g") {
    std::fprintf(stderr, "usage: nomsb_read MODEL.bin -a|-7|-g < lines\n");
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
  const bool detect = mode == "-a";
  NomsbTextModel reader(*model);
  NomsbReader plain(*model);
  std::string line;
  ByteSink out;
  while (std::getline(std::cin, line)) {
    line.push_back('\n');
    if (mode == "-g") {
      plain.read(line);
      std::cout << plain.gain() << '\n';
      continue;
    }
    out.clear();
    if (!detect || reader.looks_nomsb(line))
      reader.restore(line, out);
    else
      out.append(line);
    std::cout.write(out.view().data(), static_cast<std::streamsize>(out.view().size()));
  }
  return 0;
}
