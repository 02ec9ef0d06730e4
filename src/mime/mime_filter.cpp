#include "mime/mime_filter.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "common/ascii_case.h"
#include "common/char_class.h"
#include "common/events.h"
#include "common/held_bytes.h"
#include "mime/header_writer.h"
#include "mime/part_plan.h"
#include "mime/structure_reader.h"
#include "mime/text_part.h"

namespace ksmend {

namespace {

// Whether a message's header says how long its body is, as System V and
// Solaris mailers (mboxcl2) wrote it.
bool has_size_fields(const HeaderBlock& block) {
  return std::ranges::any_of(block.fields(), [](const HeaderBlock::Field& f) {
    return f.facts.known == KnownField::content_length || f.facts.known == KnownField::lines;
  });
}

// The value a size field gets: the new body's count, left out or counted
// the empty line that ends the message as the old value did (where it
// matched neither, it is left out, as readers count it).
std::uint64_t new_size(std::uint64_t old_value, std::uint64_t old_all, std::uint64_t old_framing,
                       std::uint64_t new_all, std::uint64_t new_framing) {
  if (old_value == old_all && old_framing > 0) return new_all;
  return new_all - new_framing;
}

// The header block's text with its Content-Length and Lines saying the
// new body's size, where that changed; each keeps its name and blanks.
std::string with_sizes(std::string_view header, const TextTally& old_body,
                       const TextTally& new_body) {
  std::string out;
  out.reserve(header.size());
  const bool old_framed = old_body.empty_line_size() > 0;
  const bool new_framed = new_body.empty_line_size() > 0;
  while (!header.empty()) {
    const std::size_t nl = header.find('\n');
    const std::string_view line = header.substr(0, nl == std::string_view::npos ? header.size() : nl + 1);
    header.remove_prefix(line.size());
    const bool length = starts_with_name(line, "Content-Length:");
    const bool lines = starts_with_name(line, "Lines:");
    std::size_t at = line.find(':') + 1;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(line.data() + at, line.data() + line.size(), value);
    const std::string_view rest = line.substr(static_cast<std::size_t>(end - line.data()));
    const bool number = (length || lines) && error == std::errc() &&
                        rest.find_first_not_of(" \t\r\n") == std::string_view::npos;
    std::uint64_t wanted = value;
    if (number && length && new_body.bytes() != old_body.bytes())
      wanted = new_size(value, old_body.bytes(), old_body.empty_line_size(), new_body.bytes(),
                        new_body.empty_line_size());
    if (number && lines && new_body.lines() != old_body.lines())
      wanted = new_size(value, old_body.lines(), old_framed ? 1 : 0, new_body.lines(),
                        new_framed ? 1 : 0);
    if (wanted == value) {
      out.append(line);
      continue;
    }
    out.append(line.substr(0, at));
    out.append(std::to_string(wanted));
    out.append(rest);
  }
  return out;
}

// What a view of a message keeps of a header value: a few hundred bytes.
constexpr std::size_t longest_kept = 300;
void keep(std::string& into, std::string_view value) { into.assign(value.substr(0, longest_kept)); }

// A header field's value, unfolded and trimmed, cut.
void keep_value(std::string& into, std::string_view field) {
  field.remove_prefix(std::min(field.find(':') + 1, field.size()));
  field = trim_blanks(field);
  // Most values are one line: taken whole; a folded one loses its line ends.
  into.assign(field.substr(0, 2 * longest_kept));
  const auto holds = [&into](char c) { return std::string_view(into).find(c) != std::string_view::npos; };
  if (holds('\n') || holds('\r')) std::erase_if(into, [](char c) { return c == '\r' || c == '\n'; });
  if (holds('\t')) std::ranges::replace(into, '\t', ' ');
  if (into.size() > longest_kept) into.resize(longest_kept);
}

// The date of a From_ line: what follows its sender.
std::string_view from_line_date(std::string_view line) {
  line = trim_blanks(line);
  if (!line.starts_with("From ")) return {};
  line.remove_prefix(5);
  const std::size_t blank = line.find(' ');
  return blank == std::string_view::npos ? std::string_view() : trim_blanks(line.substr(blank + 1));
}

// A message held whole in memory before it goes to a temporary file.
constexpr std::size_t held_in_memory = std::size_t{16} << 20;

// Wires the stages together: each event of the structure reader goes to
// the stage that handles it.
class MimeFilter final : public StructureEvents {
 public:
  MimeFilter(const FilterOptions& options, StructureReader& reader, ByteSink& out,
             FilterStats& stats, FilterEvents* events)
      : options_(options),
        events_(events),
        output_(options.output != nullptr ? *options.output : ks_output_),
        nomsb_(options.nomsb != nullptr ? *options.nomsb : nomsb_text_rules()),
        reader_(reader),
        out_(out),
        stats_(stats),
        headers_(output_, nomsb_, stats),
        text_(options, output_, nomsb_, headers_, stats),
        held_body_(held_in_memory, options.make_spill),
        held_sink_(held_body_, std::size_t{64} << 10),
        tells_messages_(events != nullptr && events->wants_messages()) {
    if (tells_messages_) {
      headers_.take_notes(&message_);
      text_.take_notes(&message_);
    }
  }

