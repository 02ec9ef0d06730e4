/*
 * Prefers the CP949 data in built_tables(); from_iconv() runs only when over_steps() yields
 * nothing.
 */
#include "charset/cp949.h"
#include "common/built_tables.h"

namespace ksmend {

std::optional<Cp949Table> Cp949Table::builtin() {
  if (std::optional<Cp949Table> table = over_steps(built_tables().cp949)) return table;
  return from_iconv();
}

}  // namespace ksmend
