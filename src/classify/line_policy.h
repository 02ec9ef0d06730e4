#ifndef KSMEND_CLASSIFY_LINE_POLICY_H
#define KSMEND_CLASSIFY_LINE_POLICY_H

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "classify/line_scan.h"
#include "common/line_type.h"
#include "common/run_options.h"

namespace ksmend {

// What a detector of stripped text is, for the policy: the same for every
// line it reads.
struct DetectorTraits {
  // Restoring a whole stretch known to be stripped may be left to the
  // restorer line by line: the model leaves what reads as ASCII alone,
  // whereas the rules restore every pair they meet.
  bool reads_every_line = false;
  // A line that looks like a header line but holds no whole encoded word
  // may still be stripped text ("=?" and '?' are the stripped forms of
  // common syllables): only the model reads such lines.
  bool reads_lone_word_openers = false;
  // looks_nomsb() is the byte-pair rules' own test, so that asking
  // them again adds nothing.
  bool is_byte_pair_rules = false;
};

// Reads a line as stripped text, or not: the byte-pair rules or the
// language model, whichever the run uses.
class NomsbDetector {
 public:
  explicit NomsbDetector(const DetectorTraits& traits) : traits_(traits) {}
  virtual ~NomsbDetector() = default;
  [[nodiscard]] const DetectorTraits& traits() const { return traits_; }
  // Whether the line (or a span of one) reads as stripped KSC-5601.
  [[nodiscard]] virtual bool looks_nomsb(std::string_view text) = 0;
  // Whether a display name, too short for looks_nomsb() to judge,
  // reads as a stripped Korean name: only the model knows names.
  [[nodiscard]] virtual bool looks_like_nomsb_name(std::string_view /*display_name*/) { return false; }
  // How much of a line its reading as stripped text makes characters: the
  // share of its bytes, blanks aside, in characters whose two bytes are
  // not both digits or number punctuation (a list of figures reads as
  // syllables too). 0 where the detector has no reading of its own.
  [[nodiscard]] virtual double share_read_as_characters(std::string_view /*text*/) { return 0; }
  // While on, what is judged is kept to be asked again: a part's first
  // lines are judged for its plan, and again as they are written.
  virtual void keep_judgements(bool /*on*/) {}

 private:
  DetectorTraits traits_;
};

// Where a line stands: what a guess may do with it depends on it.
enum class LineSetting {
  line_mode,           // without --mime: every line by itself
  undeclared_body,     // --mime: the body of a message that declares nothing
  declared_body,       // --mime: a text part in a Korean charset (or none
                       // declared within MIME), or its text once decoded
  other_body,          // --mime: a text part in another charset (UTF-8,
                       // Latin-1, ...): its lines are what it says
  unstructured_field,  // --mime: free-text header fields, display names
  structured_field,    // --mime: every other header field
};

// What is known of the stretch a line stands in, and of the line before.
struct LineContext {
  LineSetting setting = LineSetting::line_mode;
  LineMode mode;                   // line_mode only
  LineType previous_type = LINE_PLAIN;  // line_mode: the last line not blank
  bool stretch_nomsb = false;   // bodies: shown stripped as a whole
  // Bodies: the part declares ISO-2022-KR, whose lines are shifted as
  // they stand (all of them, or in a body shown stripped those with a
  // shift or escape byte).
  bool iso2022kr = false;

