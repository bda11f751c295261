/*
 * Turns argv into either a filled CommandLine for the run or an exit code whose output is already
 * written. SortArguments walks the arguments once and prints nothing; ReadCommandLine calls it and
 * acts on the answer, passing both usage errors to RefuseCommandLine. Text held in a string_view
 * is written with its length, since a view need not end in a null character.
 */
#include "common/info_option.h"

#include <algorithm>
#include <cstdio>

#include "common/version.h"

namespace ctv {
namespace {

bool Contains(const std::vector<std::string_view>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// Asked only after "--", --help, --version and the known options have been matched, so true means
// an option to refuse. A lone "-" has size 1 and stays an operand.
bool LooksLikeOption(std::string_view arg, const OptionRule& rule) {
  if (arg.starts_with("--") || arg == "-h") return true;
  return rule.singleDash && arg.size() > 1 && arg[0] == '-';
}

// Without a line end, find returns npos and substr yields the whole text.
std::string_view UsageLine(std::string_view help) { return help.substr(0, help.find('\n')); }

}  // namespace

bool CommandLine::Has(std::string_view option) const {
  return std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.first == option; });
}

CommandLine SortArguments(const std::vector<std::string>& args, const OptionRule& rule) {
  CommandLine line;
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options) {
      line.operands.push_back(arg);
    } else if (arg == "--") {
      options = false;
    } else if (arg == "--help" || arg == "--version") {
      line.answer = arg == "--help" ? CommandLine::Answer::kHelp : CommandLine::Answer::kVersion;
      // What was sorted before this point stays in `line`, so options and operands are complete
      // only under kRun.
      return line;
    } else if (Contains(rule.known, arg)) {
      // The whole argument must match: "--check=X" is not "--check" and falls through to the
      // refusal below.
      std::string value;
      if (Contains(rule.withValue, arg)) {
        if (i + 1 == args.size()) {
          line.answer = CommandLine::Answer::kMissingValue;
          line.problem = arg;
          return line;
        }
        // Taken whatever it looks like, even "--" or "--help"; advancing `i` keeps it from being
        // sorted again.
        value = args[++i];
      }
      line.options.emplace_back(arg, value);
    } else if (LooksLikeOption(arg, rule)) {
      line.answer = CommandLine::Answer::kUnknownOption;
      line.problem = arg;
      return line;
    } else {
      line.operands.push_back(arg);
    }
  }
  return line;
}

std::string VersionLine(const ProgramInfo& info) {
  std::string line = std::string(info.name) + " " + CTV_VERSION;
  if (!info.marks.empty()) line += " (" + std::string(info.marks) + ")";
  return line;
}

int RefuseCommandLine(const ProgramInfo& info, std::string_view problem) {
  const std::string_view usage = UsageLine(info.help);
  std::fprintf(stderr, "%.*s: %.*s\n%.*s\n", static_cast<int>(info.name.size()), info.name.data(),
               static_cast<int>(problem.size()), problem.data(), static_cast<int>(usage.size()), usage.data());
  return 1;
}

int ReadCommandLine(int argc, char** argv, const ProgramInfo& info, const OptionRule& rule, CommandLine& line) {
  // With argc 0 both ends of the range are argv, giving no arguments instead of a range that
  // starts past its end.
  line = SortArguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), rule);
  switch (line.answer) {
    case CommandLine::Answer::kRun:
      return -1;
    case CommandLine::Answer::kUnknownOption:
      return RefuseCommandLine(info, "unrecognized option '" + line.problem + "'");
    case CommandLine::Answer::kMissingValue:
      return RefuseCommandLine(info, "option '" + line.problem + "' needs a value");
    case CommandLine::Answer::kHelp:
      std::fwrite(info.help.data(), 1, info.help.size(), stdout);
      break;
    case CommandLine::Answer::kVersion:
      std::printf("%s\n", VersionLine(info).c_str());
      break;
  }
  // Standard output may be buffered, so a failed write can surface only at the flush; ferror also
  // catches one that failed earlier.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%.*s: cannot write to standard output\n", static_cast<int>(info.name.size()),
                 info.name.data());
    return 1;
  }
  return 0;
}

void WarnExtraArguments(const ProgramInfo& info, const std::vector<std::string>& operands, std::size_t used) {
  // With `used` at or beyond the number of operands the loop never runs and nothing is printed.
  for (std::size_t i = used; i < operands.size(); ++i)
    std::fprintf(stderr, "%.*s: ignoring extra argument '%s'\n", static_cast<int>(info.name.size()), info.name.data(),
                 operands[i].c_str());
}

}  // namespace ctv
