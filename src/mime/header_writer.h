#ifndef KSMEND_MIME_HEADER_WRITER_H
#define KSMEND_MIME_HEADER_WRITER_H

#include <string>
#include <string_view>

#include "charset/text_output.h"
#include "classify/line_policy.h"
#include "decode/decode.h"
#include "common/byte_sink.h"
#include "common/events.h"
#include "common/stats.h"
#include "mime/header_block.h"
#include "nomsb/restorer.h"

namespace ksmend {

// What a header block must now say about its part.
struct HeaderChanges {
  std::string_view charset;   // Content-Type's charset; empty: unchanged
  std::string_view transfer;  // Content-Transfer-Encoding ("8bit"); empty: unchanged
  // MIME-Version, for a message that declared nothing and now declares
  // a charset or a transfer encoding.
  bool add_mime_version = false;
};

// Writes header blocks in the output charset. Structured fields (addresses,
// Content-Type and its parameters, Message-ID, Received, ...) keep their
// bytes, but for the changes a part asks for; encoded words are decoded
// wherever they stand but in Content-Type and Content-Disposition, whose
// attachment names in encoded words become RFC 2231 parameters; raw
// ISO-2022-KR lines are decoded; stripped text is looked for only in
// unstructured fields (Subject, Comments, ...) and in the display names of
// address fields.
// A field's value on one line: after its name and colon, folds and the
// blanks around it gone.
[[nodiscard]] std::string unfolded_value(std::string_view field);

class HeaderWriter {
 public:
  HeaderWriter(TextOutput& output, NomsbText& nomsb, FilterStats& stats)
      : output_(output), nomsb_(nomsb), stats_(stats) {}

  // A header block read to its blank line, and the changes its part asks
  // for; the blank line is not written.
  void write(const HeaderBlock& block, const HeaderChanges& changes, ByteSink& out);
  // The header block of a part copied byte for byte: only its attachment
  // names change.
  void write_copied(const HeaderBlock& block, ByteSink& out);

  // The Subject field of the last message header written, as it was
  // written, or empty; its value is unfolded only where it is asked for
  // (unfolded_value), which most messages never are.
  [[nodiscard]] const std::string& written_subject_field() const { return subject_; }
  // Where the messages are told of one by one: the From of the last
  // message header written is kept as its Subject is, and stripped text
  // restored is noted in `notes`.
  void take_notes(MessageEvent* notes) { notes_ = notes; }
  [[nodiscard]] const std::string& written_from() const { return from_; }

 private:
  void write_field(std::string_view text, std::string_view name, FieldKind kind, ByteSink& out);
  void write_line(std::string_view line, std::string_view field_name, LineSetting setting,
                  ByteSink& out);
  void write_plain(std::string_view lines, LineType type, ByteSink& out);
  // The field with its attachment name parameters, if they are encoded
  // words, in RFC 2231 form; empty when nothing changes.
  std::string with_names(std::string_view field_text, KnownField field);
  void count(std::string_view lines, LineType type);

  TextOutput& output_;
  NomsbText& nomsb_;
  FilterStats& stats_;
  ByteSink scratch_;
  ByteSink field_;  // a Subject as it is written
  std::string subject_;
  std::string from_;
  MessageEvent* notes_ = nullptr;
  ByteSink word_;
  ByteSink shifted_;
  HeaderWordsWriter words_{output_};
};

// Notes a line restored from stripped text in a message's notes (where
// they are taken) when its reader was not sure of it: its reading gained
// less than the model asks of a line alone, or it left a line that the
// byte-pair rules read as stripped.
void note_restored(MessageEvent* notes, const NomsbText& nomsb, std::string_view came,
                   std::string_view written);

}  // namespace ksmend

#endif
