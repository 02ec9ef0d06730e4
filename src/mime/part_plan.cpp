#include "mime/part_plan.h"

#include <algorithm>
#include <optional>

#include "classify/classify.h"
#include "classify/line_policy.h"
#include "common/byte_scan.h"
#include "common/char_class.h"
#include "common/line_source.h"
#include "mime/body_decode.h"
#include "mime/body_sniff.h"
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

}  // namespace

LineContext PartPlan::body_context(bool decoded) const {
  if (!is_read_as_korean(charset_kind)) return LineContext::under_mime(LineSetting::other_body);
  const LineSetting setting = undeclared && !decoded ? LineSetting::undeclared_body : LineSetting::declared_body;
  return LineContext::under_mime(setting, nomsb, charset_kind == Charset::iso2022kr);
}

std::size_t lines_to_judge(const HeaderBlock& block) {
  if (!is_text(block)) return 0;
  if (is_undeclared(block)) return judged_lines;
  if (is_decoded(block.transfer_encoding())) return judged_decoded_lines;
  const Charset::Kind k = block.charset_kind();
  return k == Charset::utf8 || k == Charset::other ? 0 : judged_lines;
}


namespace {

// What the first lines hold, once decoded where the part is
// transfer-encoded: its lines, and the text they make where a question
// needs it whole; whether any byte is 8-bit.
struct Sample {
  std::string bytes;  // what `text` and `lines` point into, where neither the body's nor the plan's
  std::string_view text;
  std::span<const std::string_view> lines;  // the body's first lines, or decoded_lines
  std::vector<std::string_view> decoded_lines;
  // All the lines as one text, where each stands right after the one
  // before it: a question of every line is then asked of it once.
  std::optional<std::string_view> joined;
  bool high = false;