  void message_start(std::string_view from_line) override {
    end_message();
    // An input that starts as an mbox is written as one: what is decoded
    // gets its "From " lines quoted.
    if (!started_) mbox_ = true;
    started_ = true;
    top_ = true;
    ++stats_.messages;
    begin_message(from_line);
    copy(from_line, out_);
  }

  void multiparts_cut(std::uint64_t /*count*/) override { warn(Warning::Kind::cut_multipart); }
  void nested_too_deep() override { warn(Warning::Kind::too_deep); }

  void structure_line(std::string_view line) override {
    tally(line);
    copy(line, body());
  }

  void header(const HeaderBlock& block, HeaderRole role) override {
    started_ = true;
    in_text_ = false;
    const bool top = std::exchange(top_, false);
    if (top) {
      subject_field_.clear();
      // An input that does not start with a "From " line is one message.
      if (!in_message_ && role != HeaderRole::cut) {
        ++stats_.messages;
        begin_message({});
      }
      if (tells_messages_ && in_message_) note_header(block, role);
    }
    // A message whose header says its body's size is held until its end,
    // when that size is known.
    if (top && role != HeaderRole::cut && has_size_fields(block)) {
      holding_ = true;
      held_head_.clear();
      input_body_ = {};
    } else if (role == HeaderRole::cut) {
      tally(block.text());
    } else {
      tally(block.text());
      tally(block.blank_line());
    }
    ByteSink& head = top && holding_ ? held_head_ : body();
    stats_.header_blocks += static_cast<std::uint64_t>(role != HeaderRole::cut);
    switch (role) {
      case HeaderRole::cut:
        copy(block.text(), head);
        return;
      case HeaderRole::multipart:
      case HeaderRole::message:
        // What it holds may become 8-bit text: a container that says 7bit
        // says 8bit instead, which any content fits.
        headers_.write(block,
                       {.charset = {},
                        .transfer = block.transfer_encoding() == TransferEncoding::seven_bit ? "8bit" : ""},
                       head);
        if (top) subject_field_ = headers_.written_subject_field();
        copy(block.blank_line(), head);
        return;
      case HeaderRole::leaf:
        break;
    }
    PartPlan plan = plan_part(
        block, {.output = output_.charset(), .forced = options_.mode.forced.has_value(), .detector = &nomsb_},
        [this](std::size_t most_counted, std::size_t most_lines, std::size_t most_bytes, bool& whole) {
          return reader_.peek_body(most_counted, most_lines, most_bytes, &whole);
        });
    const TextPart::Place place{.head = &head, .body = &body(), .mbox = mbox_};
    switch (plan.action) {
      case PartPlan::Action::copy:
        ++stats_.parts.copied;
        stats_.parts.attachments += static_cast<std::uint64_t>(block.is_attachment());
        // A message's own header is read as any other (its Subject and
        // From are no part of the file it carries); a part's keeps its
        // bytes but for its attachment names.
        if (block.is_message())
          headers_.write(block, {}, head);
        else
          headers_.write_copied(block, head);
        if (top) subject_field_ = headers_.written_subject_field();
        copy(block.blank_line(), head);
        return;
      case PartPlan::Action::forced_lines:
        headers_.write(block, {}, head);
        copy(block.blank_line(), head);
        break;
      case PartPlan::Action::text:
        // Written with its header once its body is read.
        break;
    }
    in_text_ = true;
    text_.start(std::move(plan), block, place);
  }

