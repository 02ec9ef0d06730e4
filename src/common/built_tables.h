#ifndef KSMEND_COMMON_BUILT_TABLES_H
#define KSMEND_COMMON_BUILT_TABLES_H

#include <cstdint>
#include <span>

namespace ksmend {

// Tables made when the program was built (tools/tables/make_tables.cpp)
// and built into it as read-only data, to be read where they stand, so
// that start-up builds nothing: the CP949 to UTF-8 steps (empty where the
// build's iconv(3) knew no CP949) and the model's arrays. Their layout:
// "KSMTABLE", u64 size of each part, each part at a multiple of 64.
struct BuiltTables {
  std::span<const std::uint8_t> cp949;
  std::span<const std::uint8_t> model;
};
[[nodiscard]] const BuiltTables& built_tables();

// The header that begins them, for their maker.
struct BuiltTablesHeader {
  char magic[8];
  std::uint64_t cp949_size;
  std::uint64_t model_size;
  std::uint64_t reserved[5];
};
static_assert(sizeof(BuiltTablesHeader) == 64);
inline constexpr char built_tables_magic[] = "KSMTABLE";

}  // namespace ksmend

#endif
