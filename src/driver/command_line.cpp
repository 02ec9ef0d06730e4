/*
 * Turns the words of argv into options, a request for the help or version text, or an error
 * message. One Reader per call goes over the words twice: first to learn whether a long option
 * stands before "--", which decides how errors are worded, then in order, offering each word to
 * long_option(), letter_option() or take_operand(). The first wrong word ends the reading through
 * reject(), while rules that depend on several options wait until the last word is read. The edit
 * distance and the guesses built on it only shape error messages and never change which options
 * are set.
 */
#include "driver/command_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace ksmend {

using namespace std::string_view_literals;

// Covers the one-letter options only; the long ones are described in the help text below.
const std::string_view usage_text =
    "\nksmend v0.3: Decodes a NoMSB/QP/B64/ISO Korean/English folder"
    " to a KS folder.\n"
    "   QP: Quoted Printable, B64: Base64, ISO: ISO-2022-KR\n"
    "   NoMSB: MSB(8th bit) stripped KSC-5601, KS: KSC-5601\n"
    "ksmend [ -<7|a|b|i|q> ] [ input ] [ output ]\n"
    "   input : NoMSB/QP/B64/ISO Korean/English folder"
    "(default: standard input)\n"
    "   output: KSC-5601 file(default: standard output)\n"
    "   option:\n"
    "      (none): automatic decoding except KS-NoMSB\n"
    "        -7  : force KS-NoMSB restore\n"
    "        -a  : force automatic decoding with KS-NoMSB restore\n"
    "        -b  : force Base64 decoding\n"
    "        -i  : force ISO-2022-KR decoding\n"
    "        -q  : force Quoted-Printable decoding\n\n"sv;

// Nothing here is generated from the tables below, so an option added to the parser has to be
// written in by hand.
const std::string_view help_text =
    "ksmend mends old Korean mail: stripped (7-bit), Quoted-Printable, Base64 and\n"
    "ISO-2022-KR text back to readable KSC-5601 (EUC-KR) or UTF-8.\n"
    "\n"
    "To convert a mailbox:\n"
    "    ksmend --mime --utf8 old.mbox new.mbox\n"
    "\n"
    "Usage: ksmend [options] [input] [output]\n"
    "  input and output are standard input and output unless named; '-' holds\n"
    "  the place of either. One option per argument, before, between or after\n"
    "  the operands; '--' ends the options.\n"
    "\n"
    "Mail structure:\n"
    "  --mime          read the input as mail messages and decode each part by what\n"
    "                  it declares; attachments stay byte for byte (for mailboxes)\n"
    "Line modes (without --mime every line is judged by itself):\n"
    "  (none)          decode Quoted-Printable, Base64, ISO-2022-KR and header\n"
    "                  words; leave lines that look stripped as they are\n"
    "  -a              the same, and restore lines that look stripped (NoMSB)\n"
    "  -7              restore the 8th bit of every line\n"
    "  -b, -i, -q      decode every line as Base64, ISO-2022-KR, Quoted-Printable\n"
    "                  (at most one of -7 -b -i -q)\n"
    "Output:\n"
    "  --utf8          write UTF-8 instead of KSC-5601 (EUC-KR)\n"
    "Stripped Hangul:\n"
    "  --nomsb=model   read it with a language model (the default under --mime)\n"
    "  --nomsb=rules   read it with the byte-pair rules (the default otherwise)\n"
    "Reporting:\n"
    "  --stats         a table of what was done, on standard error\n"
    "  --progress      a progress line on standard error (shown without asking\n"
    "                  when standard error is a terminal and the input a large file)\n"
    "  --report FILE   with --mime: a page (HTML, for any browser) of what was done,\n"
    "                  message by message, and the lines to look at\n"
    "Archives:\n"
    "  --recursive     SRC and DST are folders: every mail folder under SRC is\n"
    "                  converted to the same path under DST, other files copied\n"
    "  --update        leave each output that is at least as new as its source\n"
    "                  and do the rest (to finish an interrupted run), in a DST\n"
    "                  that is not empty or for one file\n"
    "  --force         replace an output that exists; write into a DST that is\n"
    "                  not empty, redoing every file\n"
    "Speed:\n"
    "  --jobs N        filter on N threads, the input cut between lines (between\n"
    "                  messages under --mime); the output is the same as with\n"
    "                  --jobs 1 (default: one per core for a file that cuts into\n"
    "                  chunks, at most one per 4 MiB of it, or 512 KiB under\n"
    "                  --mime or the model; else 1)\n"
    "Help:\n"
    "  --help          this text\n"
    "  --version       the version\n"
    "\n"
    "Examples:\n"
    "  ksmend --mime --utf8 old.mbox new.mbox    a mailbox that mail readers open\n"
    "  ksmend --mime --utf8 < old.mbox | less    read without writing a file\n"
    "  ksmend -a --nomsb=model --utf8 stripped.txt out.txt\n"
    "                                            a file without mail structure\n"
    "  ksmend --recursive --mime --utf8 Mail/ Mail-utf8/   a whole archive\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be opened, read or written,\n"
    "2 the command line was rejected, 128 + N ended by signal N. The manual:\n"
    "man ksmend.\n"sv;

