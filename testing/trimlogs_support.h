// For the trimmer's tests: a run over a fake host in a fresh current
// directory, DOS text built from lines, and runs of the built program.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "testing/fake_time.h"
#include "testing/test_dir.h"
#include "testing/test_program.h"
#include "trimlogs/driver.h"
#include "trimlogs/profile.h"
#include "trimlogs/report.h"
#include "trimlogs/trim.h"

namespace ctv::testing {

// The lines, each ended by CR LF.
inline std::string Dos(std::initializer_list<std::string_view> lines) {
  std::string s;
  for (std::string_view l : lines) {
    s += l;
    s += "\r\n";
  }
  return s;
}

inline const std::string kStars(63, '*');

// 16 January 1995, 09:05: TodayText 01-16-95, TimeText 09:05a.
constexpr platform::LocalTime kJan16{1995, 1, 16, 1, 9, 5};

// A small log of three days and two conferences, and what it becomes on
// 01-16-95 at 09:05a.
inline std::string ExampleLog() {
  return Dos({"01-14-95 (22:10) IMPORT Hub mail", "      12 exported in GENERAL.", "      3 imported in GENERAL.",
              "01-15-95 (08:00) IMPORT Hub mail", "      5 exported in SYSOPS.", "01-16-95 (07:30) IMPORT Hub mail",
              "      2 imported in SYSOPS."});
}
inline std::string ExampleTrimmed() {
  return Dos({kStars, "01-14-95 (09:05) HUBRELAY Run", "      12 exported in GENERAL.", "      5 exported in SYSOPS.",
              "      ***** End Of New Export Data *****", "      3 imported in GENERAL.", "      0 imported in SYSOPS.",
              "      ***** End Of New Import Data *****", "01-15-95 (09:05) HUBRELAY Run", kStars,
              "01-16-95 (07:30) IMPORT Hub mail", "      2 imported in SYSOPS."});
}

// One run of the trimmer on a fake host (colour display, fixed clock) in
// a fresh directory that is the current directory for the test.
struct TrimRun {
  explicit TrimRun(std::vector<std::string> args, platform::LocalTime now = kJan16)
      : program(kTrimLogsProfile, std::move(args), now) {
    program.host.env["TERM"] = "xterm";
  }

  platform::TestDir dir{true};
  TestProgram program;
  TrimLogs t{program.state};

  int Run() {
    return Run([this] { RunTrimLogs(t); });
  }
  int Run(const std::function<void()>& body) { return RunWithExitHandler(program.state, body); }

