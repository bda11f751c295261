#include "trimlogs/leftover.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/log_grammar.h"
#include "platform/run_error.h"
#include "platform/text_file.h"
#include "trimlogs/trimmer.h"

namespace ctv {
namespace {

// True when the file `whole` begins with every byte of the file `part`;
// false when either cannot be read.
bool BeginsWith(platform::FileSystem& files, const std::string& whole, const std::string& part) try {
  platform::GrowingFile a(files), b(files);
  if (a.Open(part) != 0 || b.Open(whole) != 0) return false;
  platform::FileIdentity x, y;
  if (!a.Identity(x) || !b.Identity(y) || y.size < x.size) return false;
  constexpr std::size_t kChunk = 8192;
  for (long long at = 0; at < x.size; at += kChunk) {
    const std::string bytes = a.ReadAt(at, kChunk);
    if (bytes.empty() || b.ReadAt(at, bytes.size()) != bytes) return false;
  }
  return true;
} catch (const RunError&) {
  return false;
}

bool EndsWithLineEnd(platform::FileSystem& files, const std::string& path) try {
  platform::GrowingFile in(files);
  platform::FileIdentity id;
  return in.Open(path) == 0 && in.Identity(id) && id.size >= 2 && in.ReadAt(id.size - 2, 2) == "\r\n";
} catch (const RunError&) {
  return false;
}

// True when the log, from its first line dated as `todayLine`, holds the
// lines that `temp` (positioned just after `todayLine`) has left, each as
// the trimmer keeps it; the last one may be cut short in `temp`.
bool LogHoldsTheRest(platform::FileSystem& files, const std::string& logPath, const std::string& todayLine,
                     platform::TextReader& temp, bool tempEndsWithLineEnd) {
  platform::TextReader log(files);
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

Leftover JudgeLeftover(platform::FileSystem& files, const std::string& logPath, const std::string& tempPath) {
  if (BeginsWith(files, logPath, tempPath)) return Leftover::kSpare;
  platform::TextReader temp(files);
  if (temp.Open(tempPath) != 0) return Leftover::kUnfinished;
  const bool endsWithLineEnd = EndsWithLineEnd(files, tempPath);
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
  return LogHoldsTheRest(files, logPath, todayLine, temp, endsWithLineEnd) ? Leftover::kSpare : Leftover::kUnfinished;
}

}  // namespace ctv
