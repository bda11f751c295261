#include "trimlogs/leftover.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "common/log_grammar.h"
#include "platform/text_file.h"
#include "trimlogs/trimmer.h"

namespace ctv {
namespace {

// True when the file `whole` begins with every byte of the file `part`.
bool BeginsWith(const std::string& whole, const std::string& part) {
  const long long n = platform::FileSize(part), m = platform::FileSize(whole);
  if (n < 0 || m < n) return false;
  std::ifstream a(part, std::ios::binary), b(whole, std::ios::binary);
  char x[8192], y[8192];
  for (long long left = n; left > 0;) {
    const std::streamsize k = static_cast<std::streamsize>(std::min<long long>(left, sizeof x));
    if (!a.read(x, k) || !b.read(y, k) || std::memcmp(x, y, static_cast<std::size_t>(k)) != 0) return false;
    left -= k;
  }
  return true;
}

bool EndsWithLineEnd(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char end[2] = {};
  return in.seekg(-2, std::ios::end) && in.read(end, 2) && end[0] == '\r' && end[1] == '\n';
}

// True when the log, from its first line dated as `todayLine`, holds the
// lines that `temp` (positioned just after `todayLine`) has left, each as
// the trimmer keeps it; the last one may be cut short in `temp`.
bool LogHoldsTheRest(const std::string& logPath, const std::string& todayLine, platform::TextReader& temp,
                     bool tempEndsWithLineEnd) {
  platform::TextReader log;
  if (log.Open(logPath) != 0) return false;
  std::string line;
  bool found = false;
  while (!found && log.ReadLine(line, kLogLineBound)) found = IsDateLine(line) && DateOf(line) == DateOf(todayLine);
  if (!found || line != todayLine) return false;
  std::string kept;
  while (temp.ReadLine(kept, kLogLineBound)) {
    if (!log.ReadLine(line, kLogLineBound)) return false;
    const bool last = temp.Eof();
    if (last && !tempEndsWithLineEnd) return line.compare(0, kept.size(), kept) == 0;
    if (line != kept) return false;
  }
  return true;
}

}  // namespace

Leftover JudgeLeftover(const std::string& logPath, const std::string& tempPath) {
  if (BeginsWith(logPath, tempPath)) return Leftover::kSpare;
  platform::TextReader temp;
  if (temp.Open(tempPath) != 0) return Leftover::kUnfinished;
  const bool endsWithLineEnd = EndsWithLineEnd(tempPath);
  std::string line;
  bool marker = false;
  while (!marker && temp.ReadLine(line, kLogLineBound)) marker = line == kImportEndMarker;
  // Every trimmed log has its summary whole before the log is touched.
  if (!marker) return Leftover::kSpare;
  // The closing run header, then the end-of-file marker or a separator and
  // today's first line. A line that is the last one and has no line end
  // was cut short: no log was touched before it was written.
  const auto next = [&] { return temp.ReadLine(line, kLogLineBound) && !(temp.Eof() && !endsWithLineEnd); };
  if (!next() || !next()) return Leftover::kSpare;
  if (line == kEndOfFileMarker) return temp.Eof() ? Leftover::kUnfinished : Leftover::kSpare;
  if (line != std::string(63, '*')) return Leftover::kUnfinished;
  if (!next()) return Leftover::kSpare;
  const std::string todayLine = line;
  return LogHoldsTheRest(logPath, todayLine, temp, endsWithLineEnd) ? Leftover::kSpare : Leftover::kUnfinished;
}

}  // namespace ctv
