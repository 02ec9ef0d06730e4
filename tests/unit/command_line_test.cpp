/*
 * Runs the command-line parser over a table of argument lists and compares the verdict and the
 * resulting options with each row, then checks which line type each forcing option stands for. A
 * row states only what differs from an accepted command line with nothing set, and the
 * parameterized test compares every option field, so an option that changes a field it should not
 * is caught as well.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace ksmend {
namespace {

// Puts the program name first, as in main's argv; the vector is taken by value so the row itself
// stays unchanged. No null pointer follows the last argument, so the count is the only end the
// parser is given. The vector is gone after the return, but the strings are literals, so a path
// pointing at one stays valid.
ParsedCommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "ksmend");
  return parse_command_line(static_cast<int>(args.size()), args.data());
}

// Comparing two const char* values would compare addresses, and a std::string cannot be made from
// null. A path that was not given therefore gets a text of its own.
std::string path(const char* p) { return p == nullptr ? "(none)" : p; }

// A row names the arguments and what they must give; the options are
// checked only when the command line is accepted.
struct Case {
  // The rows use designated initializers, which must follow the order of declaration, so moving a
  // field here means reordering the rows.
  const char* name;
  std::vector<const char*> args = {};
  CommandLine result = CommandLine::accepted;
  // Null stands for a path that was not named, or whose place was held by "-".
  const char* input = nullptr;
  const char* output = nullptr;
  ForcedMode mode = ForcedMode::none;
  bool auto_nomsb = false;
  bool stats = false;
  bool utf8 = false;
  // Three states: unset when no --nomsb= option came, true for "model", false for "rules". A plain
  // bool could not tell "rules" from no choice at all.
  std::optional<bool> nomsb_model = std::nullopt;
  bool mime = false;
  // googletest finds this by argument-dependent lookup and prints the row's name in messages;
  // without it the struct would be shown as raw bytes.
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

// Words are judged from left to right and the first that settles the outcome wins: "-b --help -q"
// shows the usage although "-b -q" is rejected. Forcing options exclude one another, even the same
// one twice, while -a may be repeated and combined with -7. A slash can begin an option, as in
// "/b", yet "/tmp/mail" is an operand.
const Case command_line_cases[] = {
    {.name = "no_arguments", .args = {}},
    {.name = "two_operands", .args = {"in", "out"}, .input = "in", .output = "out"},
    {.name = "auto", .args = {"-a", "in"}, .input = "in", .auto_nomsb = true},
    {.name = "auto_then_force", .args = {"-a", "-7"}, .mode = ForcedMode::nomsb, .auto_nomsb = true},
    {.name = "force_then_auto", .args = {"-7", "-a"}, .mode = ForcedMode::nomsb, .auto_nomsb = true},
    {.name = "each_mode_b", .args = {"-b"}, .mode = ForcedMode::base64},
    {.name = "each_mode_i", .args = {"-i"}, .mode = ForcedMode::iso},
    {.name = "each_mode_q", .args = {"-q"}, .mode = ForcedMode::qp},
    {.name = "two_forcing", .args = {"-b", "-q"}, .result = CommandLine::rejected},
    {.name = "same_forcing_twice", .args = {"-b", "-b"}, .result = CommandLine::rejected},
    {.name = "auto_twice", .args = {"-a", "-a"}, .auto_nomsb = true},
    {.name = "joined_options", .args = {"-ab"}, .result = CommandLine::rejected},
    {.name = "unknown_option", .args = {"-x"}, .result = CommandLine::rejected},
    {.name = "slash_alone", .args = {"/"}, .result = CommandLine::rejected},
    {.name = "slash_unknown", .args = {"/x"}, .result = CommandLine::rejected},
    {.name = "slash_option", .args = {"/b"}, .mode = ForcedMode::base64},
    {.name = "dash_placeholder_input", .args = {"-", "out"}, .output = "out"},
    {.name = "dash_placeholder_output", .args = {"in", "-"}, .input = "in"},
    {.name = "three_dashes", .args = {"-", "-", "-"}},
    {.name = "three_operands", .args = {"a", "b", "c"}, .result = CommandLine::rejected},
    {.name = "absolute_path_operand",
     .args = {"/tmp/mail", "/tmp/out"},
     .input = "/tmp/mail",
     .output = "/tmp/out"},
    {.name = "option_between_operands",
     .args = {"in", "-q", "out"},
     .input = "in",
     .output = "out",
     .mode = ForcedMode::qp},
    {.name = "empty_operand", .args = {""}, .input = ""},
    // "--" ends the options: what follows is an operand, "-a" and "-" too.
    {.name = "double_dash", .args = {"--"}},
    {.name = "double_dash_then_option_words", .args = {"-a", "--", "-a", "-"}, .input = "-a",
     .output = "-", .auto_nomsb = true},
    {.name = "double_dash_twice", .args = {"--", "--"}, .input = "--"},
    {.name = "double_dash_third_operand", .args = {"--", "a", "b", "c"},
     .result = CommandLine::rejected},
    {.name = "long_unknown", .args = {"--quiet"}, .result = CommandLine::rejected},
    {.name = "stats_with_anything", .args = {"-q", "--stats", "in"}, .input = "in",
     .mode = ForcedMode::qp, .stats = true},
    {.name = "utf8_and_model", .args = {"--utf8", "-7", "--nomsb=model"}, .mode = ForcedMode::nomsb,
     .utf8 = true, .nomsb_model = true},
    {.name = "last_nomsb_wins", .args = {"--nomsb=model", "--nomsb=rules"}, .nomsb_model = false},
    {.name = "mime", .args = {"--mime", "-q"}, .mode = ForcedMode::qp, .mime = true},
    {.name = "nomsb_unknown", .args = {"--nomsb=guess"}, .result = CommandLine::rejected},
    {.name = "help", .args = {"--help"}, .result = CommandLine::show_usage},
    {.name = "version", .args = {"--version"}, .result = CommandLine::show_version},
    {.name = "help_before_bad", .args = {"--help", "-x"}, .result = CommandLine::show_usage},
    {.name = "bad_before_help", .args = {"-x", "--help"}, .result = CommandLine::rejected},
    {.name = "help_before_second_forcing",
     .args = {"-b", "--help", "-q"},
     .result = CommandLine::show_usage},
};

class ParseCommandLine : public testing::TestWithParam<Case> {};

TEST_P(ParseCommandLine, Table) {
  const Case& c = GetParam();
  const ParsedCommandLine p = parse(c.args);
  // ASSERT ends the test on a wrong verdict, since comparing the options after it would only add
  // misleading failures.
  ASSERT_EQ(p.result, c.result);
  if (c.result != CommandLine::accepted) return;
  EXPECT_EQ(path(p.options.input_path), path(c.input));
  EXPECT_EQ(path(p.options.output_path), path(c.output));
  EXPECT_EQ(p.options.forced_mode, c.mode);
  EXPECT_EQ(p.options.auto_nomsb, c.auto_nomsb);
  EXPECT_EQ(p.options.stats, c.stats);
  EXPECT_EQ(p.options.utf8, c.utf8);
  // Compares the optionals themselves, so a row that leaves the field out also demands that the
  // parser left it unset.
  EXPECT_EQ(p.options.nomsb_model, c.nomsb_model);
  EXPECT_EQ(p.options.mime, c.mime);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseCommandLine, testing::ValuesIn(command_line_cases),
                         test::RowName());

// With no forced mode there is no line type to impose, hence the empty optional; it differs from
// LINE_PLAIN, which would be a type like the others.
TEST(ForcedLineType, EachMode) {
  EXPECT_EQ(forced_line_type(ForcedMode::none), std::nullopt);
  EXPECT_EQ(forced_line_type(ForcedMode::iso), LINE_ISO2022KR);
  EXPECT_EQ(forced_line_type(ForcedMode::nomsb), LINE_NOMSB);
  EXPECT_EQ(forced_line_type(ForcedMode::qp), LINE_QP);
  EXPECT_EQ(forced_line_type(ForcedMode::base64), LINE_BASE64);
}

}  // namespace
}  // namespace ksmend