  void body_line(std::string_view line) override {
    tally(line);
    if (in_text_)
      text_.line(line);
    else
      copy(line, body());
  }

  void body_lines(std::string_view lines) override {
    tally(lines);
    if (in_text_)
      text_.lines(lines);
    else
      copy(lines, body());
  }

  [[nodiscard]] bool takes_body_line_by_line() const override { return in_text_ && text_.takes_every_line(); }

  // A long line passes on as it comes, in bounded memory.
  void body_piece(std::string_view piece, bool last) override {
    tally(piece);
    if (in_text_) {
      text_.piece(piece, last);
      return;
    }
    output_.finish_line(body());
    body().append(piece);
    piece_blank_ = (!in_line_ || piece_blank_) && is_blank_line(piece);
    in_line_ = !last;
    if (last) {
      if (piece_blank_)
        ++stats_.blank_lines;
      else
        ++stats_.lines_by_type[LINE_PLAIN];
    }
  }

  void body_end(bool at_boundary) override {
    if (in_text_) text_.end(at_boundary);
    in_text_ = false;
  }

  void finish() {
    output_.finish_line(body());
    end_message();
  }

 private:
  // A message's event, where messages are told of: begun at its start
  // with the counts so far, told at its end with what they became.
  void begin_message(std::string_view from_line) {
    in_message_ = true;
    if (!tells_messages_) return;
    message_.reset();
    message_.message = std::max<std::uint64_t>(stats_.messages, 1);
    keep(message_.date, from_line_date(from_line));
    at_start_ = stats_.parts;
    nomsb_lines_ = stats_.lines_by_type[LINE_NOMSB];
    word_lines_ = stats_.lines_by_type[LINE_HEADER_WORDS];
  }
  void note_header(const HeaderBlock& block, HeaderRole role) {
    top_is_leaf_ = role == HeaderRole::leaf;
    // The first Date and Subject; a Date says more than the From_ line.
    bool dated = false;
    for (const HeaderBlock::Field& f : block.fields()) {
      if (!dated && f.facts.known == KnownField::date) {
        keep_value(message_.date, block.field_text(f));
        dated = true;
      }
      if (message_.subject_came.empty() && f.facts.known == KnownField::subject)
        keep_value(message_.subject_came, block.field_text(f));
    }
  }
  void tell_message() {
    if (!std::exchange(in_message_, false) || !tells_messages_) return;
    const PartCounts& p = stats_.parts;
    const auto since = [](std::uint64_t now, std::uint64_t then) { return static_cast<std::uint32_t>(now - then); };
    message_.quoted_printable = since(p.quoted_printable, at_start_.quoted_printable);
    message_.base64 = since(p.base64, at_start_.base64);
    message_.shifted = since(p.shifted, at_start_.shifted);
    message_.restored_parts = since(p.restored, at_start_.restored);
    message_.converted = since(p.converted, at_start_.converted);
    message_.copied = since(p.copied, at_start_.copied);
    message_.attachments = since(p.attachments, at_start_.attachments);
    message_.restored_lines = stats_.lines_by_type[LINE_NOMSB] - nomsb_lines_;
    message_.header_words = stats_.lines_by_type[LINE_HEADER_WORDS] - word_lines_;
    // A message's own header is written first unless it is one text part,
    // written with its body.
    keep(message_.subject,
         unfolded_value(top_is_leaf_ ? headers_.written_subject_field() : subject_field_));
    keep(message_.from, headers_.written_from());
    events_->message(message_);
  }

