#include "mime/part_plan.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "charset/utf8.h"
#include "classify/classify.h"
#include "classify/line_policy.h"
#include "common/line_source.h"
#include "common/byte_scan.h"
#include "common/char_class.h"
#include "mime/body_decode.h"
#include "vector/kernels.h"

namespace ksmend {

namespace {

bool is_decoded(TransferEncoding e) {
  return e == TransferEncoding::quoted_printable || e == TransferEncoding::base64;
}

// A part is converted as text when it is text (or declares no type) and is
// not a file that was sent: an attachment keeps every byte.
bool is_text(const HeaderBlock& block) {
  const ContentType& ct = block.content_type();
  if (block.has_content_type() && ct.type.empty()) return false;  // a value it cannot read
  return (!block.has_content_type() || ct.type == "text") && !block.is_attachment() &&
         block.transfer_encoding() != TransferEncoding::other;
}

bool is_undeclared(const HeaderBlock& block) {
  return block.is_message() && !block.has_mime_version() && !block.has_content_type();
}

// The labels of text that may have lost its 8th bit: Korean, or none.
bool may_have_lost_8th_bit(Charset::Kind k) {
  return k == Charset::none || k == Charset::cp949 || k == Charset::iso2022kr;
}

// Whether a byte that the classifier's scan stops at ('=', and every
// control byte but tab and the line ends) and that `wanted` takes stands
// in the text: one vector scan from sign to sign.
template <class Wanted>
bool has_sign_byte(std::string_view text, Wanted wanted) {
  const vec::Kernels& k = vec::kernels();
  for (std::size_t i = 0; i < text.size(); ++i) {
    i += k.find_scan_sign(bytes_of(text.data() + i), text.size() - i);
    if (i >= text.size()) return false;
    if (wanted(static_cast<unsigned char>(text[i]))) return true;
  }
  return false;
}

bool is_shift_byte(unsigned char c) { return c == 0x0e || c == 0x0f || c == 0x1b; }

// Whether text holds bytes no text has: controls but blanks, line ends and
// form feeds (and ISO-2022-KR's escape and shifts where it is declared).
bool has_control_bytes(std::string_view text, bool iso2022kr) {
  return has_sign_byte(text, [iso2022kr](unsigned char c) {
    return c != '=' && c != '\f' && !(iso2022kr && is_shift_byte(c));
  });
}

// Whether a line holds ISO-2022-KR's escape or shift bytes.
bool has_shift_bytes(std::string_view line) { return has_sign_byte(line, is_shift_byte); }

// The charsets whose lines are judged one by one: Korean, or none declared.
bool is_read_by_lines(Charset::Kind k) {
  return k == Charset::none || k == Charset::us_ascii || k == Charset::cp949;
}

// The first lines as they are after transfer decoding.
std::string decoded_sample(std::span<const std::string_view> lines, TransferEncoding e,
                           std::size_t most_lines = std::numeric_limits<std::size_t>::max()) {
  ByteSink out;
  // Lines are decoded until the output holds `most_lines` line ends.
  const bool capped = most_lines != std::numeric_limits<std::size_t>::max();
  std::size_t line_ends = 0;
  const auto enough = [&out, &line_ends, most_lines, capped](std::size_t from) {
    if (!capped) return false;
    const std::string_view added = out.view().substr(from);
    for (const char* p = added.data(), *end = p + added.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))));
         ++p)
      ++line_ends;
    return line_ends >= most_lines;
  };
  if (e == TransferEncoding::quoted_printable) {
    // The last line with its end, as it reads once written.
    QpBodyDecoder qp;
    for (const std::string_view l : lines) {
      const std::size_t from = out.view().size();
      (void)qp.add(l, out);
      if (enough(from)) break;
    }
    qp.finish(/*at_boundary=*/false, out);
  } else if (e == TransferEncoding::base64) {
    Base64BodyDecoder base64;
    for (const std::string_view l : lines) {
      const std::size_t from = out.view().size();
      base64.add(l, out);
      if (enough(from)) break;
    }
    base64.finish(out);
  } else {
    for (const std::string_view l : lines) out.append(l);
  }
  return std::string(out.view());
}

