/*
 * Records old logs, plain or inside a zip archive, in the history database. ImportFiles first
 * opens the database and ensures its schema in a transaction of its own, then has ReadFile turn
 * each file into LogHistory values and writes them in one transaction per file. FileLines and
 * EntryLines give ReadLogHistory the same view of lines from either origin. A file that yields no
 * log is listed with its reason and the import goes on, while a database error ends it; files
 * committed earlier still count as imported.
 */
#include "tallystat/import.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/history.h"
#include "common/log_grammar.h"
#include "platform/archive_check.h"
#include "platform/run_error.h"
#include "platform/sqlite_db.h"
#include "platform/text_file.h"

namespace ctv {
namespace {

// The lines of a plain log.
class FileLines : public LineSource {
 public:
  explicit FileLines(platform::TextReader& reader) : reader_(reader) {}
  bool Next(std::string_view& line) override { return reader_.ReadLineView(line, kLogLineBound); }

 private:
  platform::TextReader& reader_;
};

// The lines of an archive's entry: LF ends a line, a CR before it is
// dropped, a line is cut to the log's bound, a last Ctrl-Z is no line.
class EntryLines : public LineSource {
 public:
  explicit EntryLines(platform::ArchiveReader& archive) : archive_(archive) {}
  bool Next(std::string_view& line) override {
    // Hands out a line from pending_ when one is complete, else reads another chunk and looks
    // again. The view points into pending_, so it holds only until the next call, which may erase
    // or append.
    for (;;) {
      const std::size_t lf = pending_.find('\n', start_);
      if (lf != std::string::npos) {
        Hand(line, lf);
        start_ = lf + 1;
        return true;
      }
      // Text after the last LF is handed out once as a final line; moving start_ to the end makes
      // the next call return false.
      if (ended_) {
        if (start_ >= pending_.size()) return false;
        Hand(line, pending_.size());
        start_ = pending_.size();
        if (line == "\x1A") return false;
        return true;
      }
      // Only the unfinished line is kept, so pending_ never holds more than that line and one new
      // chunk.
      pending_.erase(0, start_);
      start_ = 0;
      char chunk[64 * 1024];
      const long long n = archive_.Read(chunk, sizeof chunk, problem);
      // With ended_ set and pending_ empty, later calls return false too. The caller must look at
      // failed to tell this from a normal end.
      if (n < 0) {
        ended_ = true;
        failed = true;
        pending_.clear();
        return false;
      }
      if (n == 0) ended_ = true;
      pending_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  bool failed = false;
  std::string problem;

 private:
  void Hand(std::string_view& line, std::size_t end) {
    // The CR goes before the cut to the bound, so it never uses up a place in the line. The length
    // test keeps an empty line from looking at the byte before start_.
    std::size_t length = end - start_;
    if (length > 0 && pending_[start_ + length - 1] == '\r') --length;
    line = std::string_view(pending_).substr(start_, std::min(length, kLogLineBound));
  }
  platform::ArchiveReader& archive_;
  std::string pending_;
  std::size_t start_ = 0;
  bool ended_ = false;
};

// Goes by the first four bytes, the signature of a zip's local file header, and not by the file's
// name. A file that cannot be opened or read counts as no zip, so that ReadFile tries it as plain
// text and words the reason there.
bool IsZip(platform::FileSystem& files, const std::string& path) {
  platform::TextReader probe(files, 64);
  if (probe.Open(path) != 0) return false;
  std::string first;
  try {
    probe.ReadLine(first, 4);
  } catch (const RunError&) {
    return false;
  }
  return first.size() == 4 && std::memcmp(first.data(), "PK\x03\x04", 4) == 0;
}

// The logs a file holds, or why it is skipped.
std::vector<LogHistory> ReadFile(platform::FileSystem& files, const std::string& path, int runYear, std::string& why) {
  // An empty result tells the caller to skip the file, with the reason in why. A failure in one
  // entry also drops the logs of the entries before it, so an archive is never recorded in part.
  std::vector<LogHistory> logs;
  if (IsZip(files, path)) {
    platform::ArchiveReader archive(files);
    if (!archive.Open(path, why)) return {};
    for (const std::string& name : archive.Names()) {
      if (!archive.OpenEntry(name, why)) return {};
      EntryLines lines(archive);
      LogHistory log = ReadLogHistory(lines, runYear);
      // Drain what the scan did not ask for, so that a damaged end is seen.
      std::string_view rest;
      while (lines.Next(rest)) {
      }
      // A failed read looks like the end of the lines to ReadLogHistory, so its result counts only
      // after this check.
      if (lines.failed) {
        why = lines.problem;
        return {};
      }
      // The bulletins beside the log are no logs: an archived log starts
      // with a full date.
      if (log.isLog && !log.startDay.empty()) logs.push_back(std::move(log));
    }
    if (logs.empty()) why = "holds no log";
    return logs;
  }
  platform::TextReader reader(files);
  if (int err = reader.Open(path)) {
    why = err == kFileNotFound || err == kPathNotFound ? "does not exist"
                                                       : "cannot be read (run-time error " + std::to_string(err) + ")";
    return {};
  }
  FileLines lines(reader);
  try {
    LogHistory log = ReadLogHistory(lines, runYear);
    if (log.isLog) {
      logs.push_back(std::move(log));
    } else {
      why = "is no log (no starting date)";
    }
  } catch (const RunError& e) {
    why = "cannot be read (run-time error " + std::to_string(e.number()) + ")";
    logs.clear();
  }
  return logs;
}

}  // namespace

ImportOutcome ImportFiles(platform::FileSystem& files, const ImportRequest& request) {
  ImportOutcome outcome;
  platform::SqliteDb db;
  try {
    OpenHistoryForWriting(db, request.database, true);
    platform::SqliteTransaction tx(db, true);
    EnsureHistorySchema(db);
    tx.Commit();
  } catch (const platform::SqliteError& e) {
    outcome.failure = e.what();
    return outcome;
  }
  for (const std::string& file : request.files) {
    std::string why;
    const std::vector<LogHistory> logs = ReadFile(files, file, request.runYear, why);
    if (logs.empty()) {
      outcome.skipped.push_back(file + ": " + why);
      continue;
    }
    try {
      platform::SqliteTransaction tx(db, true);
      const HistorySource source{request.network, file, request.recordedAt, "tallystat import"};
      // Index 0 of holds and days is export, 1 is import. The commit comes after both sides of
      // every log, and only then does the file count as imported.
      for (const LogHistory& log : logs)
        for (int side = 0; side < 2; ++side)
          if (log.holds[side])
            ReplaceHistoryDays(db, source, side == 0 ? Direction::kExport : Direction::kImport, log.days[side]);
      tx.Commit();
      ++outcome.imported;
    } catch (const platform::SqliteError& e) {
      outcome.failure = e.what();
      return outcome;
    }
  }
  return outcome;
}

}  // namespace ctv