  static LineContext in_line_mode(const LineMode& mode, LineType previous) {
    LineContext c;
    c.mode = mode;
    c.previous_type = previous;
    return c;
  }
  static LineContext under_mime(LineSetting setting, bool stretch_nomsb = false,
                                bool iso2022kr = false) {
    LineContext c;
    c.setting = setting;
    c.stretch_nomsb = stretch_nomsb;
    c.iso2022kr = iso2022kr;
    return c;
  }
};

// The one policy for every line: what it is and whether a guess may touch
// it. Returns the decoder that writes the line, LINE_PLAIN for as it is.
//  - In the line modes: the line's signs; under -a, stripped text by the
//    detector; a line that looks like Base64 and is short is Base64 only
//    after a Base64 line; a forced decoder for all but header lines with
//    encoded words.
//  - Under --mime, a line is changed only where it stands shows it is
//    meant: ISO-2022-KR lines are shifted in bodies and headers (in a
//    part that declares ISO-2022-KR, every line but in a body shown
//    stripped), encoded words are decoded in headers and in bodies that
//    declare nothing, and stripped text is restored in a body shown
//    stripped as a whole and in free-text fields. A line that looks like
//    Quoted-Printable or Base64 is left as it is: such a body is decoded
//    as a whole, on evidence, or not at all. A body in another charset is
//    left as it is.
// The detector is asked only where its answer matters. A blank line is
// always LINE_PLAIN.
[[nodiscard]] LineType judge_line(std::string_view text, const LineContext& context,
                                  NomsbDetector& detector);

// Whether a line that shows ISO-2022-KR's signs may be read as it under
// --mime: it has no byte above 0x7F, as no ISO-2022-KR text has. Shifting
// clears such a byte's 8th bit, which can leave a shift byte for the next
// reader (0x8E becomes shift-out).
[[nodiscard]] bool is_7bit_shifted_line(std::string_view text);

// Whether a line is a line of a body's text, for or against its being
// stripped: not blank, and not quote markers or punctuation alone.
[[nodiscard]] bool counts_for_body(std::string_view text);

// Whether a line of a body that the detector reads as stripped shows the
// body stripped: a line of words (stripped text keeps the blanks between
// its words; uuencoded and Base64 lines, which read as syllables too, have
// none), no rule or separator (a run of five equal bytes other than
// blanks); and either the byte-pair rules agree (`rules_agree`), or the
// detector's own reading makes characters of `least_share_read` of it or
// more. A body is shown stripped when most of its first lines that count
// for it show it.
[[nodiscard]] bool shows_body_nomsb(std::string_view text, bool rules_agree,
                                       NomsbDetector& detector);
constexpr double least_share_read = 0.3;

// Whether the line modes judge this line, and so every line after it, the
// same whatever came before it (a soft break aside): not a blank line,
// which leaves the line before in force, nor a short line that may be
// Base64, which is Base64 only after another. `start` is the line, its
// line end included, or at least its first `line_start_judged_alone`
// bytes; a line blank as far as they go is taken for blank.
[[nodiscard]] bool judged_alone_in_line_mode(std::string_view start);
constexpr std::size_t line_start_judged_alone = 50;

// judge_line from a line's masks, for a line of the line modes that is
// not blank: nullopt where the line's bytes must be read to judge it (a
// sign; the model, which reads lines the masks call plain). Run for every
// line, so inline.
[[nodiscard]] inline std::optional<LineType> judge_line_by_signs(const LineSigns& signs,
                                                                 std::string_view text,
                                                                 const LineContext& context,
                                                                 NomsbDetector& detector) {
  if (signs.sign || context.setting != LineSetting::line_mode) return std::nullopt;
  const LineMode& mode = context.mode;
  const std::optional<LineType> decided = signs.type;
  if (!mode.forced && !mode.auto_nomsb) {  // the default mode, most of the time
    if (decided == LINE_PLAIN || !decided) return LINE_PLAIN;
  }
  const bool use_detector = mode.auto_nomsb && !mode.forced;
  const DetectorTraits& traits = detector.traits();
  if (decided == LINE_HEADER_WORDS && traits.reads_lone_word_openers &&
      (use_detector || mode.forced == LINE_NOMSB))
    return std::nullopt;
  if (decided == LINE_PLAIN && use_detector && traits.reads_every_line) return std::nullopt;
  // Plain by its signs unless the detector finds it stripped: its answer.
  if (!decided && use_detector) return detector.looks_nomsb(text) ? LINE_NOMSB : LINE_PLAIN;
  LineType type = decided.value_or(LINE_PLAIN);
  // A short line that looks like Base64 is Base64 only after another.
  if (type == LINE_BASE64 && text.size() < line_start_judged_alone && context.previous_type != LINE_BASE64)
    type = LINE_PLAIN;
  if (mode.forced && type != LINE_HEADER_WORDS) type = *mode.forced;
  return type;
}

// Which lines of a stretch may be judged other than plain: where only
// some may, the others can be written as they are in one piece.
enum class JudgedLines {
  every,       // each line is judged
  with_sign,   // a line with a sign of the scan ('=', a control, shift or
               // escape byte): only such a line may be other than plain
  with_shift,  // a line with a control, shift or escape byte ('=' aside)
  none,        // every line is plain
};
[[nodiscard]] JudgedLines which_lines_judged(const LineContext& context);

}  // namespace ksmend

#endif