// KSMEND_VERSION has to be a string literal, since it is joined to its neighbours at compile time.
const std::string_view version_text = "ksmend " KSMEND_VERSION "\n"sv;

namespace {

struct ForcingLetter {
  char letter;
  ForcedMode mode;
};

// At most one of these may be given, as each picks the decoder for the whole input. 'a' is absent
// because it combines with them; is_option_letter() has its own list, which includes it, and must
// be kept in step.
constexpr std::array<ForcingLetter, 4> forcing_letters = {{
    {'7', ForcedMode::nomsb},
    {'b', ForcedMode::base64},
    {'i', ForcedMode::iso},
    {'q', ForcedMode::qp},
}};

// Serves only to guess at mistyped words. The parser compares against literals of its own, so a
// new option belongs in both places.
constexpr std::array<std::string_view, 13> long_options = {
    "--help",      "--version", "--stats",  "--utf8", "--mime",         "--progress",   "--recursive",
    "--force",     "--update",  "--jobs",   "--report", "--nomsb=model", "--nomsb=rules"};

// How many single-byte edits make `a` of `b` (Levenshtein), for guessing
// what a mistyped option meant.
std::size_t edits(std::string_view a, std::string_view b) {
  // A single row of the distance table is kept: row[j] is the cost of turning the bytes of `a`
  // read so far into the first j bytes of `b`. Before any are read, that is j insertions.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] must be saved before it is overwritten, because the next column needs it as
      // its diagonal. For "ab" against "b" the row goes from 0 1 to 1 1 to 2 1, so the distance is
      // 1.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The option a word most likely meant, or empty.
std::string_view meant(std::string_view word) {
  std::string_view best;
  std::size_t fewest = 3;  // more edits than two are no likely slip
  for (const std::string_view known : long_options) {
    const std::size_t n = edits(word, known);
    // The strict comparison keeps the earlier entry of the list on a tie, and `best` stays empty
    // when every option is three or more edits away.
    if (n < fewest) {
      fewest = n;
      best = known;
    }
  }
  return best;
}

bool is_option_letter(char c) { return c == 'a' || c == '7' || c == 'b' || c == 'i' || c == 'q'; }

// What a person is told of an unknown option, with the fix where there is
// one.
std::string unknown_option(std::string_view word) {
  std::string why = "unknown option '";
  why.append(word).append("'");
  // Letters run together: "-ab" means "-a -b".
  if (word.size() > 2 && word[0] == '-' && word[1] != '-' &&
      std::ranges::all_of(word.substr(1), is_option_letter)) {
    // "-ab" yields "'-ab': one option per argument: -a -b".
    std::string apart = "'";
    apart.append(word).append("': one option per argument:");
    for (const char c : word.substr(1)) apart.append(" -").push_back(c);
    return apart;
  }
  if (word.starts_with("--nomsb")) return why + " (write --nomsb=model or --nomsb=rules)";
  // "-utf8" meant "--utf8".
  std::string spelt(word.starts_with("--") || word.size() <= 2 ? "" : "-");
  // "-utf8" becomes "--utf8", at distance 0. A word of two bytes such as "-x" gets no extra dash
  // and no guess either: the shortest long options have six bytes, at least four edits away.
  spelt.append(word);
  if (const std::string_view guess = meant(spelt); !guess.empty())
    why.append(" (did you mean ").append(guess).append("?)");
  return why;
}

std::string quoted(std::string_view word) {
  std::string q = "'";
  q.append(word).push_back('\'');
  return q;
}

// The words of a command line, read in order into its options.
class Reader {
 public:
  Reader(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}
  ParsedCommandLine read();

 private:
  // The input, then the output; false when both are filled.
  bool take_operand(const char* word);
  // A long option (and the word after it where it takes one): nullopt
  // where the word is none; else what is wrong with it, empty for nothing.
  std::optional<std::string> long_option(std::string_view arg, int& k);
  // An option of one letter; what is wrong with it, empty for nothing.
  std::string letter_option(std::string_view arg);
  // The options read up to the error go back with it, in a copy of parsed_.
  ParsedCommandLine reject(std::string why) {
    parsed_.result = CommandLine::rejected;
    parsed_.error = std::move(why);
    return parsed_;
  }

  const int argc_;
  // The paths in the options point into these words and are not copied, so argv has to outlive the
  // result.
  const char* const* argv_;
  ParsedCommandLine parsed_;
  // Refers into this same object, so parsed_ must be declared first, and a copied Reader would
  // still write to the original's options.
  Options& options_ = parsed_.options;
  // Kept apart from the path itself, because "-" fills a place without setting a path.
  bool input_filled_ = false;
  bool output_filled_ = false;
  int forcing_options_ = 0;
  std::string_view first_forcing_;
  std::string forcing_error_;  // the first pair of forcing options
};

bool Reader::take_operand(const char* word) {
  if (!input_filled_) {
    options_.input_path = word;
    input_filled_ = true;
  } else if (!output_filled_) {
    options_.output_path = word;
    output_filled_ = true;
  } else {
    return false;
  }
  return true;
}

std::optional<std::string> Reader::long_option(std::string_view arg, int& k) {
  // The chain of conditions picks the member to set, and its last arm takes whatever is left. A
  // flag added to this test but not to the chain would switch on `update`.
  if (arg == "--stats" || arg == "--utf8" || arg == "--mime" || arg == "--progress" ||
      arg == "--recursive" || arg == "--force" || arg == "--update") {
    (arg == "--stats"       ? options_.stats
     : arg == "--utf8"      ? options_.utf8
     : arg == "--mime"      ? options_.mime
     : arg == "--progress"  ? options_.progress
     : arg == "--recursive" ? options_.recursive
     : arg == "--force"     ? options_.force
                            : options_.update) = true;
    return std::string();
  }
  if (arg == "--jobs" || arg.starts_with("--jobs=")) {
    // The min() keeps substr() within range for a bare "--jobs", which is one byte shorter than
    // the prefix; "--jobs=8" leaves "8".
    std::string_view number = arg.substr(std::min(arg.size(), std::string_view("--jobs=").size()));
    // Advancing k consumes the next word, so read() does not see it again as an option or operand.
    // With no word left the number is empty and fails below.
    if (arg == "--jobs") number = k + 1 < argc_ ? std::string_view(argv_[++k]) : std::string_view();
    unsigned jobs = 0;
    // from_chars() accepts no leading blank or sign and reports overflow; comparing `end` refuses
    // trailing bytes, as in "8x".
    const auto [end, failed] = std::from_chars(number.data(), number.data() + number.size(), jobs);
    if (failed != std::errc() || end != number.data() + number.size() || jobs == 0 || jobs > 1024)
      return "--jobs needs a number of threads from 1 to 1024";
    options_.jobs = jobs;
    return std::string();
  }
  if (arg == "--report" || arg.starts_with("--report=")) {
    // sizeof counts the closing NUL, so 10 - 1 skips the 9 bytes of "--report=". The pointer comes
    // from argv_ rather than `arg` because the path is kept as a C string.
    const char* path = arg == "--report" ? (k + 1 < argc_ ? argv_[++k] : nullptr) : argv_[k] + sizeof "--report=" - 1;
    if (path == nullptr || *path == '\0') return "--report needs the name of the page to write";
    options_.report_path = path;
    return std::string();
  }
  if (arg == "--nomsb=model" || arg == "--nomsb=rules") {
    // Given both ways, the later word wins.
    options_.nomsb_model = arg == "--nomsb=model";
    return std::string();
  }
  // Operands and misspelt long options both end here; read() tells them apart by their first byte.
  return std::nullopt;
}

std::string Reader::letter_option(std::string_view arg) {
  // One letter per argument; "/" alone is no option.
  if (arg.size() != 2) return options_.modern ? unknown_option(arg) : "unknown option " + quoted(arg);
  // read() has already checked the prefix, so only the second byte matters: "/b" acts as "-b".
  const char letter = arg[1];
  if (letter == 'a') {
    options_.auto_nomsb = true;
    return {};
  }
  const auto* forcing = std::ranges::find(forcing_letters, letter, &ForcingLetter::letter);
  if (forcing == forcing_letters.end())
    return options_.modern ? unknown_option(arg) : "unknown option " + quoted(arg);
  // A clash is only noted here and reported once all words are read, so a later --help still gets
  // its answer. "-b -q" gives "'-b' and '-q' each force a decoder", "-b -b" gives "'-b' given
  // twice"; a third one leaves the first message as it is.
  if (++forcing_options_ > 1 && forcing_error_.empty())
    forcing_error_ = (first_forcing_ == arg ? quoted(arg) + " given twice"
                                            : quoted(first_forcing_) + " and " + quoted(arg) +
                                                  " each force a decoder") +
                     ": give at most one of -7 -b -i -q";
  // Set after the test above, which needs the earlier word to compare with.
  if (first_forcing_.empty()) first_forcing_ = arg;
  options_.forced_mode = forcing->mode;
  return {};
}

ParsedCommandLine Reader::read() {
  // Any long option asks for today's conventions, one given by mistake too.
  for (int k = 1; k < argc_; ++k) {
    // This pass comes first because the wording for a bad letter depends on long options that may
    // follow it, as in "-x --utf8". Words after "--" are operands and do not count.
    const std::string_view arg = argv_[k];
    if (arg == "--") break;
    if (arg.starts_with("--")) options_.modern = true;
  }
  const auto too_many = [](std::string_view word) {
    return "too many operands: " + quoted(word) + " after the input and the output";
  };
  bool options_ended = false;
  for (int k = 1; k < argc_; ++k) {
    const std::string_view arg = argv_[k];
    // After "--" every word is an operand, "-" and "-a" too.
    if (!options_ended && arg == "--") {
      options_ended = true;
      continue;
    }
    if (options_ended) {
      if (!take_operand(argv_[k])) return reject(too_many(arg));
      continue;
    }
    // Returns at once, leaving later words unread, but a wrong word before it has already been
    // rejected.
    if (arg == "--help") return {CommandLine::show_usage, options_, {}};
    if (arg == "--version") return {CommandLine::show_version, options_, {}};
    if (const std::optional<std::string> wrong = long_option(arg, k)) {
      if (!wrong->empty()) return reject(*wrong);
      continue;
    }
    // "-" alone holds the place of standard input, then of standard output.
    if (arg == "-") {
      // Only the place is marked as taken: in "- out.txt" the name goes to the output.
      if (!input_filled_)
        input_filled_ = true;
      else if (!output_filled_)
        output_filled_ = true;
      continue;
    }
    // '/' is an option prefix too, but a longer word behind it is an
    // absolute path.
    if (!arg.empty() && (arg[0] == '-' || (arg[0] == '/' && arg.size() <= 2))) {
      // "/b" comes here while "/tmp/x" is an operand; "/" alone comes here too and is refused for
      // its length.
      if (std::string wrong = letter_option(arg); !wrong.empty()) return reject(std::move(wrong));
      continue;
    }
    if (!take_operand(argv_[k])) return reject(too_many(arg));
  }
  // These checks wait for the whole line because options may come in any order: "--report
  // page.html --mime" is valid.
  if (forcing_options_ > 1) return reject(forcing_error_);
  if (options_.recursive && (options_.input_path == nullptr || options_.output_path == nullptr))
    return reject("--recursive needs a source and a destination folder");
  if (options_.report_path != nullptr && !options_.mime)
    return reject("--report needs --mime: it tells of mail messages");
  return parsed_;
}

}  // namespace

// The result is returned by value and outlives the Reader, though its paths still point into argv.
ParsedCommandLine parse_command_line(int argc, const char* const* argv) {
  return Reader(argc, argv).read();
}

}  // namespace ksmend
