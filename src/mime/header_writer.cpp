/*
 * Rewrites the fields of a mail header block into the output charset and counts each line under
 * the type it was judged to be. write() goes through the fields in order, applies the changes
 * asked for to Content-Type and Content-Transfer-Encoding, hands other fields to write_field, and
 * adds at the end what the block lacked. write_field decides for a whole field where it can, and
 * otherwise lets write_line judge line by line. The methods share scratch_ as a work buffer that
 * each clears before filling, so its contents do not outlive a call to another of them.
 */
#include "mime/header_writer.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "classify/classify.h"
#include "classify/line_policy.h"
#include "common/char_class.h"
#include "common/header_fields.h"
#include "common/byte_scan.h"
#include "decode/decode.h"
#include "mime/address_field.h"
#include "mime/header_values.h"

namespace ksmend {

namespace {

// In write(), fields of these kinds are handled before write_field is reached, so encoded words in
// them are changed through with_names or not at all.
bool carries_names(KnownField field) {
  return field == KnownField::content_type || field == KnownField::content_disposition;
}

// RFC 2231 attribute-char: what an extended value keeps as it is.
bool is_attribute_char(unsigned char c) {
  // Bytes from 0x80 up match none of these ranges, nor the list below, and so get escaped. The
  // quote, '*' and '%' are missing from the list on purpose: they are part of the extended value's
  // own syntax.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  constexpr std::string_view kept = "!#$&+-.^_`|~";
  return kept.find(static_cast<char>(c)) != std::string_view::npos;
}

// A space (0x20) becomes "%20". The second digit is asked for with the whole byte, so
// hex_digit_upper has to look at the low four bits alone.
void append_percent_encoded(std::string& out, std::string_view bytes) {
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_attribute_char(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(hex_digit_upper(c >> 4U));
      out.push_back(hex_digit_upper(c));
    }
  }
}

// A value made only of encoded words and the blanks between them.
class WordsOnly final : public HeaderLineParts {
 public:
  // Anything but blanks between or around the words means that the value is not made of words
  // alone. An empty value leaves only_words true, so the caller must also check that words is not
  // empty.
  void literal(std::string_view bytes) override {
    if (bytes.find_first_not_of(" \t") != std::string_view::npos) only_words = false;
  }
  void word(const EncodedWord& w) override {
    if (words.empty()) charset = w.charset;
    // Words of different charsets cannot be joined and converted as one text. The names are
    // compared as they stand here, byte for byte.
    if (w.charset != charset) only_words = false;
    words.push_back(w);
  }
  bool only_words = true;
  std::string_view charset;
  std::vector<EncodedWord> words;
};

// Calls `each` with every line of a field's text.
template <typename Each>
void for_each_line(std::string_view text, Each each) {
  // Each line keeps its '\n', and a last line without one is still passed on: "a\nb" gives "a\n"
  // and "b". Empty text gives no call.
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::size_t len = nl == std::string_view::npos ? text.size() : nl + 1;
    each(text.substr(0, len));
    text.remove_prefix(len);
  }
}

// A shifted line anywhere in the field is enough. Once one is found, the later lines are walked
// but no longer classified.
bool has_iso2022kr_line(std::string_view text) {
  bool iso = false;
  for_each_line(text, [&iso](std::string_view line) {
    iso = iso || (classify_line_by_first_sign(line) == LINE_ISO2022KR && is_7bit_shifted_line(line));
  });
  return iso;
}