  Sample() = default;
  Sample(const Sample&) = delete;  // its views point into itself
  Sample& operator=(const Sample&) = delete;
};

std::optional<std::string_view> joined_lines(std::span<const std::string_view> lines) {
  if (lines.empty()) return std::string_view();
  for (std::size_t k = 1; k < lines.size(); ++k)
    if (lines[k].data() != lines[k - 1].data() + lines[k - 1].size()) return std::nullopt;
  const char* const end = lines.back().data() + lines.back().size();
  return std::string_view(lines.front().data(), static_cast<std::size_t>(end - lines.front().data()));
}

// The plan as the header declares it: copied, forced, or text in its
// transfer encoding (a body that declares none shows its own, or none).
PartPlan declared_plan(const HeaderBlock& block, std::span<const std::string_view> first_lines,
                       bool forced) {
  PartPlan plan;
  if (!is_text(block)) return plan;
  plan.encoding = block.transfer_encoding();
  plan.charset_name = std::string(charset_without_language(block.content_type().parameter("charset")));
  plan.undeclared = is_undeclared(block);
  // A body that declares Base64 and is not is copied as it is.
  if (plan.encoding == TransferEncoding::base64 &&
      !std::ranges::all_of(first_lines, Base64BodyDecoder::is_base64_line))
    return plan;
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
  return plan;
}

// A transfer-encoded part is judged by its first few lines, decoded apart
// for that; the others by their lines as they are. False where they
// decode to control bytes: no text, which keeps its encoding.
bool take_decoded_sample(PartPlan& plan, const HeaderBlock& block, const BodyStart& body,
                         Charset declared, Sample& sample) {
  // The bytes stay with the plan, whose body goes on from them.
  std::string& decoded = plan.decoded_start.bytes;
  if (!body.more_lines.empty()) {
    decoded_sample(body.more_lines, plan.encoding, plan.decoded_start, judged_lines);
    sample.text = first_decoded_lines(decoded, judged_lines, body.whole);
  } else {
    const auto judged = body.first_lines.first(std::min(body.first_lines.size(), judged_decoded_lines));
    decoded_sample(judged, plan.encoding, plan.decoded_start);
    sample.text = body.whole && judged.size() == body.first_lines.size() ? std::string_view(decoded)
                                                                         : without_cut_character(decoded);
  }
  if (body.whole && !sample.text.empty() && sample.text.back() != '\n' &&
      sample.text.size() == decoded.size()) {
    // All the body decodes to, its last line unended: the output ends it
    // with the body's line end, and so it is judged, as it is read again.
    std::string_view end = block.line_end();
    for (const std::string_view l : body.more_lines.empty() ? body.first_lines : body.more_lines)
      if (!line_end_of(l).empty()) end = line_end_of(l);
    decoded.append(end);
    sample.text = decoded;
  }
  if (has_control_bytes(sample.text, declared.kind == Charset::iso2022kr)) return false;
  MemoryLines lines(sample.text);
  sample.decoded_lines.reserve(judged_lines);  // as many as most samples have, at once
  for (std::string_view l; lines.next_line(l);) sample.decoded_lines.push_back(l);
  sample.lines = sample.decoded_lines;
  return true;
}

// Whether the first lines, none with a byte above 0x7F, show the body
// stripped: most of those that count for it read as stripped and show it
// (shows_body_nomsb), with bytes enough. Each line's answer is kept for
// the lines as they come again, for a reader that restores what it is
// asked to (the rules): the rules and the detector agree on it.
void judge_nomsb(const Sample& sample, bool keep_answers, NomsbDetector& detector, PartPlan& plan) {
  // Each line's answer (bit 0) and whether it counts (bit 1): a byte a
  // line, not a bit, which costs more to index a line at a time.
  constexpr std::uint8_t answer = 1;
  constexpr std::uint8_t counts = 2;
  std::vector<std::uint8_t> marks(sample.lines.size());
  std::size_t counting = 0;
  for (std::size_t k = 0; k < sample.lines.size(); ++k) {
    if (!counts_for_body(sample.lines[k])) continue;
    marks[k] = counts;
    ++counting;
  }
  std::size_t counted = 0;
  std::size_t stripped = 0;
  std::size_t nomsb_bytes = 0;
  // ISO-2022-KR's shifted lines are no stripped text; most samples have
  // no shift byte at all.
  const bool may_shift = !sample.joined || has_shift_byte(*sample.joined);
  detector.keep_judgements(true);
  for (std::size_t k = 0; k < sample.lines.size(); ++k) {
    // Once most lines cannot be stripped, the rest change nothing: the
    // body is not, and its lines' answers are not asked for.
    if (2 * (stripped + counting - counted) <= counting) break;
    if ((marks[k] & counts) == 0) continue;
    const std::string_view l = sample.lines[k];
    ++counted;
    const bool read = !is_blank_line(l) && !(may_shift && has_shift_byte(l)) && detector.looks_nomsb(l);
    const bool yes = read && (detector.traits().is_byte_pair_rules || looks_like_nomsb(l));
    marks[k] |= static_cast<std::uint8_t>(yes ? answer : 0);
    if (read && shows_body_nomsb(l, yes, detector)) {
      ++stripped;
      nomsb_bytes += l.size();
    }
  }
  detector.keep_judgements(false);
  // A few bytes are no evidence (":,/" reads as a syllable and a slash).
  plan.nomsb = counting > 0 && 2 * stripped > counting && nomsb_bytes >= least_nomsb_bytes;
  // Decoded lines are cut otherwise than they come, and judged again.
  if (keep_answers) {
    for (std::uint8_t& m : marks) m &= answer;
    plan.judged_nomsb = std::move(marks);
  }
}

// Whether lines are written otherwise than they came (ISO-2022-KR
// shifted, encoded words decoded), which makes the part 8-bit text.
bool lines_change(const PartPlan& plan, const Sample& sample, NomsbDetector& detector) {
  if (!is_read_as_korean(plan.charset_kind) || plan.charset_kind == Charset::iso2022kr) return false;
  const LineContext where = LineContext::under_mime(plan.body_context(/*decoded=*/false).setting);
  const auto changes = [&](std::string_view l) { return judge_line(l, where, detector) != LINE_PLAIN; };
  // Only a line with a sign that counts can be judged other than plain,
  // here as in the body.
  const JudgedLines judged = which_lines_judged(where);
  if (judged == JudgedLines::none) return false;
  if (judged == JudgedLines::every) return std::ranges::any_of(sample.lines, changes);
  const auto sign_counts = [judged](unsigned char c) { return judged == JudgedLines::with_sign || c != '='; };
  if (!sample.joined)
    return std::ranges::any_of(sample.lines,
                               [&](std::string_view l) { return has_sign_byte(l, sign_counts) && changes(l); });
  // One scan over all the lines: each sign that counts has its line judged.
  const std::string_view text = *sample.joined;
  const vec::Kernels& k = vec::kernels();
  std::size_t line = 0;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    i += k.find_scan_sign(bytes_of(text.data() + i), text.size() - i);
    if (i >= text.size()) return false;
    if (!sign_counts(static_cast<unsigned char>(text[i]))) continue;
    while (line_start + sample.lines[line].size() <= i) line_start += sample.lines[line++].size();
    if (changes(sample.lines[line])) return true;
    i = line_start + sample.lines[line].size() - 1;  // on from the next line
  }
  return false;
}

