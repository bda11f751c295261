/*
 * Exercises SortArguments directly on argument vectors, so nothing is printed and no exit code is
 * involved. The first test runs a table of command lines against three option rules and compares
 * the answer, the problem and, for a run, the operands. The second looks at what the first leaves
 * out: the stored option and value pairs, and Has.
 */
#include "common/info_option.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ctv {
namespace {

using Answer = CommandLine::Answer;

TEST(CommandLine, SortsOptionsFromOperands) {
  // The three rules differ in what a single dash means: no such option known, two known by name
  // while others stay operands, and every one treated as an option.
  const OptionRule tallier{.known = {"--check"}, .withValue = {}, .singleDash = false};
  const OptionRule pkzip{.known = {"-a", "-ex"}, .withValue = {}, .singleDash = false};
  const OptionRule bltview{.known = {"--html", "--title"}, .withValue = {"--title"}, .singleDash = true};
  struct Case {
    const char* label;
    // A reference, so the rules above must outlive the table.
    const OptionRule& rule;
    std::vector<std::string> args;
    Answer answer;
    std::string problem;
    std::vector<std::string> operands;
  };
  // Order matters in several rows: {"--version", "--bogus"} answers kVersion because sorting stops
  // there, while the reverse order stops at "--bogus". In {"--title", "--html", "B"} the second
  // argument is consumed as the title, leaving only "B" as an operand.
  const Case cases[] = {
      {"a configuration", tallier, {"TALLIER.CFG"}, Answer::kRun, "", {"TALLIER.CFG"}},
      {"unknown long option", tallier, {"--bogus"}, Answer::kUnknownOption, "--bogus", {}},
      {"-h", tallier, {"-h"}, Answer::kUnknownOption, "-h", {}},
      {"known option with a value glued on", tallier, {"--check=X"}, Answer::kUnknownOption, "--check=X", {}},
      {"unknown option after the file", tallier, {"TALLIER.CFG", "--bogus"}, Answer::kUnknownOption, "--bogus", {}},
      {"single dash is a file name", tallier, {"-x.cfg"}, Answer::kRun, "", {"-x.cfg"}},
      {"after --, an operand", tallier, {"--", "--bogus", "-h"}, Answer::kRun, "", {"--bogus", "-h"}},
      {"only the first -- ends the options", tallier, {"--", "--"}, Answer::kRun, "", {"--"}},
      {"--help anywhere before --", tallier, {"X", "--help"}, Answer::kHelp, "", {}},
      {"--version", tallier, {"--version", "--bogus"}, Answer::kVersion, "", {}},
      {"the first decides", tallier, {"--bogus", "--version"}, Answer::kUnknownOption, "--bogus", {}},
      {"--help after --", tallier, {"--", "--help"}, Answer::kRun, "", {"--help"}},
      {"extra arguments are operands", tallier, {"A", "B", "C"}, Answer::kRun, "", {"A", "B", "C"}},
      {"pkzip's own options", pkzip, {"-a", "-ex", "ARC", "FILE"}, Answer::kRun, "", {"ARC", "FILE"}},
      {"pkzip: another single dash", pkzip, {"-x", "ARC"}, Answer::kRun, "", {"-x", "ARC"}},
      {"pkzip: -h", pkzip, {"-h", "-a"}, Answer::kUnknownOption, "-h", {}},
      {"every single dash an option", bltview, {"-x"}, Answer::kUnknownOption, "-x", {}},
      {"standard input", bltview, {"-"}, Answer::kRun, "", {"-"}},
      {"a value that looks like an option", bltview, {"--title", "--html", "B"}, Answer::kRun, "", {"B"}},
      {"a value missing", bltview, {"B", "--title"}, Answer::kMissingValue, "--title", {}},
  };
  for (const Case& c : cases) {
    CommandLine line = SortArguments(c.args, c.rule);
    EXPECT_EQ(line.answer, c.answer) << c.label;
    EXPECT_EQ(line.problem, c.problem) << c.label;
    // Operands met before an early answer remain in the line: {"X", "--help"} returns kHelp with
    // "X" already stored, though its row lists none. They are therefore compared only for a run.
    if (c.answer == Answer::kRun) {
      EXPECT_EQ(line.operands, c.operands) << c.label;
    }
  }
}

TEST(CommandLine, KeepsKnownOptionsWithTheirValues) {
  const OptionRule rule{.known = {"--html", "--title"}, .withValue = {"--title"}, .singleDash = true};
  CommandLine line = SortArguments({"--title", "My Board", "BLT1", "--html"}, rule);
  ASSERT_EQ(line.answer, Answer::kRun);
  // Pairs keep the order of the command line, with the operand "BLT1" between them left out; an
  // option that takes no value is stored with an empty one.
  const std::vector<std::pair<std::string, std::string>> options = {{"--title", "My Board"}, {"--html", ""}};
  EXPECT_EQ(line.options, options);
  EXPECT_TRUE(line.Has("--html"));
  // Has searches the options given, not the rule, so asking for a name the rule does not know is
  // simply false.
  EXPECT_FALSE(line.Has("--no-background"));
}

}  // namespace
}  // namespace ctv
