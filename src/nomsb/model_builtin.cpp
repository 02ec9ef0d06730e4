#include "common/built_tables.h"
#include "nomsb/model.h"

namespace ksmend {

const NomsbModel& NomsbModel::builtin() {
  // The arrays made when the program was built; were they ever not there
  // (a build that could not make them), the table is read as it stands.
  static const NomsbModel model = [] {
    std::size_t at = 0;
    if (std::optional<NomsbModel> m = over_arrays(built_tables().model, at)) return *std::move(m);
    return *parse(builtin_table());
  }();
  return model;
}

}  // namespace ksmend