// What the header must now say of the bytes written, where they change:
// 8bit, the charset they are in, MIME-Version, the HTML's own label.
void label(const Charset declared, const Sample& sample, const ContentType& ct, Charset output,
           PartPlan& plan) {
  plan.eight_bit = true;
  const Charset::Kind k = plan.charset_kind;
  if (k != Charset::unknown) {
    // Microsoft's names were written on text with CP949's extra syllables
    // anywhere in it; the rest is EUC-KR unless its first lines show them.
    // (No pair crosses a line end: the lines are EUC-KR when their text is;
    // ASCII is.)
    const bool euc_kr = !sample.high ||
                        (sample.joined ? is_euc_kr(*sample.joined)
                                       : std::ranges::all_of(sample.lines, [](std::string_view l) {
                                           return !has_high_byte(l.data(), l.size()) || is_euc_kr(l);
                                         }));
    const bool extras = is_code_page_949_name(declared.name) || !euc_kr;
    plan.new_charset = written_label(output, plan.charset(), extras);
  }
  plan.add_mime_version = plan.undeclared;
  plan.rewrite_meta = ct.subtype == "html" && !plan.new_charset.empty() &&
                      !same_name(plan.new_charset, plan.charset_name);
}

// Whether lines past the first ones of a part that wants_more_lines change
// its plan: one of those that make its first `judged_lines` decoded lines
// may decode to an 8-bit byte, or, where the part may be stripped, is not
// blank.
bool more_lines_matter(const PartPlan& plan, std::span<const std::string_view> more_lines) {
  // Base64 may decode to anything.
  if (plan.encoding != TransferEncoding::quoted_printable) return true;
  // Any line but a blank one may be stripped text.
  const bool any_text = may_be_nomsb_charset(plan.charset_kind);
  // The lines that make the first judged_lines decoded ones, past those
  // judged already.
  std::size_t line_ends = 0;
  for (std::size_t k = 0; k < more_lines.size() && line_ends < judged_lines; ++k) {
    if (k >= judged_decoded_lines &&
        (any_text ? !is_blank_line(more_lines[k]) : may_decode_to_high_byte(more_lines[k])))
      return true;
    line_ends += static_cast<std::size_t>(!read_qp_body_line(more_lines[k]).soft_break);
  }
  return false;
}