  std::string Row(int row) const { return program.Row(row); }
  int Colour(int column, int row) const { return program.ForegroundAt(column, row); }
  int StatusRow() const { return program.state.StatusRow; }
  // The first row that begins with `text`, 0 when none. (The exit
  // handler's line end scrolls the screen, so rows move after a run.)
  int RowStarting(std::string_view text) const {
    for (int r = 1; r <= program.screen.Rows(); ++r)
      if (Row(r).rfind(text, 0) == 0) return r;
    return 0;
  }
  // The first row that reads `text` (trailing blanks aside), 0 when none.
  int FindRow(std::string_view text) const {
    for (int r = 1; r <= program.screen.Rows(); ++r)
      if (Row(r) == text) return r;
    return 0;
  }
};

// ---- Runs of the built program ----

inline std::string BinaryPath() {
  const char* dir = std::getenv("CTV_BINARY_DIR");
  return std::string(dir ? dir : ".") + "/trimlogs/trimlogs";
}

struct BinaryOptions {
  std::string fakeTime = "1995-01-16 09:05:00";
  std::optional<rlim_t> fileSizeLimit;  // RLIMIT_FSIZE of the child
  std::vector<std::string> wrapper;     // a program that runs the trimmer (strace and its words)
  std::optional<uid_t> user;            // run as this user, in the group of the same number
  std::string binary;                   // the program, when not the built one
  std::string preload;                  // a library preloaded after the clock library
  std::vector<std::string> env;         // more NAME=value entries
};

// Starts the program in `dir` at the fixed moment, with TZ=UTC, in a session of
// its own (no controlling terminal: the screen lives in memory), the
// final screen dumped to `dir`/screen.dump. Returns the child's pid, which
// is also its process group.
// The environment as `env` gives it ("NAME=VALUE" each), with NAME set
// to VALUE or, with an empty `value` and `unset`, taken out.
inline void SetIn(std::vector<std::string>& env, const std::string& name, const std::string& value,
                  bool unset = false) {
  const std::string prefix = name + "=";
  std::erase_if(env, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
  if (!unset) env.push_back(prefix + value);
}
inline void SetIn(std::vector<std::string>& env, const std::string& assignment) {
  const std::size_t eq = assignment.find('=');
  SetIn(env, assignment.substr(0, eq), eq == std::string::npos ? "" : assignment.substr(eq + 1));
}
inline std::string ValueIn(const std::vector<std::string>& env, const std::string& name) {
  const std::string prefix = name + "=";
  for (const std::string& e : env)
    if (e.compare(0, prefix.size(), prefix) == 0) return e.substr(prefix.size());
  return "";
}

// Starts the trimmer (or what `options` name) in `dir`, in a process
// group of its own. Everything the child needs is made before the fork:
// a test that runs threads (a relay writing meanwhile) may hold a lock of
// the allocator at that moment, so the child only changes its process and
// starts the program.
inline pid_t StartBinary(const std::string& dir, const std::vector<std::string>& args,
                         const BinaryOptions& options = {}) {
  // Orphans of a killed run are handed to this process, so that
  // WaitForBinary can reap them.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  SetIn(env, "TZ", "UTC");
  SetIn(env, "TERM", "xterm");
  SetIn(env, "NO_COLOR", "", true);
  SetIn(env, "CTV_SCREEN_DUMP", dir + "/screen.dump");
  for (const std::string& e : platform::FakeTimeEnvironment(options.fakeTime)) SetIn(env, e);
  if (!options.preload.empty()) SetIn(env, "LD_PRELOAD", ValueIn(env, "LD_PRELOAD") + " " + options.preload);
  for (const std::string& e : options.env) SetIn(env, e);
  // The clock library is preloaded ahead of the sanitizer's runtime.
  SetIn(env, "ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0");

  std::vector<std::string> argv = options.wrapper;
  argv.push_back(options.binary.empty() ? BinaryPath() : options.binary);
  argv.insert(argv.end(), args.begin(), args.end());
  // A program named without a directory is looked for along PATH here.
  if (argv[0].find('/') == std::string::npos) {
    std::string path = ValueIn(env, "PATH");
    for (std::size_t from = 0; from <= path.size();) {
      std::size_t to = path.find(':', from);
      if (to == std::string::npos) to = path.size();
      const std::string candidate = path.substr(from, to - from) + "/" + argv[0];
      if (to > from && access(candidate.c_str(), X_OK) == 0) {
        argv[0] = candidate;
        break;
      }
      from = to + 1;
    }
  }
  std::vector<char*> cargv, cenv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (std::string& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  const std::optional<rlimit> limit =
      options.fileSizeLimit ? std::optional<rlimit>(rlimit{*options.fileSizeLimit, *options.fileSizeLimit})
                            : std::nullopt;

  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (options.user && (setgroups(0, nullptr) != 0 || setgid(*options.user) != 0 || setuid(*options.user) != 0))
      _exit(125);
    if (limit) setrlimit(RLIMIT_FSIZE, &*limit);
    platform::ClearFakeTimeLeftovers();
    execve(cargv[0], cargv.data(), cenv.data());
    _exit(127);
  }
  return pid;
}

// The exit code, or -signal when the child was killed. Returns when every
// process of the run has ended.
inline int WaitForBinary(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1000;
  int other = 0;
  while (waitpid(-pid, &other, 0) > 0) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? -WTERMSIG(status) : -1000;
}

// Kills every process of a run started by StartBinary.
inline void KillBinary(pid_t pid) {
  if (kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);  // not yet in its own group
}

inline int RunBinary(const std::string& dir, const std::vector<std::string>& args, const BinaryOptions& options = {}) {
  return WaitForBinary(StartBinary(dir, args, options));
}

// The screen dump: 80-character rows (UTF-8), their attributes, the cursor.
struct ScreenDump {
  std::vector<std::string> rows;   // [0] is row 1
  std::vector<std::string> attrs;  // 160 hex digits per row
  int cursorRow = 0, cursorColumn = 0;

  // Row `row` with trailing blanks removed.
  std::string Row(int row) const {
    std::string s = rows.at(static_cast<std::size_t>(row - 1));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  int Foreground(int column, int row) const {
    const std::string& a = attrs.at(static_cast<std::size_t>(row - 1));
    return std::stoi(a.substr(static_cast<std::size_t>(column - 1) * 2, 2), nullptr, 16) & 0x0F;
  }
};

inline ScreenDump ReadScreenDump(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  ScreenDump d;
  std::string line;
  while (std::getline(in, line) && !line.empty()) d.rows.push_back(line);
  while (std::getline(in, line) && line.rfind("cursor ", 0) != 0) d.attrs.push_back(line);
  std::istringstream(line.substr(7)) >> d.cursorRow >> d.cursorColumn;
  return d;
}

// Code page 437 box characters as the dump shows them.
inline std::string Repeat(std::string_view s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

}  // namespace ctv::testing
