#include "platform/dos_path.h"

#include <sys/stat.h>

#include <vector>

namespace platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

bool Exists(FileSystem& files, const std::string& path) {
  struct stat st;
  return files.StatLink(path, st) == 0;
}

// The entry of `dir` ("" is the current directory) that `name` stands for:
// the exact name when it exists, else the first name in byte order that
// equals it ignoring the case of ASCII letters; nullopt when none does.
std::optional<std::string> MatchEntry(FileSystem& files, const std::string& dir, std::string_view name) {
  std::string exact = Join(dir, name);
  if (Exists(files, exact)) return std::string(name);
  std::vector<std::string> entries;
  if (files.List(dir.empty() ? "." : dir, entries) != 0 && entries.empty()) return std::nullopt;
  std::optional<std::string> best;
  for (const std::string& entry : entries) {
    if (!EqualsIgnoringCase(entry, name)) continue;
    if (!best || entry < *best) best = std::string(entry);
  }
  return best;
}

// The components of a path split on "\" and "/", empty ones dropped.
std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

DosPathParts SplitDosPath(std::string_view path) {
  DosPathParts parts;
  std::size_t cut = path.find_last_of("\\/:");
  std::size_t nameStart = cut == std::string_view::npos ? 0 : cut + 1;
  parts.dir = std::string(path.substr(0, nameStart));
  std::string_view rest = path.substr(nameStart);
  std::size_t dot = rest.find('.');
  parts.name = std::string(rest.substr(0, dot));
  if (dot != std::string_view::npos) parts.ext = std::string(rest.substr(dot));
  return parts;
}

int DriveOf(std::string_view path) {
  if (path.size() < 2 || path[1] != ':') return 0;
  char letter = AsciiUpper(path[0]);
  if (letter < 'A' || letter > 'Z') return 0;
  return letter - 'A' + 1;
}

char UnmappedDrive(Host& host, std::string_view dosPath) {
  const int drive = DriveOf(dosPath);
  if (drive == 0 || DriveDirectory(host, drive)) return 0;
  return static_cast<char>('A' + drive - 1);
}

std::string UnmappedDriveText(char letter) {
  return std::string("Drive ") + letter + ": has no mapping, set DOS_DRIVE_" + letter;
}

std::optional<std::string> ResolveDosPath(Host& host, std::string_view dosPath) {
  std::string result;  // "" is the current directory
  std::string_view rest = dosPath;
  if (int drive = DriveOf(dosPath)) {
    std::optional<std::string> dir = DriveDirectory(host, drive);
    if (!dir) return std::nullopt;
    result = *dir;
    rest = rest.substr(2);
  } else if (!rest.empty() && IsSeparator(rest.front())) {
    result = "/";
  }
  bool literal = false;  // a component was missing: the rest cannot exist
  for (std::string_view part : Components(rest)) {
    if (literal || part == "." || part == "..") {
      result = Join(result, part);
      continue;
    }
    std::optional<std::string> entry = MatchEntry(host.Files(), result, part);
    if (!entry) literal = true;
    result = Join(result, entry ? std::string_view(*entry) : part);
  }
  return result;
}

std::string DosFormOfHostDir(FileSystem& files, std::string_view hostDir) {
  std::string dos;
  std::string host;  // the host directory walked so far
  if (!hostDir.empty() && hostDir.front() == '/') {
    dos = "\\";
    host = "/";
  }
  bool exists = true;
  for (std::string_view part : Components(hostDir)) {
    std::string upper(part);
    for (char& c : upper) c = AsciiUpper(c);
    // Upper-cased, unless that spelling would find another entry (a
    // neighbour differing only in case): then the name stays as it is.
    std::string_view spelling = upper;
    if (exists && part != "." && part != "..") {
      std::optional<std::string> found = MatchEntry(files, host, upper);
      if (found && *found != part) spelling = part;
      exists = Exists(files, Join(host, part));
    }
    dos.append(spelling);
    dos += '\\';
    host = Join(host, part);
  }
  return dos;
}

}  // namespace platform
