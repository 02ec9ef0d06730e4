#ifndef KSMEND_MIME_MIME_FILTER_H
#define KSMEND_MIME_MIME_FILTER_H

#include "common/byte_sink.h"
#include "common/events.h"
#include "common/line_source.h"
#include "common/run_options.h"
#include "common/stats.h"

namespace ksmend {

// Reads an mbox folder as mail messages and decodes each part by what it
// declares: text parts in Quoted-Printable or Base64 are decoded and
// converted to the output charset, ISO-2022-KR and stripped Korean text is
// restored, every other part is copied byte for byte, and the header
// block of each part that changed is rewritten to say what its bytes now
// are. Messages that declare nothing get the line heuristics, judged over
// the body. One pass; memory bounded by the longest header block and the
// longest line. Malformed structure is copied as it is.
//
// The stages: StructureReader (messages, header blocks, boundaries) ->
// plan_part (what a part gets) -> HeaderWriter and TextPart -> the output
// charset.
// `events` hears the warnings, each with its message.
FilterStats filter_mime(LineSource& lines, const FilterOptions& options, ByteSink& out,
                        FilterEvents* events = nullptr);

}  // namespace ksmend

#endif
