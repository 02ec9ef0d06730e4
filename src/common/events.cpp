/*
 * Keeps a short list of a message's least sure lines in rising order of sureness, and empties the
 * record between messages while keeping its buffers.
 */
#include "common/events.h"

#include <algorithm>

#include "common/char_class.h"

namespace ksmend {

void MessageEvent::note_unsure(std::string_view came, std::string_view written, double sureness) {
  ++unsure_lines;
  // The least sure first; a line is kept in a few hundred bytes.
  constexpr std::size_t longest = 240;
  const auto at = std::ranges::find_if(least_sure, [sureness](const UnsureLine& l) { return sureness < l.sureness; });
  // No kept line is surer than this one and the list is full, so it is counted but not kept.
  if (at == least_sure.end() && least_sure.size() >= least_sure_kept) return;
  least_sure.insert(at, {std::string(without_line_end(came).substr(0, longest)),
                         std::string(without_line_end(written).substr(0, longest)), sureness});
  if (least_sure.size() > least_sure_kept) least_sure.pop_back();
}

void MessageEvent::reset() {
  // Assigning {} resets the counters but would drop these buffers too, so they are moved out
  // first, then cleared and moved back.
  std::string kept[4] = {std::move(date), std::move(from), std::move(subject), std::move(subject_came)};
  std::vector<UnsureLine> lines = std::move(least_sure);
  *this = {};
  for (std::string& k : kept) k.clear();
  lines.clear();
  date = std::move(kept[0]);
  from = std::move(kept[1]);
  subject = std::move(kept[2]);
  subject_came = std::move(kept[3]);
  least_sure = std::move(lines);
}

}  // namespace ksmend