  // A warning, with the place where it was met.
  void warn(Warning::Kind kind) {
    ++message_.warnings;
    if (events_ == nullptr) return;
    events_->warning({.kind = kind,
                      .message = std::max<std::uint64_t>(stats_.messages, 1),
                      .subject = unfolded_value(subject_field_)});
  }

  // Where a message's body goes: held while its size is to be said.
  ByteSink& body() { return holding_ ? held_sink_ : out_; }

  void tally(std::string_view input) {
    if (holding_) input_body_.add(input);
  }

  // A message held for its size fields is written, the fields saying the
  // size of the body it now has.
  void end_message() {
    finish_held_message();
    tell_message();
  }
  void finish_held_message() {
    if (!holding_) return;
    holding_ = false;
    held_sink_.flush();
    out_.append(with_sizes(held_head_.view(), input_body_, held_body_.tally()));
    if (held_body_.replay(out_) != 0) ++stats_.lost_held_bytes;
  }

  // Lines written as they are.
  void copy(std::string_view lines, ByteSink& out) {
    output_.finish_line(out);
    out.append(lines);
    while (!lines.empty()) {
      const std::size_t end = std::min(lines.find('\n'), lines.size() - 1) + 1;
      if (is_blank_line(lines.substr(0, end)))
        ++stats_.blank_lines;
      else
        ++stats_.lines_by_type[LINE_PLAIN];
      lines.remove_prefix(end);
    }
  }

  const FilterOptions& options_;
  FilterEvents* events_;
  std::string subject_field_;  // of the message being read, as written
  // The message being read, as told to those who hear of messages: its
  // event, the counts at its start, whether its header is a text part's.
  bool in_message_ = false;
  MessageEvent message_;
  PartCounts at_start_;
  std::uint64_t nomsb_lines_ = 0;
  std::uint64_t word_lines_ = 0;
  bool top_is_leaf_ = false;
  KsOutput ks_output_;
  TextOutput& output_;
  NomsbText& nomsb_;
  StructureReader& reader_;
  ByteSink& out_;
  FilterStats& stats_;
  HeaderWriter headers_;
  TextPart text_;
  bool in_text_ = false;
  bool started_ = false;  // something of the input was reported
  bool mbox_ = false;     // the input starts with a message's "From " line
  bool top_ = true;       // the next header block is a message's own, at the top
  // A message held until its end: its header, its body, and the body as
  // it came, counted.
  bool holding_ = false;
  ByteSink held_head_;
  HeldBytes held_body_;
  ByteSink held_sink_;
  TextTally input_body_;
  const bool tells_messages_;
  // A long line of a copied body, in pieces: whether one is under way,
  // and whether it is blank so far.
  bool in_line_ = false;
  bool piece_blank_ = true;
};

}  // namespace

FilterStats filter_mime(LineSource& lines, const FilterOptions& options, ByteSink& out,
                        FilterEvents* events) {
  FilterStats stats;
  StructureReader reader(lines);
  MimeFilter filter(options, reader, out, stats, events);
  while (!out.failed() && reader.step(filter)) {
  }
  filter.finish();
  stats.cut_multiparts = reader.cut_multiparts();
  stats.too_deep_multiparts = reader.too_deep();
  stats.lines_read = reader.lines_read();
  stats.bytes_read = reader.bytes_read();
  return stats;
}

}  // namespace ksmend