// The first lines may end inside a character (a Base64 line of 57 bytes
// cuts a Hangul syllable in two): the part that ends it is yet to come, so
// the sample is judged without it, read either way.
std::string_view without_cut_character(std::string_view sample) {
  // As UTF-8: a lead byte that announces more bytes than follow it.
  std::size_t utf8_end = sample.size();
  for (std::size_t back = 1; back <= 3 && back <= sample.size(); ++back) {
    const auto c = static_cast<unsigned char>(sample[sample.size() - back]);
    if ((c & 0xc0U) == 0x80) continue;
    const std::size_t wanted = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    if (wanted > back) utf8_end = sample.size() - back;
    break;
  }
  if (is_valid_utf8(sample.substr(0, utf8_end))) return sample.substr(0, utf8_end);
  // As CP949: a lead byte left without its trail.
  std::size_t i = 0;
  while (i < sample.size()) i += static_cast<unsigned char>(sample[i]) >= 0x80 ? 2U : 1U;
  return i > sample.size() ? sample.substr(0, sample.size() - 1) : sample;
}

// The first `count` lines of decoded text, whole; or all of it when it
// holds fewer, less a character cut at its end unless it is `whole`.
std::string_view first_decoded_lines(std::string_view text, std::size_t count, bool whole) {
  std::size_t end = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t line_feed = text.find('\n', end);
    if (line_feed == std::string_view::npos) return whole ? text : without_cut_character(text);
    end = line_feed + 1;
  }
  return text.substr(0, end);
}

// Whether a Quoted-Printable line may decode to an 8-bit byte: it holds
// one, or an escape of one ("=8." to "=F.").
bool may_decode_to_high_byte(std::string_view line) {
  if (has_high_byte(line.data(), line.size())) return true;
  for (std::size_t k = line.find('='); k != std::string_view::npos && k + 1 < line.size();
       k = line.find('=', k + 1)) {
    const auto c = static_cast<unsigned char>(line[k + 1] | 0x20);  // a letter in lower case
    if ((c >= '8' && c <= '9') || (c >= 'a' && c <= 'f')) return true;
  }
  return false;
}

// Whether a Quoted-Printable line ends in a soft line break: '=' last, but
// for blanks and the line end.
bool ends_in_soft_break(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' ||
                           line.back() == '\n'))
    line.remove_suffix(1);
  return !line.empty() && line.back() == '=';
}

// What a label says the bytes are, where the bytes may say otherwise: a
// label that names no charset is judged by them, and so is Latin-1 on
// Korean.
Charset::Kind judged_kind(Charset declared, std::string_view sample) {
  switch (declared.kind) {
    case Charset::latin1:
      return reads_as_euc_kr_hangul(sample, least_hangul_pairs) ? Charset::cp949 : Charset::latin1;
    case Charset::us_ascii: {
      // 8-bit bytes under US-ASCII: what they read as, Korean first.
      if (!has_high_byte(sample.data(), sample.size())) return Charset::us_ascii;
      if (reads_as_euc_kr_hangul(sample, least_hangul_pairs)) return Charset::cp949;
      const Charset::Kind k = charset_of_bytes(sample).kind;
      return k == Charset::utf8 || k == Charset::cp949 ? k : Charset::unknown;
    }
    case Charset::unknown: {
      const Charset::Kind k = charset_of_bytes(sample).kind;
      return k == Charset::utf8 || k == Charset::cp949 ? k : Charset::unknown;
    }
    default:
      return declared.kind;
  }
}

}  // namespace

bool is_korean(Charset::Kind k) {
  return k == Charset::none || k == Charset::us_ascii || k == Charset::cp949 ||
         k == Charset::iso2022kr;
}

LineContext PartPlan::body_context(bool decoded) const {
  if (!is_korean(charset_kind)) return LineContext::under_mime(LineSetting::other_body);
  const LineSetting setting = undeclared && !decoded ? LineSetting::undeclared_body : LineSetting::declared_body;
  return LineContext::under_mime(setting, stripped, charset_kind == Charset::iso2022kr);
}

std::size_t lines_to_judge(const HeaderBlock& block) {
  if (!is_text(block)) return 0;
  if (is_undeclared(block)) return judged_lines;
  if (is_decoded(block.transfer_encoding())) return judged_decoded_lines;
  const Charset::Kind k = charset_named(block.content_type().parameter("charset")).kind;
  return k == Charset::utf8 || k == Charset::other ? 0 : judged_lines;
}

