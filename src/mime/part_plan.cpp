#include "mime/part_plan.h"

#include "charset/charset_names.h"
#include "classify/classify.h"
#include "common/byte_scan.h"
#include "filter/filter.h"
#include "mime/body_decode.h"

namespace ksmend {

namespace {

bool is_decoded(TransferEncoding e) {
  return e == TransferEncoding::quoted_printable || e == TransferEncoding::base64;
}

bool is_text(const HeaderBlock& block) {
  const ContentType& ct = block.content_type();
  if (block.has_content_type() && ct.type.empty()) return false;  // a value it cannot read
  return (!block.has_content_type() || ct.type == "text") &&
         block.transfer_encoding() != TransferEncoding::other;
}

bool is_undeclared(const HeaderBlock& block) {
  return block.is_message() && !block.has_mime_version() && !block.has_content_type();
}

PartPlan::Source source_of(std::string_view charset) {
  // Korean mail often declared nothing, or us-ascii for 8-bit text.
  if (charset.empty() || same_name(charset, "us-ascii")) return PartPlan::Source::korean;
  switch (charset_family(charset)) {
    case CharsetFamily::cp949:
      return PartPlan::Source::korean;
    case CharsetFamily::iso2022kr:
      return PartPlan::Source::iso;
    case CharsetFamily::utf8:
      return PartPlan::Source::utf8;
    case CharsetFamily::other:
      break;
  }
  return PartPlan::Source::other;
}

}  // namespace

TextCharset PartPlan::text_charset() const {
  switch (source) {
    case Source::korean:
      return declared ? cp949_text : TextCharset{};
    case Source::iso:
      return cp949_text;
    case Source::utf8:
      return utf8_text;
    case Source::other:
      break;
  }
  return {.kind = TextCharset::other, .name = charset};
}

std::size_t lines_to_judge(const HeaderBlock& block) {
  if (!is_text(block)) return 0;
  const TransferEncoding e = block.transfer_encoding();
  if (is_undeclared(block) ||
      (!is_decoded(e) && source_of(block.content_type().parameter("charset")) ==
                             PartPlan::Source::korean))
    return judged_lines;
  return e == TransferEncoding::base64 ? 1 : 0;
}

PartPlan plan_part(const HeaderBlock& block, std::span<const std::string_view> first_lines,
                   bool utf8, bool forced, StrippedText& detector) {
  PartPlan plan;
  if (!is_text(block)) return plan;
  const ContentType& ct = block.content_type();
  plan.encoding = block.transfer_encoding();
  plan.charset = std::string(charset_without_language(ct.parameter("charset")));
  plan.source = source_of(plan.charset);
  plan.declared = !plan.charset.empty() && !same_name(plan.charset, "us-ascii");
  plan.undeclared = is_undeclared(block);

  std::size_t non_blank = 0;
  std::size_t qp = 0;
  std::size_t base64 = 0;
  bool high = false;
  bool base64_body = true;
  for (const std::string_view l : first_lines) {
    if (is_blank_line(l)) continue;
    ++non_blank;
    high = high || has_high_byte(l.data(), l.size());
    if (plan.encoding == TransferEncoding::base64 || plan.undeclared)
      base64_body = base64_body && Base64BodyDecoder::is_base64_line(l);
    if (plan.undeclared) {
      const auto type = classify_line_by_signs(l);
      qp += static_cast<std::size_t>(type == LINE_QP);
      base64 += static_cast<std::size_t>(type == LINE_BASE64);
    }
  }
  // A body that declares Base64 and is not is copied as it is.
  if (plan.encoding == TransferEncoding::base64 && !base64_body) return plan;
  if (plan.undeclared && forced) {
    // Every line forced, as in the line mode: the header says nothing new.
    plan.action = PartPlan::Action::forced_lines;
    return plan;
  }
  plan.action = PartPlan::Action::text;
  if (plan.undeclared) {
    // Encoded as a whole, or not at all: a stray line never decides.
    if (2 * qp > non_blank)
      plan.encoding = TransferEncoding::quoted_printable;
    else if (2 * base64 > non_blank && base64_body)
      plan.encoding = TransferEncoding::base64;
  }
  const bool decoded = is_decoded(plan.encoding);
  // Only Korean text, or text that declares no charset, can have lost its
  // 8th bit; us-ascii declared is taken at its word here.
  const bool may_be_stripped =
      plan.source == PartPlan::Source::korean && !same_name(plan.charset, "us-ascii");
  if (!decoded && may_be_stripped && !high) {
    std::size_t stripped = 0;
    plan.judged_stripped.resize(first_lines.size());
    for (std::size_t k = 0; k < first_lines.size(); ++k) {
      if (is_blank_line(first_lines[k])) continue;
      plan.judged_stripped[k] = detector.looks_stripped(first_lines[k]);
      stripped += static_cast<std::size_t>(plan.judged_stripped[k]);
    }
    plan.stripped = non_blank > 0 && 2 * stripped > non_blank;
  }

  // Under --utf8 a part that declares a charset other than UTF-8 says so no
  // longer; one that declares none, or us-ascii, needs to say nothing while
  // all its first lines are ASCII.
  const bool converts = decoded || plan.stripped || plan.source == PartPlan::Source::iso ||
                        (utf8 && plan.source != PartPlan::Source::utf8 && (plan.declared || high));
  if (!converts) return plan;
  // The bytes now written: UTF-8; or a Korean charset's own name (which
  // names CP949's extra syllables right); or EUC-KR for ISO-2022-KR and
  // Korean that declared nothing; or the part's own charset, kept.
  const bool korean = plan.source == PartPlan::Source::korean;
  if (utf8)
    plan.new_charset = "utf-8";
  else if ((korean && !plan.declared) || plan.source == PartPlan::Source::iso)
    plan.new_charset = "euc-kr";
  else
    plan.new_charset = plan.charset;
  plan.eight_bit = true;
  plan.add_mime_version = plan.undeclared;
  plan.rewrite_meta = ct.subtype == "html" && !same_name(plan.new_charset, plan.charset);
  return plan;
}

}  // namespace ksmend
