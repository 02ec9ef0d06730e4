/*
 * Turns a forced mode into the line type that the filter options take; `none`, or a value outside
 * the enum, leaves the switch and gives nullopt.
 */
#include "run/options.h"

namespace ksmend {

std::optional<LineType> forced_line_type(ForcedMode mode) noexcept {
  switch (mode) {
    case ForcedMode::iso:
      return LINE_ISO2022KR;
    case ForcedMode::nomsb:
      return LINE_NOMSB;
    case ForcedMode::qp:
      return LINE_QP;
    case ForcedMode::base64:
      return LINE_BASE64;
    case ForcedMode::none:
      break;
  }
  return std::nullopt;
}

}  // namespace ksmend