bool more_lines_matter(const PartPlan& plan, std::span<const std::string_view> more_lines) {
  // Base64 may decode to anything.
  if (plan.encoding != TransferEncoding::quoted_printable) return true;
  // Any line but a blank one may be stripped text.
  const bool any_text = may_have_lost_8th_bit(plan.charset_kind);
  // The lines that make the first judged_lines decoded ones, past those
  // judged already.
  std::size_t line_ends = 0;
  for (std::size_t k = 0; k < more_lines.size() && line_ends < judged_lines; ++k) {
    if (k >= judged_decoded_lines &&
        (any_text ? !is_blank_line(more_lines[k]) : may_decode_to_high_byte(more_lines[k])))
      return true;
    line_ends += static_cast<std::size_t>(!ends_in_soft_break(more_lines[k]));
  }
  return false;
}

PartPlan plan_part(const HeaderBlock& block, std::span<const std::string_view> first_lines,
                   Charset output, bool forced, StrippedDetector& detector,
                   std::span<const std::string_view> more_lines, bool whole_body) {
  PartPlan plan;
  if (!is_text(block)) return plan;
  const ContentType& ct = block.content_type();
  plan.encoding = block.transfer_encoding();
  plan.charset_name = std::string(charset_without_language(ct.parameter("charset")));
  const Charset declared = charset_named(plan.charset_name);
  plan.undeclared = is_undeclared(block);

  // A body that declares Base64 and is not is copied as it is.
  if (plan.encoding == TransferEncoding::base64) {
    for (const std::string_view l : first_lines)
      if (!Base64BodyDecoder::is_base64_line(l)) return plan;
  }
  if (plan.undeclared && forced) {
    // Every line forced, as in the line mode: the header says nothing new.
    plan.action = PartPlan::Action::forced_lines;
    return plan;
  }
  plan.action = PartPlan::Action::text;
  if (plan.undeclared) {
    // Encoded as a whole, on evidence, or not at all.
    switch (undeclared_body_encoding(first_lines)) {
      case BodyEncoding::quoted_printable:
        plan.encoding = TransferEncoding::quoted_printable;
        break;
      case BodyEncoding::base64:
        plan.encoding = TransferEncoding::base64;
        break;
      case BodyEncoding::none:
        break;
    }
  }
  const bool decoded = is_decoded(plan.encoding);
  // What the first lines hold once decoded. A transfer-encoded part is
  // judged by its first few lines, decoded apart for that; the others by
  // their lines as they are, copied into one text only for a label that
  // must be judged by its bytes.
  std::string decoded_text;
  std::vector<std::string_view> sample_lines;
  std::string_view sample;
  if (decoded && !more_lines.empty()) {
    decoded_text = decoded_sample(more_lines, plan.encoding, judged_lines);
    sample = first_decoded_lines(decoded_text, judged_lines, whole_body);
  } else if (decoded) {
    const auto judged = first_lines.first(std::min(first_lines.size(), judged_decoded_lines));
    decoded_text = decoded_sample(judged, plan.encoding);
    sample = whole_body && judged.size() == first_lines.size() ? std::string_view(decoded_text)
                                                              : without_cut_character(decoded_text);
  }
  if (decoded && whole_body && !sample.empty() && sample.back() != '\n' &&
      sample.size() == decoded_text.size()) {
    // All the body decodes to, its last line unended: the output ends it
    // with the body's line end, and so it is judged, as it is read again.
    std::string_view end = block.line_end();
    for (const std::string_view l : more_lines.empty() ? first_lines : more_lines)
      if (!line_end_of(l).empty()) end = line_end_of(l);
    decoded_text.append(end);
    sample = decoded_text;
  }
  if (decoded) {
    // Text that decodes to control bytes is no text: it keeps its encoding.
    if (has_control_bytes(sample, declared.kind == Charset::iso2022kr)) {
      plan.action = PartPlan::Action::copy;
      return plan;
    }
    MemoryLines lines(sample);
    for (std::string_view l; lines.next_line(l);) sample_lines.push_back(l);
  } else {
    sample_lines.assign(first_lines.begin(), first_lines.end());
  }
  const bool high = std::ranges::any_of(
      sample_lines, [](std::string_view l) { return has_high_byte(l.data(), l.size()); });
  // Only Korean text, or text that declares no charset, can have lost its
  // 8th bit; us-ascii declared is taken at its word here.
  const bool may_be_stripped = may_have_lost_8th_bit(declared.kind) && !high;
  const bool judged_by_bytes = declared.kind == Charset::latin1 ||
                               declared.kind == Charset::us_ascii ||
                               declared.kind == Charset::unknown;
  if (!decoded && judged_by_bytes && high) {
    for (const std::string_view l : sample_lines) decoded_text.append(l);
    sample = decoded_text;
  }
  plan.charset_kind = high ? judged_kind(declared, sample) : declared.kind;
  const bool relabelled = plan.charset_kind != declared.kind;

  // A body that came Quoted-Printable or Base64 is judged by its decoded
  // lines (a stripped message may have been encoded on its way later).
  if (may_be_stripped) {
    std::size_t non_blank = 0;
    std::size_t stripped = 0;
    std::size_t stripped_bytes = 0;
    std::vector<bool> answers(sample_lines.size());
    for (std::size_t k = 0; k < sample_lines.size(); ++k) {
      const std::string_view l = sample_lines[k];
      if (!counts_for_body(l)) continue;
      ++non_blank;
      // ISO-2022-KR's shifted lines are no stripped text.
      const bool read = may_be_stripped_line(l) && !has_shift_bytes(l) && detector.looks_stripped(l);
      // Each line's own answer, for a reader that restores what it is
      // asked to (the rules): the rules and the detector agree on it.
      answers[k] = read && (detector.traits().is_byte_pair_rules || looks_like_nomsb(l));
      if (read && shows_body_stripped(l, answers[k], detector)) {
        ++stripped;
        stripped_bytes += l.size();
      }
    }
    // A few bytes are no evidence (":,/" reads as a syllable and a slash).
    plan.stripped =
        non_blank > 0 && 2 * stripped > non_blank && stripped_bytes >= least_stripped_bytes;
    // The lines come again in order: their answers are kept (decoded
    // lines are cut otherwise than they come, and judged again).
    if (!decoded) plan.judged_stripped = std::move(answers);
  }
  // All ASCII so far, more may follow, and what follows may change the
  // plan: under a label whose charset the bytes decide (Korean under
  // Latin-1, anything under a name that names no charset), or one whose
  // text may have lost its 8th bit and is not shown stripped yet. (Under
  // US-ASCII Korean that comes later is read as Korean whatever comes.)
  plan.wants_more_lines = decoded && !high && more_lines.empty() &&
                          first_lines.size() >= judged_decoded_lines &&
                          (declared.kind == Charset::latin1 || declared.kind == Charset::unknown ||
                           (may_be_stripped && !plan.stripped));

  // Lines written otherwise than they came (ISO-2022-KR shifted, encoded
  // words decoded) make the part 8-bit text of the charset it is read in.
  bool lines_change = false;
  if (!decoded && (is_read_by_lines(plan.charset_kind))) {
    const LineContext where = LineContext::under_mime(
        plan.undeclared ? LineSetting::undeclared_body : LineSetting::declared_body);
    // Only a line with a shift or a "=?" can be either.
    for (const std::string_view l : first_lines) {
      lines_change = has_scan_sign(l.data(), l.size()) && judge_line(l, where, detector) != LINE_PLAIN;
      if (lines_change) break;
    }
  }

  // Under UTF-8 a part in another charset says so no longer; one that
  // declares none, or us-ascii, needs to say nothing while all its first
  // lines are ASCII. Bytes that read in no charset keep their label.
  const Charset::Kind k = plan.charset_kind;
  const bool unreadable = k == Charset::unknown;
  const bool declares = declared.kind != Charset::none && declared.kind != Charset::us_ascii;
  const bool converts =
      decoded || plan.stripped || lines_change || k == Charset::iso2022kr || relabelled ||
      (output.kind == Charset::utf8 && k != Charset::utf8 && !unreadable && (declares || high));
  if (!converts) return plan;
  plan.eight_bit = true;
  if (!unreadable) {
    // The bytes now written: UTF-8; or Korean as EUC-KR, or CP949 where
    // the bytes hold its extra syllables; or the part's own charset, kept.
    if (output.kind == Charset::utf8 || k == Charset::utf8)
      plan.new_charset = "utf-8";
    else if (is_korean(k))
      // Microsoft's names were written on text with the extra syllables
      // anywhere in it; the rest is EUC-KR unless its first lines show them.
      plan.new_charset = !is_code_page_949_name(declared.name) &&
                                 std::ranges::all_of(sample_lines, [](std::string_view l) {
                                   return !has_high_byte(l.data(), l.size()) || is_euc_kr(l);
                                 })
                             ? "euc-kr"
                             : "cp949";
    else
      plan.new_charset = plan.charset_name;
  }
  plan.add_mime_version = plan.undeclared;
  plan.rewrite_meta = ct.subtype == "html" && !plan.new_charset.empty() &&
                      !same_name(plan.new_charset, plan.charset_name);
  return plan;
}

}  // namespace ksmend
