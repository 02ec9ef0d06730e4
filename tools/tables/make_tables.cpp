// Makes the tables built into ksmend (see src/common/built_tables.h): the
// CP949 to UTF-8 steps from the platform's iconv(3), and the model's arrays
// from its generated table, as the program would make them at start-up.
// Run by the build; writes the file named by its one argument.
#include <cstdio>
#include <string>

#include "charset/cp949.h"
#include "common/built_tables.h"
#include "nomsb/model.h"

int main(int argc, char** argv) {
  using namespace ksmend;
  if (argc != 2) {
    std::fputs("usage: make_tables OUTPUT\n", stderr);
    return 2;
  }
  const std::optional<NomsbModel> model = NomsbModel::parse(NomsbModel::builtin_table());
  if (!model) {
    std::fputs("make_tables: the model's table does not read\n", stderr);
    return 1;
  }
  std::string cp949;
  if (const std::optional<Cp949Table> table = Cp949Table::from_iconv()) table->write_steps(cp949);
  std::string arrays;
  model->write_arrays(arrays);
  BuiltTablesHeader h{};
  std::copy(built_tables_magic, built_tables_magic + sizeof h.magic, h.magic);
  h.cp949_size = cp949.size();
  h.model_size = arrays.size();
  std::string out(reinterpret_cast<const char*>(&h), sizeof h);
  out.append(cp949).append((64 - cp949.size() % 64) % 64, '\0').append(arrays);
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
