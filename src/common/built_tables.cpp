/*
 * Finds the two tables in the linked-in block on the first call and keeps views into it, both
 * empty when a check fails.
 */
#include "common/built_tables.h"

#include <cstring>

// The tables, built into the program by built_tables.S.
extern "C" const std::uint8_t ksmend_built_tables[];
extern "C" const std::uint8_t ksmend_built_tables_end[];

namespace ksmend {

const BuiltTables& built_tables() {
  static const BuiltTables tables = [] {
    BuiltTables t;
    const auto size = static_cast<std::size_t>(ksmend_built_tables_end - ksmend_built_tables);
    BuiltTablesHeader h{};
    if (size < sizeof h) return t;
    std::memcpy(&h, ksmend_built_tables, sizeof h);
    // Compares eight bytes, without the literal's closing NUL.
    if (std::memcmp(h.magic, built_tables_magic, sizeof h.magic) != 0) return t;
    // Rounds up to where the next part starts: 65 gives 128, 64 stays 64.
    const auto round = [](std::uint64_t n) { return (n + 63) / 64 * 64; };
    // The model comes last, so its size counts unpadded.
    if (sizeof h + round(h.cp949_size) + h.model_size > size) return t;
    t.cp949 = {ksmend_built_tables + sizeof h, static_cast<std::size_t>(h.cp949_size)};
    t.model = {ksmend_built_tables + sizeof h + round(h.cp949_size), static_cast<std::size_t>(h.model_size)};
    return t;
  }();
  return tables;
}

}  // namespace ksmend
