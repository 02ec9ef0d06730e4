/*
 * Turns the run's options into the FilterOptions one thread filters with, choosing its output and
 * its reader of stripped text.
 */
#include "run/stages.h"

#include "run/spill.h"

namespace ksmend {

Stages::Stages(const Options& o, std::optional<Cp949Table> table)
    : mime_(o.mime) {
  if (table) utf8_.emplace(std::move(*table));
  if (o.nomsb_model.value_or(o.mime)) model_.emplace(NomsbModel::builtin());
  make_spill_ = make_spill_file;
  // Holds pointers to this object's own members, so those are set up first.
  options_ = FilterOptions{
      .mode = {.forced = forced_line_type(o.forced_mode), .auto_nomsb = o.auto_nomsb},
      .output = utf8_ ? static_cast<TextOutput*>(&*utf8_) : &ks_,
      .nomsb = model_ ? static_cast<NomsbText*>(&*model_) : &nomsb_text_rules(),
      .words_by_charset = o.mime,
      .make_spill = &make_spill_,
  };
}

}  // namespace ksmend
