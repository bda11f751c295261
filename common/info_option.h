// The command line of every program: which arguments are options, the
// answers to --help and --version (standard output, before a run begins:
// nothing is drawn, logged or created), and the refusal of an option the
// program does not know (standard error, exit 1, no file written).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ctv {

struct ProgramInfo {
  std::string_view name;   // "tallier"
  std::string_view help;   // the --help text; its first line is the usage line
  std::string_view marks;  // the marks its screens or bulletins carry, or empty
};

// The options a program takes besides --help and --version.
struct OptionRule {
  std::vector<std::string_view> known;      // "--check", "-a", ...
  std::vector<std::string_view> withValue;  // those of them that take the next argument
  bool singleDash = false;                  // every "-X" (but "-") is an option too
};

// An argument before "--" is an option when the rule knows it, when it
// starts with "--" (but is "--" itself), when it is "-h", or, under
// singleDash, when it starts with "-" and is longer than that. Everything
// else, and everything after the first "--", is an operand: a file name
// that starts with "-" is reachable as "./-name" or after "--".
struct CommandLine {
  enum class Answer { kRun, kHelp, kVersion, kUnknownOption, kMissingValue };
  Answer answer = Answer::kRun;
  std::string problem;                                       // the unknown option, or the option without its value
  std::vector<std::pair<std::string, std::string>> options;  // known ones, in order, with values
  std::vector<std::string> operands;

  bool Has(std::string_view option) const;
};

// Sorts the arguments (without the program's name); the first of --help,
// --version, an unknown option or a missing value decides the answer.
CommandLine SortArguments(const std::vector<std::string>& args, const OptionRule& rule);

// Sorts argv and answers what is no run: writes the help or the version
// line ("tallier 1.0.0 (screens and bulletins: Version 4-B)") to standard
// output, or the refusal and the usage line to standard error. Returns the
// exit code then (1 also when standard output cannot be written), else -1
// with `line` filled for the run.
int ReadCommandLine(int argc, char** argv, const ProgramInfo& info, const OptionRule& rule, CommandLine& line);

// The version line without its line end.
std::string VersionLine(const ProgramInfo& info);

// Names each operand from the `used`th on in a warning on standard error:
// "tallier: ignoring extra argument 'X'".
void WarnExtraArguments(const ProgramInfo& info, const std::vector<std::string>& operands, std::size_t used);

// A refused command line: "PROGRAM: PROBLEM" and the usage line on
// standard error; returns 1, the exit code of every usage error.
int RefuseCommandLine(const ProgramInfo& info, std::string_view problem);

}  // namespace ctv
