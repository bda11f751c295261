#include "platform/interpreter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "platform/dos_path.h"
#include "platform/signals.h"

namespace platform {
namespace {

bool EndsWithExe(std::string_view name) {
  return name.size() > 4 && EqualsIgnoringCase(name.substr(name.size() - 4), ".EXE");
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool IsExecutableFile(FileSystem& files, const std::string& path) {
  struct stat st;
  return files.Stat(path, st) == 0 && S_ISREG(st.st_mode) && files.Access(path, X_OK) == 0;
}

// The names a program name answers to: itself, and without its ".EXE"
// (or with ".EXE" when it has no extension at all).
std::vector<std::string> NamesFor(const std::string& program) {
  std::vector<std::string> names{program};
  if (EndsWithExe(program)) {
    names.push_back(program.substr(0, program.size() - 4));
  } else if (program.find('.') == std::string::npos) {
    names.push_back(program + ".EXE");
  }
  return names;
}

// The executable in `dir` that answers to one of `names`: an exact name
// first, else the first in byte order that matches ignoring case.
std::string SearchDir(FileSystem& files, const std::string& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    std::string path = Join(dir, name);
    if (IsExecutableFile(files, path)) return path;
  }
  std::vector<std::string> entries;
  if (files.List(dir, entries) != 0 && entries.empty()) return {};
  std::optional<std::string> best;
  for (const std::string& entry : entries) {
    if (best && entry >= *best) continue;
    bool matches = false;
    for (const std::string& name : names) matches = matches || EqualsIgnoringCase(entry, name);
    if (matches && IsExecutableFile(files, Join(dir, entry))) best = entry;
  }
  return best ? Join(dir, *best) : std::string();
}

}  // namespace

std::string JoinWords(const std::vector<std::string>& words) {
  std::string tail;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += words[i];
  }
  return tail;
}

// PATH holds host directories separated by ":" (the host's own
// separator). An empty entry names no directory here (the host's own
// search would take it as the current one), nor does an empty or unset
// PATH: the current directory is searched only when PATH names it.
std::string FindOnPath(Host& host, const std::string& program) {
  if (program.empty()) return {};
  DosPathParts parts = SplitDosPath(program);
  std::string fileName = parts.name + parts.ext;
  if (fileName.empty()) return {};
  std::vector<std::string> names = NamesFor(fileName);
  if (!parts.dir.empty()) {
    std::optional<std::string> dir = ResolveDosPath(host, parts.dir);
    if (!dir) return {};
    return SearchDir(host.Files(), dir->empty() ? "." : *dir, names);
  }
  std::string path = host.GetEnv("PATH").value_or("");
  if (path.empty()) return {};
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    std::string found = dir.empty() ? std::string() : SearchDir(host.Files(), dir, names);
    if (!found.empty()) return found;
    start = end + 1;
  }
  return {};
}

std::string ResolveInterpreter(Host& host, const std::string& comspec) {
  if (comspec.find_first_of("\\/") != std::string::npos) {
    return ResolveDosPath(host, comspec).value_or("");
  }
  return FindOnPath(host, comspec);
}

ProcessResult RunThroughInterpreter(Host& host, const std::vector<std::string>& words, bool outputToNull,
                                    int timeLimitMs) {
  ThrowIfBreakRequested();
  Command command;
  command.outputToNull = outputToNull;
  command.timeLimitMs = timeLimitMs;
  std::optional<std::string> comspec = host.GetEnv("COMSPEC");
  if (comspec && !comspec->empty()) {
    command.program = ResolveInterpreter(host, *comspec);
    command.args = words;
  } else {
    // Standing in for the interpreter: only "/C PROGRAM ARGS..." is known.
    if (words.size() < 2 || !EqualsIgnoringCase(words[0], "/C")) return {};
    command.program = FindOnPath(host, words[1]);
    command.args.assign(words.begin() + 2, words.end());
  }
  if (command.program.empty()) return {};
  ProcessResult result = host.Start(command);
  // A break that came while it ran also stopped it: the run ends with the
  // break, not with what the stopped program reported.
  ThrowIfBreakRequested();
  return result;
}

}  // namespace platform
