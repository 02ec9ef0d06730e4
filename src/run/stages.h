#ifndef KSMEND_RUN_STAGES_H
#define KSMEND_RUN_STAGES_H

#include <optional>

#include "charset/cp949.h"
#include "charset/text_output.h"
#include "charset/utf8_output.h"
#include "run/options.h"
#include "run/parallel.h"
#include "nomsb/restorer.h"

namespace ksmend {

// The output charset and the reader of stripped text that the options ask
// for: one per thread, since both keep state.
class Stages final : public FilterSetup {
 public:
  // UTF-8 output with a table, KSC-5601 without one.
  Stages(const Options& o, std::optional<Cp949Table> table);
  Stages(const Stages&) = delete;
  Stages& operator=(const Stages&) = delete;
  Stages(Stages&&) = delete;
  Stages& operator=(Stages&&) = delete;
  ~Stages() override = default;

  [[nodiscard]] const FilterOptions& options() const override { return options_; }
  [[nodiscard]] bool mime() const override { return mime_; }

 private:
  bool mime_;
  KsOutput ks_;
  std::optional<Utf8Output> utf8_;
  std::optional<NomsbTextModel> model_;
  MakeSpill make_spill_;
  FilterOptions options_;
};

}  // namespace ksmend

#endif