// The plan from the lines given (see plan_part).
PartPlan plan_from(const HeaderBlock& block, const BodyStart& body, const PlanRun& run) {
  PartPlan plan = declared_plan(block, body.first_lines, run.forced);
  if (plan.action != PartPlan::Action::text) return plan;
  const Charset declared{block.charset_kind(), plan.charset_name};
  const bool decoded = is_decoded(plan.encoding);
  Sample sample;
  if (decoded && !take_decoded_sample(plan, block, body, declared, sample)) {
    plan.action = PartPlan::Action::copy;
    plan.decoded_start = {};
    return plan;
  }
  if (!decoded) sample.lines = body.first_lines;
  sample.joined = decoded ? std::optional(sample.text) : joined_lines(sample.lines);
  sample.high = sample.joined ? has_high_byte(sample.joined->data(), sample.joined->size())
                              : std::ranges::any_of(sample.lines, [](std::string_view l) {
                                  return has_high_byte(l.data(), l.size());
                                });
  // A label that must be judged by its bytes reads them as one text.
  if (!decoded && sample.high && is_judged_by_bytes(declared.kind)) {
    if (sample.joined) {
      sample.text = *sample.joined;
    } else {
      for (const std::string_view l : sample.lines) sample.bytes.append(l);
      sample.text = sample.bytes;
    }
  }
  plan.charset_kind = sample.high ? judged_charset(declared, sample.text) : declared.kind;
  // Only Korean text, or text that declares no charset, can have lost its
  // 8th bit; us-ascii declared is taken at its word here. A body that came
  // Quoted-Printable or Base64 is judged by its decoded lines (a stripped
  // message may have been encoded on its way later).
  const bool may_be_nomsb = may_be_nomsb_charset(declared.kind) && !sample.high;
  if (may_be_nomsb) judge_nomsb(sample, /*keep_answers=*/!decoded, *run.detector, plan);
  // All ASCII so far, more may follow, and what follows may change the
  // plan: under a label whose charset the bytes decide (Korean under
  // Latin-1, anything under a name that names no charset), or one whose
  // text may have lost its 8th bit and is not shown stripped yet. (Under
  // US-ASCII Korean that comes later is read as Korean whatever comes.)
  plan.wants_more_lines = decoded && !sample.high && body.more_lines.empty() &&
                          body.first_lines.size() >= judged_decoded_lines &&
                          (declared.kind == Charset::latin1 || declared.kind == Charset::unknown ||
                           (may_be_nomsb && !plan.nomsb));
  // Under UTF-8 a part in another charset says so no longer; one that
  // declares none, or us-ascii, needs to say nothing while all its first
  // lines are ASCII. Bytes that read in no charset keep their label.
  const Charset::Kind k = plan.charset_kind;
  const bool declares = declared.kind != Charset::none && declared.kind != Charset::us_ascii;
  const bool converts =
      decoded || plan.nomsb || k == Charset::iso2022kr || k != declared.kind ||
      (run.output.kind == Charset::utf8 && k != Charset::utf8 && k != Charset::unknown &&
       (declares || sample.high)) ||
      (!decoded && lines_change(plan, sample, *run.detector));
  if (converts) label(declared, sample, block.content_type(), run.output, plan);
  return plan;
}

}  // namespace

PartPlan plan_part(const HeaderBlock& block, const PlanRun& run, const PeekBody& peek) {
  const std::size_t wanted = lines_to_judge(block);
  bool whole = false;
  const std::span<const std::string_view> first =
      wanted > 0 ? peek(wanted, judged_lines, judged_bytes, whole) : std::span<const std::string_view>{};
  PartPlan plan = plan_from(block, {.first_lines = first, .more_lines = {}, .whole = whole}, run);
  if (!plan.wants_more_lines) return plan;
  // Peeking further may move the lines held, and gives the first ones
  // again, the same lines at the start of the more.
  const std::size_t first_count = first.size();
  const std::span<const std::string_view> more =
      peek(judged_encoded_lines, judged_encoded_lines, judged_bytes, whole);
  if (!more_lines_matter(plan, more)) return plan;
  return plan_from(block,
                   {.first_lines = more.first(std::min(first_count, more.size())),
                    .more_lines = more,
                    .whole = whole},
                   run);
}

}  // namespace ksmend
