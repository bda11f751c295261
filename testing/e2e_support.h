// For end-to-end tests: runs the built programs as child processes in a
// directory and environment of the test's choosing, and reads the final
// screen that CTV_SCREEN_DUMP leaves behind.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "testing/fake_time.h"
#include "testing/test_dir.h"

namespace ctv::e2e {

// The built bulletin generator, as the test runner names its build tree.
inline std::string TallierBinary() {
  const char* dir = std::getenv("CTV_BINARY_DIR");
  if (dir == nullptr || *dir == '\0')
    throw std::runtime_error("CTV_BINARY_DIR is not set (run the tests through ctest)");
  return std::string(dir) + "/tallier/tallier";
}

struct Spawn {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::vector<std::string> env;   // NAME=value, the whole environment
  std::string cwd;
  std::string stdoutPath = "/dev/null";
  std::string stderrPath = "/dev/null";
};

struct ChildEnd {
  int exitCode = -1;  // -1 when it did not exit normally
  int signal = 0;     // the signal that ended it
  bool timedOut = false;
};

// Starts the child in a session of its own, so that it has no controlling
// terminal and never draws on the terminal of whoever runs the tests.
inline pid_t Start(const Spawn& s) {
  std::vector<char*> argv, envp;
  for (const std::string& a : s.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : s.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setsid();
    int in = open("/dev/null", O_RDONLY);
    int out = open(s.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(s.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(s.cwd.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    platform::ClearFakeTimeLeftovers();
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

inline ChildEnd Wait(pid_t pid, int timeoutMs = 20000) {
  ChildEnd end;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      end.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  return end;
}

inline ChildEnd Run(const Spawn& s, int timeoutMs = 20000) { return Wait(Start(s), timeoutMs); }

inline std::string ReadFileOrEmpty(const std::string& path) {
  std::string bytes;
  if (platform::ReadWholeFile(platform::RealFiles(), path, bytes) != 0) bytes.clear();
  return bytes;
}

// Runs a helper program to its end and returns its standard output.
inline std::string Capture(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& cwd, const std::string& outPath, int* exitCode = nullptr) {
  Spawn s{argv, env, cwd, outPath, "/dev/null"};
  ChildEnd end = Run(s, 10000);
  if (exitCode) *exitCode = end.exitCode;
  return ReadFileOrEmpty(outPath);
}

// The final screen: per row the 80 characters (each as UTF-8) and their
// attributes, and the cursor.
struct ScreenDump {
  std::vector<std::vector<std::string>> chars;
  std::vector<std::vector<uint8_t>> attrs;
  int cursorRow = 0;
  int cursorCol = 0;

  int Rows() const { return static_cast<int>(chars.size()); }
  // The row's text with trailing blanks removed; rows and columns 1-based.
  std::string Row(int row) const {
    std::string s;
    for (const std::string& c : chars.at(row - 1)) s += c;
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  uint8_t Attr(int column, int row) const { return attrs.at(row - 1).at(column - 1); }
  // The first row whose text contains `text`, 0 when none does.
  int Find(const std::string& text) const {
    for (int r = 1; r <= Rows(); ++r)
      if (Row(r).find(text) != std::string::npos) return r;
    return 0;
  }
  // The column (1-based) where `text` starts on `row`, 0 when it is not there.
  int ColumnOf(const std::string& text, int row) const {
    const std::vector<std::string>& cells = chars.at(row - 1);
    for (std::size_t c = 0; c < cells.size(); ++c) {
      std::string s;
      for (std::size_t k = c; k < cells.size() && s.size() < text.size(); ++k) s += cells[k];
      if (s.rfind(text, 0) == 0) return static_cast<int>(c) + 1;
    }
    return 0;
  }
};

// Parses the dump; throws when it is not one.
inline ScreenDump ParseDump(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) lines.push_back(line);
  ScreenDump d;
  std::size_t i = 0;
  for (; i < lines.size() && !lines[i].empty(); ++i) {
    std::vector<std::string> row;
    const std::string& l = lines[i];
    for (std::size_t k = 0; k < l.size();) {
      std::size_t n = 1;
      while (k + n < l.size() && (static_cast<unsigned char>(l[k + n]) & 0xC0) == 0x80) ++n;
      row.push_back(l.substr(k, n));
      k += n;
    }
    if (row.size() != 80) throw std::runtime_error("dump row of " + std::to_string(row.size()) + " characters");
    d.chars.push_back(row);
  }
  if (d.chars.empty() || i >= lines.size()) throw std::runtime_error("not a screen dump");
  ++i;
  for (std::size_t r = 0; r < d.chars.size(); ++r, ++i) {
    if (i >= lines.size() || lines[i].size() != 160) throw std::runtime_error("bad attribute row");
    std::vector<uint8_t> row;
    for (int c = 0; c < 80; ++c)
      row.push_back(static_cast<uint8_t>(std::stoi(lines[i].substr(static_cast<std::size_t>(c) * 2, 2), nullptr, 16)));
    d.attrs.push_back(row);
  }
  if (i >= lines.size() || std::sscanf(lines[i].c_str(), "cursor %d %d", &d.cursorRow, &d.cursorCol) != 2)
    throw std::runtime_error("no cursor line");
  return d;
}

// Today's date as the programs write it, MM-DD-YY, from the local clock;
// `daysBack` days earlier when given.
inline std::string DateText(int daysBack = 0) {
  time_t now = time(nullptr) - static_cast<time_t>(daysBack) * 86400;
  struct tm tm;
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%m-%d-%y", &tm);
  return buf;
}

// A board for one run: a fresh directory whose "work" subdirectory is the
// program's current directory; the screen dump and the program's standard
// output and error lie beside it, so that the work directory shows exactly
// what the program wrote.
struct Board {
  Board() : work(root.MakeDir("work")), dump(root.Path("screen.dump")) {}

  // Puts the executable (a link to the built one) into `dir` as `name`.
  void LinkProgram(const std::string& dir, const std::string& name = "tallier") const {
    if (symlink(TallierBinary().c_str(), (dir + "/" + name).c_str()) != 0)
      throw std::runtime_error("cannot link the program into " + dir);
  }
  void LinkProgram() const { LinkProgram(work); }

  std::vector<std::string> Env(const std::vector<std::string>& extra = {}) const {
    // A sanitized build must still run under faketime's preloaded library.
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TERM=xterm", "TZ=UTC", "CTV_SCREEN_DUMP=" + dump,
                                    "ASAN_OPTIONS=verify_asan_link_order=0"};
    for (const std::string& e : extra) {
      const std::string name = e.substr(0, e.find('=') + 1);
      bool replaced = false;
      for (std::string& have : env)
        if (have.rfind(name, 0) == 0) have = e, replaced = true;
      if (!replaced) env.push_back(e);
    }
    return env;
  }

  // The program's run with `args`; with `pinned`, on the clock of
  // 7 March 1995, 09:07 (UTC), through faketime's clock library preloaded
  // straight into the program. (The faketime wrapper keeps a semaphore
  // named after its process number, which a killed wrapper leaves behind
  // to fail a later wrapper that happens to get the same number.)
  Spawn Command(const std::vector<std::string>& args, const std::vector<std::string>& env, bool pinned) const {
    Spawn s;
    s.argv.push_back(TallierBinary());
    s.argv.insert(s.argv.end(), args.begin(), args.end());
    s.env = env;
    if (pinned) {
      for (const std::string& e : platform::FakeTimeEnvironment("1995-03-07 09:07:00")) s.env.push_back(e);
    }
    s.cwd = work;
    s.stdoutPath = root.Path("stdout.txt");
    s.stderrPath = root.Path("stderr.txt");
    return s;
  }
  ChildEnd Run(const std::vector<std::string>& args, const std::vector<std::string>& env, bool pinned = true) const {
    return e2e::Run(Command(args, env, pinned));
  }
  ChildEnd Run(const std::vector<std::string>& args) const { return Run(args, Env()); }

  ScreenDump Screen() const { return ParseDump(ReadFileOrEmpty(dump)); }
  std::string Work(const std::string& name) const { return ReadFileOrEmpty(work + "/" + name); }
  std::string Stdout() const { return ReadFileOrEmpty(root.Path("stdout.txt")); }
  // The names in the work directory, sorted.
  std::vector<std::string> WorkFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(work)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  void WriteWork(const std::string& name, const std::string& bytes) const { root.WriteFile("work/" + name, bytes); }

  platform::TestDir root;
  std::string work;
  std::string dump;
};

// Lines joined with CR LF.
inline std::string DosLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// The ten configuration lines of a board with the given logs and the
// bulletins BLT1, BLT2 and BLT3 in the current directory.
inline std::string ConfigText(const std::string& exportLog, const std::string& importLog,
                              const std::string& format = "ASCII") {
  return DosLines({"Test Board", "not used", "Rime", exportLog, "BLT1", importLog, "BLT2", "BLT3", format, "BRIGHT"});
}

// An export and an import log with yesterday's and today's runs (`today`
// and `yesterday` as MM-DD-YY): 7 messages exported and 7 imported today.
inline std::string ExportLogText(const std::string& yesterday, const std::string& today) {
  return DosLines({yesterday + " (22:10) EXPORT run", "      4 exported in GENERAL.", today + " (08:15) EXPORT run",
                   "      5 exported in GENERAL.", "      2 exported in SYSOPS."});
}
inline std::string ImportLogText(const std::string& yesterday, const std::string& today) {
  return DosLines({yesterday + " (22:15) IMPORT run", "      5 imported in GENERAL.", today + " (08:20) IMPORT run",
                   "      6 imported in GENERAL.", "      1 imported in TECH."});
}

// A command interpreter (COMSPEC) that holds the run at its first archiving
// until the test lets it go: it leaves the file `started`, then waits, deaf
// to the break keys, for the file `go` (ten seconds at most) and ends with
// 0. Its files lie beside the work directory.
struct HeldInterpreter {
  explicit HeldInterpreter(const Board& b)
      : comspec(b.root.Path("hold.sh")), started(b.root.Path("started")), go(b.root.Path("go")) {
    b.root.WriteFile("hold.sh", "#!/bin/sh\ntrap '' INT QUIT TERM HUP\n: > '" + started + "'\ni=0\nwhile [ ! -e '" +
                                    go +
                                    "' ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n"
                                    "exit 0\n");
    if (chmod(comspec.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + comspec + " executable");
  }
  // True once the run is held, false when it was not within `timeoutMs`.
  bool WaitUntilHeld(int timeoutMs) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (access(started.c_str(), F_OK) != 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  void Release() const { std::ofstream(go).put('\n'); }

  std::string comspec, started, go;
};

// A board whose run is held in its import pass: the import log begins in an
// earlier month, so the pass rolls it over and archives it through the
// command interpreter. The export log holds only today's runs.
inline void WriteImportRolloverBoard(const Board& b) {
  b.WriteWork("TALLIER.CFG", ConfigText("xfer1.log", "xfer2.log"));
  b.WriteWork("xfer1.log", ExportLogText(DateText(), DateText()));
  b.WriteWork("xfer2.log", ImportLogText(DateText(40), DateText()));
}

}  // namespace ctv::e2e