// Whether a field's value, unfolded, is empty (a field not yet kept is).
bool is_blank_value(std::string_view field) {
  // Without a colon, find gives npos and npos + 1 wraps to 0, so nothing is removed and the whole
  // text is taken as the value.
  field.remove_prefix(std::min(field.find(':') + 1, field.size()));
  return field.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

// A run of blanks and line ends is only remembered, and becomes one space when another byte
// follows. Blanks at the start and the end therefore vanish: "Subject: a\r\n  b \r\n" gives "a b".
std::string unfolded_value(std::string_view field) {
  field.remove_prefix(std::min(field.find(':') + 1, field.size()));
  std::string out;
  bool blank = false;
  for (const char c : field) {
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') {
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

void HeaderWriter::count(std::string_view lines, LineType type) {
  while (!lines.empty()) {
    // With no '\n' left, min picks size() - 1, and adding 1 takes the rest as one line. The loop
    // condition keeps size() - 1 from wrapping on empty text.
    const std::size_t end = std::min(lines.find('\n'), lines.size() - 1) + 1;
    ++stats_.lines_by_type[type];
    lines.remove_prefix(end);
  }
}

void HeaderWriter::write_plain(std::string_view lines, LineType type, ByteSink& out) {
  count(lines, type);
  output_.write(lines, no_charset, out);
}

std::string HeaderWriter::with_names(std::string_view field_text, KnownField field) {
  // An encoded word has its '?'s, quoted or not: without one there is no
  // name to rewrite, and the field's parameters need not be read.
  if (!carries_names(field) || field_text.find('?') == std::string_view::npos) return {};
  std::string text(field_text);
  bool changed = false;
  for (const std::string_view base : {"name", "filename"}) {
    // The parameters are read again for each base, because a rewritten "name" moves the positions
    // of what follows it. After a replacement the loop must stop, as the list describes the old
    // text.
    for (const Parameter& p : field_parameters(text)) {
      // Names keep their RFC 2231 marks, so "name*" or "name*0" does not match and such a
      // parameter stays as it is.
      if (p.name != base) continue;
      WordsOnly value;
      scan_header_line(p.value, value);
      if (!value.only_words || value.words.empty()) break;
      // The words of one charset, decoded into one text.
      word_.clear();
      // The bytes of the words are joined before conversion, so a character split between two
      // words comes out whole.
      for (const EncodedWord& w : value.words) decode_encoded_text(w.encoding, w.text, word_);
      const DecodedWord d = word_in_charset(value.charset, word_.view(), shifted_);
      scratch_.clear();
      if (!output_.convert(d.bytes, d.charset, scratch_)) break;  // no form in the output
      // The label depends on the converted bytes in scratch_, so it can be chosen only after
      // convert has filled it.
      const std::string charset = written_label(output_.charset(), cp949_charset, !is_euc_kr(scratch_.view()));
      std::string parameter(base);
      // The language between the two quotes is left empty. With the label "euc-kr" and the bytes
      // B0 A1, "name" becomes name*=euc-kr''%B0%A1.
      parameter.append("*=").append(charset).append("''");
      append_percent_encoded(parameter, scratch_.view());
      text = with_parameter(text, base, parameter);
      changed = true;
      break;
    }
  }
  return changed ? text : std::string();
}

void HeaderWriter::write_copied(const HeaderBlock& block, ByteSink& out) {
  for (const HeaderBlock::Field& f : block.fields()) {
    const std::string_view text = block.field_text(f);
    const std::string named = with_names(text, f.facts.known);
    // The lines are counted as they came, even when a rewritten field is written in their place.
    count(text, LINE_PLAIN);
    out.append(named.empty() ? text : std::string_view(named));
  }
}

// sureness() is given no text, so this must be called right after the restore it speaks of, before
// nomsb reads something else. Text left unchanged is noted only if it still looks stripped, with 0
// when there is no sureness; changed text is noted only when its sureness is below 1.
void note_restored(MessageEvent* notes, const NomsbText& nomsb, std::string_view came,
                   std::string_view written) {
  if (notes == nullptr) return;
  const std::optional<double> sure = nomsb.sureness();
  if (written == came) {
    if (looks_like_nomsb(came)) notes->note_unsure(came, written, sure.value_or(0));
    return;
  }
  if (sure && *sure < 1) notes->note_unsure(came, written, *sure);
}

void HeaderWriter::write(const HeaderBlock& block, const HeaderChanges& changes, ByteSink& out) {
  // Headers of inner parts leave the kept Subject and From alone, so these stay those of the
  // message around them.
  if (block.is_message()) {
    subject_.clear();
    from_.clear();
  }
  bool wrote_type = false;
  bool wrote_encoding = false;
  const std::string_view line_end = block.line_end();
  for (const HeaderBlock::Field& f : block.fields()) {
    const std::string_view text = block.field_text(f);
    const std::string_view name = block.field_name(f);
    const KnownField known = f.facts.known;
    const std::string_view end = text.ends_with("\r\n") ? "\r\n" : text.ends_with("\n") ? "\n" : line_end;
    // Only the first Content-Type gets the new charset; a repeated one goes on to the name
    // rewriting below.
    if (!changes.charset.empty() && known == KnownField::content_type && !wrote_type) {
      wrote_type = true;
      std::string charset = "charset=";
      charset.append(changes.charset);
      std::string rewritten = with_parameter(text, "charset", charset);
      // The names are looked for in the text that already has the new charset, so that both
      // changes end up in the field.
      if (const std::string named = with_names(rewritten, known); !named.empty()) rewritten = named;
      write_plain(rewritten, LINE_PLAIN, out);
      continue;
    }
    if (!changes.transfer.empty() && known == KnownField::content_transfer_encoding &&
        !wrote_encoding) {
      wrote_encoding = true;
      // The old value is dropped whole, with its comments and folds: a field folded over two lines
      // counts as two but is written as one.
      count(text, LINE_PLAIN);
      out.append(name);
      out.append(": ");
      out.append(changes.transfer);
      out.append(end);
      continue;
    }
    if (carries_names(known)) {
      const std::string named = with_names(text, known);
      write_plain(named.empty() ? text : std::string_view(named), LINE_PLAIN, out);
      continue;
    }
    // A later Subject replaces the kept one as long as that is blank, so an empty first Subject
    // does not hide a filled second one.
    if (block.is_message() && is_blank_value(subject_) && known == KnownField::subject) {
      // Kept as written, to name the message where it is spoken of.
      field_.clear();
      // field_ is a buffer of its own because write_field clears scratch_ while it works.
      // finish_line comes before field_ is read, so that what it adds reaches both the output and
      // the kept copy.
      write_field(text, name, f.facts.kind, field_);
      output_.finish_line(field_);
      out.append(field_.view());
      subject_.assign(field_.view());
      continue;
    }
    if (block.is_message() && notes_ != nullptr && from_.empty() && known == KnownField::from) {
      field_.clear();
      write_field(text, name, f.facts.kind, field_);
      output_.finish_line(field_);
      out.append(field_.view());
      // Unlike the Subject, From is kept already unfolded, so a plain empty() tells whether a
      // later From may still fill it.
      from_ = unfolded_value(field_.view());
      continue;
    }
    write_field(text, name, f.facts.kind, out);
  }
  if (changes.add_mime_version && (!changes.charset.empty() || !changes.transfer.empty())) {
    out.append("MIME-Version: 1.0");
    out.append(line_end);
  }
  // Reached with wrote_type false only when the block had no Content-Type field, so the added line
  // cannot repeat one.
  if (!changes.charset.empty() && !wrote_type) {
    out.append("Content-Type: text/plain; charset=");
    out.append(changes.charset);
    out.append(line_end);
  }
  if (!changes.transfer.empty() && !wrote_encoding) {
    out.append("Content-Transfer-Encoding: ");
    out.append(changes.transfer);
    out.append(line_end);
  }
}

// The order of the tests matters. A field with a shifted ISO-2022-KR line skips the whole-field
// paths and goes to write_line, where encoded words on its other lines are still handled.
void HeaderWriter::write_field(std::string_view text, std::string_view name, FieldKind kind, ByteSink& out) {
  // Shifts and encoded words both begin with signs of the scan: most
  // fields have none, and are looked at once.
  const bool signs = has_scan_sign(text.data(), text.size());
  const bool iso = signs && has_iso2022kr_line(text);
  if (!iso && signs && has_encoded_word(text)) {
    // The whole field at once: white space between words goes, across a
    // fold too.
    count(text, LINE_HEADER_WORDS);
    output_.finish_line(out);
    words_.start(text, out);
    for_each_line(text, [this](std::string_view line) { words_.line(line); });
    words_.end();
    return;
  }
  if (kind == FieldKind::address_list && !iso && !has_high_byte(text.data(), text.size())) {
    // The display names alone may be stripped text.
    scratch_.clear();
    std::size_t copied = 0;
    bool restored = false;
    // scratch_ is built from the untouched text up to each restored name, the name, and at last
    // the tail. This needs spans in rising order without overlap, or s.begin - copied would wrap.
    // In "From: X <a@b>", X spans 6 to 7: "From: " is copied, X restored, then " <a@b>" added. If
    // no name is restored, scratch_ is dropped and the field goes on to the tests below.
    for (const TextSpan s : display_names(text)) {
      const std::string_view phrase = text.substr(s.begin, s.end - s.begin);
      if (!nomsb_.looks_like_nomsb_name(phrase) &&
          judge_line(phrase, LineContext::under_mime(LineSetting::unstructured_field), nomsb_) != LINE_NOMSB)
        continue;
      scratch_.append(text.substr(copied, s.begin - copied));
      const std::size_t from = scratch_.view().size();
      nomsb_.restore(phrase, scratch_);
      note_restored(notes_, nomsb_, phrase, scratch_.view().substr(from));
      copied = s.end;
      restored = true;
    }
    if (restored) {
      scratch_.append(text.substr(copied));
      count(text, LINE_NOMSB);
      // The field had no high bytes before, so apart from the restored names it is ASCII, which
      // reads the same in CP949, and can be written in one call.
      output_.write(scratch_.view(), cp949_charset, out);
      return;
    }
  }
  if (kind != FieldKind::unstructured && !signs) {
    // Neither a shift nor an encoded word, in a field that holds no free
    // text: every line is plain, and none need be judged.
    for_each_line(text, [&](std::string_view line) { write_plain(line, LINE_PLAIN, out); });
    return;
  }
  const LineSetting setting = kind == FieldKind::unstructured ? LineSetting::unstructured_field
                                                             : LineSetting::structured_field;
  for_each_line(text, [&](std::string_view line) { write_line(line, name, setting, out); });
}

void HeaderWriter::write_line(std::string_view line, std::string_view field_name,
                              LineSetting setting, ByteSink& out) {
  // The text of a field's first line is what follows its name.
  const std::size_t colon = line.find(':');
  // A continuation line such as " see: x" also has a colon, but what precedes it is not the
  // field's name, so the line is judged whole.
  const std::string_view text =
      colon != std::string_view::npos && line.substr(0, colon) == field_name ? line.substr(colon + 1)
                                                                            : line;
  switch (judge_line(text, LineContext::under_mime(setting), nomsb_)) {
    case LINE_ISO2022KR:
      // As ISO-2022-KR mailers wrote it: raw, shifted, in the header.
      count(line, LINE_ISO2022KR);
      scratch_.clear();
      decode_iso2022kr_line(line, scratch_);
      output_.write(scratch_.view(), cp949_charset, out);
      return;
    case LINE_NOMSB:
      // A stripped Subject and the like.
      count(line, LINE_NOMSB);
      scratch_.clear();
      // The name and colon are put back unread, and the restored text is added behind them. For
      // "Subject: abc\n" the line has 13 bytes and the text 5, so the prefix is 8 bytes and the
      // note's view starts at offset 8.
      scratch_.append(line.substr(0, line.size() - text.size()));
      nomsb_.restore(text, scratch_);
      note_restored(notes_, nomsb_, text, scratch_.view().substr(line.size() - text.size()));
      output_.write(scratch_.view(), cp949_charset, out);
      return;
    case LINE_HEADER_WORDS:
      count(line, LINE_HEADER_WORDS);
      write_header_words(line, output_, out);
      return;
    default:
      write_plain(line, LINE_PLAIN, out);
      return;
  }
}

}  // namespace ksmend
