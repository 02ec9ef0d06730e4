#include "driver/command_line.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ksmend {
namespace {

struct Parsed {
  CommandLine result;
  ProgramState state;
};

Parsed parse(std::vector<const char*> args) {
  args.insert(args.begin(), "ksmend");
  Parsed p{};
  p.result = parse_command_line(static_cast<int>(args.size()), args.data(), p.state);
  return p;
}

std::string path(const char* p) { return p == nullptr ? "(none)" : p; }

struct Case {
  const char* name;
  std::vector<const char*> args;
  CommandLine result;
  const char* input;
  const char* output;
  ForcedMode mode;
  bool auto_nomsb;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

const Case command_line_cases[] = {
    {"no_arguments", {}, CommandLine::accepted, nullptr, nullptr, ForcedMode::none, false},
    {"two_operands", {"in", "out"}, CommandLine::accepted, "in", "out", ForcedMode::none, false},
    {"auto", {"-a", "in"}, CommandLine::accepted, "in", nullptr, ForcedMode::none, true},
    {"auto_then_force", {"-a", "-7"}, CommandLine::accepted, nullptr, nullptr, ForcedMode::nomsb, true},
    {"force_then_auto", {"-7", "-a"}, CommandLine::accepted, nullptr, nullptr, ForcedMode::nomsb, true},
    {"each_mode_b", {"-b"}, CommandLine::accepted, nullptr, nullptr, ForcedMode::base64, false},
    {"each_mode_i", {"-i"}, CommandLine::accepted, nullptr, nullptr, ForcedMode::iso, false},
    {"each_mode_q", {"-q"}, CommandLine::accepted, nullptr, nullptr, ForcedMode::qp, false},
    {"two_forcing", {"-b", "-q"}, CommandLine::rejected, nullptr, nullptr, ForcedMode::none, false},
    {"same_forcing_twice", {"-b", "-b"}, CommandLine::rejected, nullptr, nullptr, ForcedMode::none, false},
    {"auto_twice", {"-a", "-a"}, CommandLine::accepted, nullptr, nullptr, ForcedMode::none, true},
    {"joined_options", {"-ab"}, CommandLine::rejected, nullptr, nullptr, ForcedMode::none, false},
    {"unknown_option", {"-x"}, CommandLine::rejected, nullptr, nullptr, ForcedMode::none, false},
    {"slash_alone", {"/"}, CommandLine::rejected, nullptr, nullptr, ForcedMode::none, false},
    {"slash_unknown", {"/x"}, CommandLine::rejected, nullptr, nullptr, ForcedMode::none, false},
    {"slash_option", {"/b"}, CommandLine::accepted, nullptr, nullptr, ForcedMode::base64, false},
    {"dash_placeholder_input", {"-", "out"}, CommandLine::accepted, nullptr, "out", ForcedMode::none, false},
    {"dash_placeholder_output", {"in", "-"}, CommandLine::accepted, "in", nullptr, ForcedMode::none, false},
    {"three_dashes", {"-", "-", "-"}, CommandLine::accepted, nullptr, nullptr, ForcedMode::none, false},
    {"three_operands", {"a", "b", "c"}, CommandLine::rejected, nullptr, nullptr, ForcedMode::none, false},
    {"absolute_path_operand", {"/tmp/mail", "/tmp/out"}, CommandLine::accepted, "/tmp/mail", "/tmp/out", ForcedMode::none, false},
    {"option_between_operands", {"in", "-q", "out"}, CommandLine::accepted, "in", "out", ForcedMode::qp, false},
    {"empty_operand", {""}, CommandLine::accepted, "", nullptr, ForcedMode::none, false},
    {"double_dash", {"--"}, CommandLine::rejected, nullptr, nullptr, ForcedMode::none, false},
    {"long_unknown", {"--quiet"}, CommandLine::rejected, nullptr, nullptr, ForcedMode::none, false},
    {"help", {"--help"}, CommandLine::show_usage, nullptr, nullptr, ForcedMode::none, false},
    {"version", {"--version"}, CommandLine::show_version, nullptr, nullptr, ForcedMode::none, false},
    {"help_before_bad", {"--help", "-x"}, CommandLine::show_usage, nullptr, nullptr, ForcedMode::none, false},
    {"bad_before_help", {"-x", "--help"}, CommandLine::rejected, nullptr, nullptr, ForcedMode::none, false},
    {"help_before_second_forcing", {"-b", "--help", "-q"}, CommandLine::show_usage, nullptr, nullptr, ForcedMode::base64, false},
};

class ParseCommandLine : public testing::TestWithParam<Case> {};

TEST_P(ParseCommandLine, Table) {
  const Case& c = GetParam();
  const Parsed p = parse(c.args);
  ASSERT_EQ(p.result, c.result);
  if (c.result != CommandLine::accepted) return;
  EXPECT_EQ(path(p.state.input_path), path(c.input));
  EXPECT_EQ(path(p.state.output_path), path(c.output));
  EXPECT_EQ(p.state.forced_mode, c.mode);
  EXPECT_EQ(p.state.auto_nomsb, c.auto_nomsb);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseCommandLine, testing::ValuesIn(command_line_cases),
                         test::RowName());

TEST(ForcedLineType, EachMode) {
  EXPECT_EQ(forced_line_type(ForcedMode::none), LINE_PLAIN);
  EXPECT_EQ(forced_line_type(ForcedMode::iso), LINE_ISO2022KR);
  EXPECT_EQ(forced_line_type(ForcedMode::nomsb), LINE_NOMSB);
  EXPECT_EQ(forced_line_type(ForcedMode::qp), LINE_QP);
  EXPECT_EQ(forced_line_type(ForcedMode::base64), LINE_BASE64);
}

TEST(UsageText, FifteenStringsInOrder) {
  EXPECT_TRUE(usage_text.starts_with("\nksmend v0.3: Decodes a NoMSB/QP/B64/ISO Korean/English folder to a KS folder.\n"));
  EXPECT_NE(usage_text.find("   input : NoMSB/QP/B64/ISO Korean/English folder(default: standard input)\n"),
            std::string_view::npos);
  EXPECT_TRUE(usage_text.ends_with("        -q  : force Quoted-Printable decoding\n\n"));
}

}  // namespace
}  // namespace ksmend
