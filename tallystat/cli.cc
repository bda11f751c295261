/*
 * Turns a parsed command line for the history database into exit code, error text and output text,
 * printing nothing itself. RunTallystat first files each option's raw text in Options, then reads
 * the board's names if a configuration is given, and either hands the files to ImportFiles or
 * builds one report. A report passes from a query through FormatReport to the caller's output text
 * or to a file. The helpers that check option values throw Refusal, which RunTallystat catches and
 * turns into the exit code for wrong usage. A report's options are checked before the database is
 * opened, so a mistyped option is reported even when the database cannot be read.
 */
#include "tallystat/cli.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "common/config_lines.h"
#include "common/history.h"
#include "platform/replace_file.h"
#include "platform/run_error.h"
#include "tallystat/dates.h"
#include "tallystat/import.h"
#include "tallystat/queries.h"
#include "tallystat/report.h"

namespace ctv {

// The defaults in this text (30, 10, 90 and 12) are repeated as fallbacks in TopPeriod and
// RunTallystat; change both together.
const ProgramInfo kTallystatInfo{"tallystat",
                                 "Usage: tallystat DB top|dead|months|days [options] | tallystat DB import FILE...\n"
                                 "Reports on the history database DB that tallier records (line 11 of\n"
                                 "TALLIER.CFG), or records old logs and rollover archives (TLmmddyy.ZIP) in it.\n"
                                 "\n"
                                 "  top      conferences by messages: --days N (30), --month YYYY-MM, --year YYYY,\n"
                                 "           --from YYYY-MM-DD, --to YYYY-MM-DD; --limit N (10)\n"
                                 "  dead     conferences with traffic once but none in the last --days N (90)\n"
                                 "  months   totals per month of the last --months N (12)\n"
                                 "  days     totals per day of --month YYYY-MM (this month)\n"
                                 "  import FILE...  records the days the logs hold in full detail\n"
                                 "\n"
                                 "  --direction export|import|both  (both)\n"
                                 "  --network NAME   one network (default: that of --config, else every one)\n"
                                 "  --config FILE    a TALLIER.CFG: the network, and the board's name for the\n"
                                 "                   bulletin formats\n"
                                 "  --format text|csv|json|html|PCB|PCB2|ANSI|ANSI2|ASCII|ASCII2  (text)\n"
                                 "  --tone BRIGHT|NORMAL  of the bulletin formats (BRIGHT)\n"
                                 "  -o FILE          write the report to FILE (whole, or not at all)\n"
                                 "  --help, --version\n"
                                 "Exit status: 0 done; 1 a wrong command line; 2 the database or a file could\n"
                                 "not be read or written (the files of an import that were skipped are named).\n"
                                 "See tallystat(1).\n",
                                 ""};

// Both lists hold the same names, as each option here takes a value. A name added here also needs
// a branch in Slot, whose result RunTallystat dereferences without a check.
const OptionRule kTallystatOptions{
    .known = {"--days", "--month", "--year", "--from", "--to", "--direction", "--limit", "--months", "--network",
              "--config", "--format", "--tone", "-o"},
    .withValue = {"--days", "--month", "--year", "--from", "--to", "--direction", "--limit", "--months", "--network",
                  "--config", "--format", "--tone", "-o"},
    .singleDash = false};

namespace {

// Raw text as typed. An unset member means the option was not given, which is how defaults,
// conflicts and options foreign to a report are told apart; an empty value still counts as given.
struct Options {
  std::optional<std::string> days, month, year, from, to, direction, limit, months, network, config, format, tone,
      output;
};

// A refusal of the command line.
struct Refusal {
  // Without the program name and the line end, which `fail` in RunTallystat adds.
  std::string text;
};

// Points into `o`, so one lookup serves both to store a value and to test whether it was given. An
// unknown name yields null.
std::optional<std::string>* Slot(Options& o, std::string_view name) {
  if (name == "--days") return &o.days;
  if (name == "--month") return &o.month;
  if (name == "--year") return &o.year;
  if (name == "--from") return &o.from;
  if (name == "--to") return &o.to;
  if (name == "--direction") return &o.direction;
  if (name == "--limit") return &o.limit;
  if (name == "--months") return &o.months;
  if (name == "--network") return &o.network;
  if (name == "--config") return &o.config;
  if (name == "--format") return &o.format;
  if (name == "--tone") return &o.tone;
  if (name == "-o") return &o.output;
  return nullptr;
}

// The value of a numeric option, or `fallback` when it is absent; both bounds are allowed. The
// fallback itself is not checked against them.
int Number(const std::optional<std::string>& text, std::string_view option, int fallback, int low, int high) {
  if (!text) return fallback;
  int value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // from_chars stops at the first character that is no digit, so the end must be compared too:
  // "30x" parses as 30 but ends one short. Empty text, a leading space or plus sign, and a number
  // too large for int set `ec`.
  if (ec != std::errc() || end != text->data() + text->size() || value < low || value > high)
    throw Refusal{std::string(option) + " wants a whole number from " + std::to_string(low) + " to " +
                  std::to_string(high) + ", not '" + *text + "'"};
  return value;
}

// Changes ASCII letters alone, whatever the locale; other bytes pass through.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Matches whole words in any letter case: "pcb2" becomes PCB2 and cannot be taken for PCB. The
// refusal quotes the word as it was typed.
ReportFormat FormatOf(const std::optional<std::string>& text) {
  if (!text) return ReportFormat::kText;
  const std::string word = Upper(*text);
  static const std::pair<const char*, ReportFormat> kFormats[] = {
      {"TEXT", ReportFormat::kText},     {"CSV", ReportFormat::kCsv},     {"JSON", ReportFormat::kJson},
      {"HTML", ReportFormat::kHtml},     {"PCB", ReportFormat::kPcb},     {"PCB2", ReportFormat::kPcb2},
      {"ANSI", ReportFormat::kAnsi},     {"ANSI2", ReportFormat::kAnsi2}, {"ASCII", ReportFormat::kAscii},
      {"ASCII2", ReportFormat::kAscii2},
  };
  for (const auto& [name, format] : kFormats)
    if (word == name) return format;
  throw Refusal{"--format wants text, csv, json, html, PCB, PCB2, ANSI, ANSI2, ASCII or ASCII2, not '" + *text + "'"};
}

// Unlike --format, the words must be in lower case: "Export" is refused.
DirectionFilter DirectionOf(const std::optional<std::string>& text) {
  if (!text || *text == "both") return DirectionFilter::kBoth;
  if (*text == "export") return DirectionFilter::kExport;
  if (*text == "import") return DirectionFilter::kImport;
  throw Refusal{"--direction wants export, import or both, not '" + *text + "'"};
}

// `text` must be set, since it is dereferenced at once; TopPeriod tests that first. Returns the
// text as typed, not a rewritten date.
std::string DayOption(const std::optional<std::string>& text, std::string_view option) {
  if (!ParseDay(*text)) throw Refusal{std::string(option) + " wants a day YYYY-MM-DD, not '" + *text + "'"};
  return *text;
}

// As with DayOption, the caller makes sure that `text` is set.
std::string MonthOption(const std::optional<std::string>& text) {
  if (!ParseMonth(*text)) throw Refusal{"--month wants a month YYYY-MM, not '" + *text + "'"};
  return *text;
}

// The period of `top`: one of --days, --month, --year, --from/--to.
void TopPeriod(const Options& o, const CivilDay& today, std::string& from, std::string& to) {
  // --from and --to count as one choice, so they may be given together, but neither beside --days,
  // --month or --year.
  const int given = (o.days ? 1 : 0) + (o.month ? 1 : 0) + (o.year ? 1 : 0) + (o.from || o.to ? 1 : 0);
  if (given > 1) throw Refusal{"give one of --days, --month, --year and --from/--to"};
  if (o.month) {
    const CivilDay first = *ParseMonth(MonthOption(o.month));
    from = DayText(first);
    to = DayText(LastDayOfMonth(first));
  } else if (o.year) {
    // The fallback 0 is not reached, as the year is known to be set here.
    const int year = Number(o.year, "--year", 0, 1, 9999);
    from = DayText({year, 1, 1});
    to = DayText({year, 12, 31});
  } else if (o.from || o.to) {
    // An open start gets a day before year 1, the lowest that --year accepts; an open end is
    // today.
    from = o.from ? DayOption(o.from, "--from") : "0000-01-01";
    to = o.to ? DayOption(o.to, "--to") : DayText(today);
  } else {
    // Also the case with no period option at all. Today is one of the days, hence the minus one:
    // 30 days on 1995-03-07 go back 29, to 1995-02-06, and --days 1 is today alone.
    const int days = Number(o.days, "--days", 30, 1, 100000);
    from = DayText(AddDays(today, -(days - 1)));
    to = DayText(today);
  }
}

// Writes `bytes` to `hostPath` through a temporary file and a rename.
std::string WriteWhole(platform::FileSystem& files, const std::string& hostPath, const std::string& bytes) {
  // Returns an empty string on success, else the message for the user, so a RunError from writing
  // does not leave this function.
  platform::FileReplacement file(files);
  if (int err = file.Begin(hostPath))
    return "cannot create " + hostPath + " (run-time error " + std::to_string(err) + ")";
  // Commit stands inside the try as well: a failure at that last step also abandons the temporary
  // file.
  try {
    file.out().Write(bytes);
    file.Commit();
  } catch (const RunError& e) {
    file.Abandon();
    return "cannot write " + hostPath + " (run-time error " + std::to_string(e.number()) + ")";
  }
  return {};
}

}  // namespace

// The option names in `line` must be ones that Slot knows, as in kTallystatOptions.
TallystatRun RunTallystat(const CommandLine& line, const platform::LocalTime& now, platform::FileSystem& files) {
  TallystatRun run;
  // Appends to the error text, so notices already there are kept, and returns a copy of `run` for
  // the caller to return directly.
  auto fail = [&](int code, const std::string& text) {
    run.err += "tallystat: " + text + "\n";
    run.exitCode = code;
    return run;
  };
  Options o;
  // If an option occurs twice in the list, the later value replaces the earlier.
  for (const auto& [name, value] : line.options) *Slot(o, name) = value;
  if (line.operands.size() < 2)
    return fail(kTallystatUsage, "needs DB and a report (top, dead, months, days) or import");
  const std::string& database = line.operands[0];
  const std::string& what = line.operands[1];
  const CivilDay today{now.year, now.month, now.day};
  try {
    std::optional<BoardNames> board;
    if (o.config) {
      board = ReadBoardNames(files, *o.config);
      if (!board) return fail(kTallystatFailed, "cannot read the configuration " + *o.config);
    }
    // --network wins over the configuration's name. Empty means that neither named one: import
    // refuses that below, while the reports pass it on to their queries.
    const std::string network = o.network ? *o.network : board ? board->networkName.str() : "";

    if (what == "import") {
      if (line.operands.size() < 3) throw Refusal{"import needs the files to record"};
      if (network.empty()) throw Refusal{"import needs --network NAME or --config FILE"};
      ImportRequest request;
      request.database = database;
      request.files.assign(line.operands.begin() + 2, line.operands.end());
      request.network = network;
      request.runYear = now.year;
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d", now.year, now.month, now.day, now.hour,
                    now.minute);
      request.recordedAt = stamp;
      const ImportOutcome outcome = ImportFiles(files, request);
      // Named before the failure check, so that the skipped files are reported even when the
      // recording fails.
      for (const std::string& skipped : outcome.skipped) run.err += "tallystat: skipped " + skipped + "\n";
      if (!outcome.failure.empty())
        return fail(kTallystatFailed, "cannot record in " + database + ": " + outcome.failure);
      // Set directly rather than through `fail`, as the skipped files already have their lines in
      // the error text.
      if (!outcome.skipped.empty()) run.exitCode = kTallystatFailed;
      return run;
    }

    // Import has returned by now and takes many operands; a report takes DB and its own name.
    if (line.operands.size() > 2) throw Refusal{"one report at a time: '" + line.operands[2] + "' is too many"};
    const ReportFormat format = FormatOf(o.format);
    const DirectionFilter direction = DirectionOf(o.direction);
    ReportStyle style;
    if (board) style.systemName = board->systemName.str();
    if (o.tone) {
      const std::string tone = Upper(*o.tone);
      if (tone != "BRIGHT" && tone != "NORMAL") throw Refusal{"--tone wants BRIGHT or NORMAL, not '" + *o.tone + "'"};
      style.brightTone = tone == "BRIGHT";
    }
    // The options of other reports are refused, not ignored.
    auto refuseOthers = [&](std::initializer_list<std::string_view> unused) {
      // Just the listed names are tested, so a new option must be added to the list of each report
      // that has no use for it.
      for (std::string_view name : unused)
        if (*Slot(o, name)) throw Refusal{what + " does not take " + std::string(name)};
    };

    platform::SqliteDb db;
    Report report;
    // Called in each branch after its options have been checked, so a refusal comes before the
    // database is touched.
    auto openDatabase = [&] { OpenHistoryForReading(db, database); };
    if (what == "top") {
      refuseOthers({"--months"});
      std::string from, to;
      TopPeriod(o, today, from, to);
      const int limit = Number(o.limit, "--limit", 10, 1, 1000000);
      openDatabase();
      report = QueryTop(db, network, from, to, direction, limit);
    } else if (what == "dead") {
      refuseOthers({"--month", "--year", "--from", "--to", "--limit", "--months"});
      // The same option as for `top`, but with a default of 90 instead of 30.
      const int days = Number(o.days, "--days", 90, 1, 100000);
      openDatabase();
      report = QueryDead(db, network, DayText(today), days, direction);
    } else if (what == "months") {
      refuseOthers({"--days", "--month", "--year", "--from", "--to", "--limit"});
      const int months = Number(o.months, "--months", 12, 1, 1200);
      openDatabase();
      report = QueryMonths(db, network, DayText(today), months, direction);
    } else if (what == "days") {
      refuseOthers({"--days", "--year", "--from", "--to", "--limit", "--months"});
      const std::string month = o.month ? MonthOption(o.month) : MonthText(today);
      openDatabase();
      report = QueryDays(db, network, month, direction);
    } else {
      throw Refusal{"no report '" + what + "': top, dead, months, days or import"};
    }
    // The page is complete in memory before any output starts, so a failing query leaves the file
    // named by -o untouched.
    const std::string page = FormatReport(report, format, style);
    if (o.output) {
      const std::string problem = WriteWhole(files, *o.output, page);
      if (!problem.empty()) return fail(kTallystatFailed, problem);
    } else {
      run.out = page;
    }
    return run;
  } catch (const Refusal& r) {
    // Refusals thrown anywhere in the try block, also from the helpers, end here with the usage
    // code; database errors below get the failure code.
    return fail(kTallystatUsage, r.text);
  } catch (const platform::SqliteError& e) {
    return fail(kTallystatFailed, "cannot read " + database + ": " + e.what());
  }
}

}  // namespace ctv
