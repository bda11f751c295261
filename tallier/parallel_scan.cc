#include "tallier/parallel_scan.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/log_grammar.h"
#include "platform/processors.h"
#include "platform/signals.h"
#include "tallier/log_scan.h"
#include "tallier/tallier.h"

namespace ctv {
namespace {

constexpr std::size_t kNameBound = 18;            // a conference name as counted
constexpr std::size_t kBufferBytes = 128 * 1024;  // per thread
constexpr std::size_t kDateLineKept = 30;         // enough to tell a trimmer run header
constexpr long long kMinChunkBytes = 1LL << 20;   // unless set for tests
// Chunks per thread: enough to even out the threads' pace, few enough
// that the chunks' tables, all kept until the join, stay small.
constexpr long long kChunksPerThread = 3;
constexpr char kEndOfFileMark = 0x1A;

// A chunk cannot be counted alone: the log is read in order instead.
struct CannotCount {};

// What every thread reads of the run, copied before the threads start.
struct ScanContext {
  platform::FileSystem* files = nullptr;
  int fd = -1;
  long long textEnd = 0;  // the file's size, less an end-of-file mark
  std::string startDate;
  std::string today;
  std::string phrase;  // of the pass's direction
  bool ahead = false;  // both directions at once
  bool history = false;
  std::atomic<bool>* stop = nullptr;  // set: every thread ends its chunk
};

// The lines of the log from a position, read with ReadAt, cut as the text
// reader cuts them.
class RangeReader {
 public:
  RangeReader(const ScanContext& c, long long from) : c_(c), buffer_(kBufferBytes), base_(from) {}
  long long At() const { return base_ + static_cast<long long>(pos_); }

  bool Next(std::string_view& line) {
    if (At() >= c_.textEnd) return false;
    std::size_t searched = 0;
    bool spilled = false;
    for (;;) {
      const char* start = buffer_.data() + pos_;
      const std::size_t available = end_ - pos_;
      const char* lf = static_cast<const char*>(std::memchr(start + searched, '\n', available - searched));
      const bool last = lf == nullptr && base_ + static_cast<long long>(end_) >= c_.textEnd;
      if (lf != nullptr || last) {
        const std::size_t length = lf ? static_cast<std::size_t>(lf - start) : available;
        pos_ += length + (lf ? 1 : 0);
        if (spilled) {
          // Longer than the buffer: far beyond the line bound.
          if (head_.size() < kLogLineBound) head_.append(start, std::min(length, kLogLineBound - head_.size()));
          line = head_;
          return true;
        }
        std::size_t kept = std::min(length, kLogLineBound);
        if (length > 0 && length <= kLogLineBound && start[length - 1] == '\r') --kept;
        line = std::string_view(start, kept);
        return true;
      }
      if (pos_ > 0 || end_ < buffer_.size()) {
        searched = available;
        Fill();
        continue;
      }
      // One line fills the buffer: its head is kept, the rest passed over.
      if (!spilled) head_.assign(start, kLogLineBound);
      spilled = true;
      pos_ = end_;
      searched = 0;
      Fill();
    }
  }

 private:
  // Moves the unread bytes to the front and fills the buffer, or up to the
  // end of the text.
  void Fill() {
    if (c_.stop->load(std::memory_order_relaxed)) throw CannotCount();
    const std::size_t keep = end_ - pos_;
    if (keep > 0 && pos_ > 0) std::memmove(buffer_.data(), buffer_.data() + pos_, keep);
    base_ += static_cast<long long>(pos_);
    pos_ = 0;
    end_ = keep;
    while (end_ < buffer_.size() && base_ + static_cast<long long>(end_) < c_.textEnd) {
      const long long left = c_.textEnd - base_ - static_cast<long long>(end_);
      const std::size_t want = std::min<std::size_t>(buffer_.size() - end_, static_cast<std::size_t>(left));
      const ssize_t n = c_.files->ReadAt(c_.fd, buffer_.data() + end_, want,
                                         static_cast<off_t>(base_ + static_cast<long long>(end_)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw CannotCount();  // a failed read, or the file cut short
      end_ += static_cast<std::size_t>(n);
    }
  }

  const ScanContext& c_;
  std::vector<char> buffer_;
  long long base_;  // the file position of buffer_[0]
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::string head_;
};

// One direction's lines of a chunk.
struct SideCounts {
  ConferenceTable table;       // names in order of first appearance; todayCount: lines after the first date line
  std::vector<int64_t> early;  // by place: lines before the chunk's first date line
  int64_t absolute = 0;        // the sum of the counts' magnitudes
  bool namedToday = false;     // a named line of today after the first date line
  bool namedEarly = false;     // a named line before it
  // For the history: the table's period counts by place where each date
  // event was met, so that a stretch of lines counts the difference
  // ([0] before the chunk's first event, [i + 1] after events[i]).
  std::vector<std::vector<int32_t>> marks;
};

struct Chunk {
  Chunk() {
    // The tables grow with the names met, from none.
    for (SideCounts& s : side) {
      s.table.entries.clear();
      s.table.entries.shrink_to_fit();
    }
  }
  long long from = 0, to = 0;  // the lines that begin in [from, to)
  bool first = false;          // begins at the start of a line
  bool failed = false;
  long long lines = 0;
  bool dated = false;
  std::string lastDate;  // of the chunk's last date line
  bool importRun = false;
  std::string lastImportRun;  // today's last import run line
  // The date lines that may change a day recorder's state (the others
  // repeat the date before them), cut to kDateLineKept.
  std::vector<std::string> events;
  int headersKept = 0;
  std::array<SideCounts, 2> side;  // [0] the pass's direction, [1] the imports counted ahead
};

void AddAt(std::vector<int64_t>& v, int place, int64_t count) {
  const auto p = static_cast<std::size_t>(place);
  if (p >= v.size()) v.resize(p + 64, 0);
  v[p] += count;
}

// Inline: it runs for every line.
[[gnu::always_inline]] inline void CountField(Chunk& k, SideCounts& s, const ConferenceField& field, bool today) {
  const std::string_view name = field.name.substr(0, kNameBound);
  if (name.empty()) return;
  const int place = RecordConference(s.table, name, field.count, today);
  if (!k.dated) {
    AddAt(s.early, place, field.count);
    s.namedEarly = true;
  } else if (today) {
    s.namedToday = true;
  }
  s.absolute += std::abs(static_cast<int64_t>(field.count));
}

// A date line that a day recorder would not pass over.
void NoteDateLine(Chunk& k, std::string_view line) {
  const bool header = IsTrimmerRunHeader(line);
  if (!k.events.empty() && DateOf(k.events.back()) == DateOf(line) && !(header && k.headersKept < 2)) return;
  if (header) ++k.headersKept;
  k.events.emplace_back(line.substr(0, kDateLineKept));
  for (SideCounts& s : k.side) {
    std::vector<int32_t>& mark = s.marks.emplace_back(static_cast<std::size_t>(s.table.entryCount));
    for (std::size_t p = 0; p < mark.size(); ++p) mark[p] = s.table.entries[p].periodCount;
  }
}

void CountChunk(const ScanContext& c, Chunk& k) {
  RangeReader in(c, k.first ? k.from : k.from - 1);
  std::string_view line;
  // The end of the line before the chunk's first.
  if (!k.first) in.Next(line);
  bool today = false;  // the last date line's date is today
  while (in.At() < k.to && in.Next(line)) {
    ++k.lines;
    const bool dated = IsDateLine(line);
    if (dated) {
      k.dated = true;
      k.lastDate.assign(DateOf(line));
      today = SameDate(k.lastDate, c.today);
      if (c.history) NoteDateLine(k, line);
      if (MonthOf(line) != MonthOf(c.startDate) && MonthOf(line) == MonthOf(c.today)) throw CannotCount();
      if (IsTodaysImportRun(line, c.today)) {
        k.importRun = true;
        k.lastImportRun.assign(line);
      }
    }
    if (c.ahead) {
      const ConferenceFields fields = ExtractBothConferences(line);
      CountField(k, k.side[0], fields.exported, today);
      CountField(k, k.side[1], fields.imported, today);
    } else {
      CountField(k, k.side[0], ExtractConference(line, c.phrase), today);
    }
  }
}

// The chunks' counts cannot pass 32 bits on the way, whatever the order:
// the table's largest count and its totals, each plus every count's
// magnitude, stay within them.
bool WithinBounds(const ConferenceTable& table, const std::vector<Chunk>& chunks, int side) {
  int64_t sum = 0;
  for (const Chunk& k : chunks) sum += k.side[side].absolute;
  int64_t largest = std::max(std::abs(table.periodSum), std::abs(table.todaySum));
  for (int i = 0; i < table.entryCount; ++i) {
    const ConferenceEntry& e = table.entries[static_cast<std::size_t>(i)];
    largest = std::max(
        {largest, std::abs(static_cast<int64_t>(e.periodCount)), std::abs(static_cast<int64_t>(e.todayCount))});
  }
  return largest + sum <= INT32_MAX;
}

// Joins a chunk's names and counts to `table`; `places` maps the chunk's
// places to the table's.
void JoinCounts(ConferenceTable& table, const SideCounts& s, bool earlyToday, std::vector<int>& places) {
  const ConferenceTable& from = s.table;
  places.assign(static_cast<std::size_t>(from.entryCount), 0);
  for (int i = 0; i < from.entryCount; ++i) {
    const ConferenceEntry& e = from.entries[static_cast<std::size_t>(i)];
    const int place = PlaceOfConference(table, e.name.view());
    places[static_cast<std::size_t>(i)] = place;
    ConferenceEntry& to = table.entries[static_cast<std::size_t>(place)];
    const auto p = static_cast<std::size_t>(i);
    const int64_t early = earlyToday && p < s.early.size() ? s.early[p] : 0;
    const int32_t before = to.todayCount;
    to.periodCount = static_cast<int32_t>(to.periodCount + static_cast<int64_t>(e.periodCount));
    to.todayCount = static_cast<int32_t>(to.todayCount + e.todayCount + early);
    table.todaySum += (to.todayCount > 0 ? to.todayCount : 0) - (before > 0 ? before : 0);
  }
  table.periodSum += from.periodSum;
}

// The counts of a chunk's stretch of lines: those of the table at its end
// (the next mark, or the chunk's end) less those at its start.
void ReplayDays(DayRecorder& recorder, const SideCounts& s, std::size_t stretch, const std::vector<int>& places) {
  static const std::vector<int32_t> kNone;
  const std::vector<int32_t>& before = stretch > 0 ? s.marks[stretch - 1] : kNone;
  const std::vector<int32_t>* after = stretch < s.marks.size() ? &s.marks[stretch] : nullptr;
  const std::size_t size = after ? after->size() : static_cast<std::size_t>(s.table.entryCount);
  for (std::size_t p = 0; p < size && p < places.size(); ++p) {
    const int32_t end = after ? (*after)[p] : s.table.entries[p].periodCount;
    const int64_t count = static_cast<int64_t>(end) - (p < before.size() ? before[p] : 0);
    if (count != 0) recorder.Count(places[p], static_cast<int32_t>(count));  // within bounds
  }
}

// Joins the chunks, all counted, in log order.
void Join(Tallier& t, const ScanContext& c, std::vector<Chunk>& chunks) {
  const bool importPass = t.pass.direction == Direction::kImport;
  std::vector<int> places[2];
  const std::string* lastImportRun = nullptr;
  long long lines = 0;
  for (Chunk& k : chunks) {
    const bool earlyToday = SameDate(t.period.currentDate, c.today);
    JoinCounts(t.conferences, k.side[0], earlyToday, places[0]);
    if (c.ahead) JoinCounts(t.ahead.table, k.side[1], earlyToday, places[1]);
    if (c.history) {
      DayRecorder& own = t.history.live[HistorySide(t.pass.direction)];
      for (std::size_t stretch = 0; stretch <= k.events.size(); ++stretch) {
        if (stretch > 0) {
          t.history.live[0].DateLine(k.events[stretch - 1]);
          t.history.live[1].DateLine(k.events[stretch - 1]);
        }
        ReplayDays(own, k.side[0], stretch, places[0]);
        if (c.ahead) ReplayDays(t.history.live[1], k.side[1], stretch, places[1]);
      }
    }
    const SideCounts& imports = k.side[c.ahead ? 1 : 0];
    const bool namedToday = imports.namedToday || (imports.namedEarly && earlyToday);
    if (namedToday && c.ahead) t.ahead.todayImport = true;
    if (namedToday && !c.ahead && importPass) t.period.lastImportDate = t.program.texts.TodayText.view();
    if (k.importRun) lastImportRun = &k.lastImportRun;
    if (k.dated) t.period.currentDate = k.lastDate;
    lines += k.lines;
  }
  if (lastImportRun) CaptureImportTime(t, *lastImportRun);
  t.period.lineCounter += lines;
}

long long ChunkBytes(const ParallelScanTuning& tuning, long long text, int threads) {
  const long long set = tuning.chunkBytes;
  if (set > 0) return set;
  const long long chunks = static_cast<long long>(threads) * kChunksPerThread;
  return std::max(kMinChunkBytes, (text + chunks - 1) / chunks);
}

// The threads that count the chunks, joined whatever ends the scan.
struct Workers {
  explicit Workers(std::atomic<bool>& stopFlag) : stop(stopFlag) {}
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() {
    stop = true;
    for (std::thread& th : threads) th.join();
  }
  std::atomic<bool>& stop;
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> done;  // per chunk, under mutex
  std::size_t finished = 0;
  bool failed = false;
  std::vector<std::thread> threads;
};

// Counts every chunk; false when one cannot be counted alone. The main
// thread keeps the screen's counter going (the lines of the chunks done
// in log order) and watches for a break meanwhile.
bool CountAll(Tallier& t, const ScanContext& c, std::vector<Chunk>& chunks, int threads) {
  Workers w(*c.stop);
  w.done.assign(chunks.size(), 0);
  const auto work = [&] {
    for (;;) {
      const std::size_t i = w.next.fetch_add(1);
      if (i >= chunks.size() || w.stop.load()) return;
      Chunk& k = chunks[i];
      // Counted on this thread's own stack: chunks side by side in the
      // vector would share cache lines between threads.
      Chunk counted;
      counted.from = k.from;
      counted.to = k.to;
      counted.first = k.first;
      try {
        CountChunk(c, counted);
      } catch (...) {
        counted.failed = true;
      }
      k = std::move(counted);
      const std::lock_guard<std::mutex> lock(w.mutex);
      w.done[i] = 1;
      ++w.finished;
      if (k.failed) {
        w.failed = true;
        w.stop = true;
      }
      w.changed.notify_one();
    }
  };
  w.threads.reserve(static_cast<std::size_t>(threads));
  try {
    for (int i = 0; i < threads; ++i) w.threads.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked for share the chunks; none: in order.
    if (w.threads.empty()) return false;
  }
  const Int32 counterBefore = t.period.lineCounter;
  std::size_t inOrder = 0;  // the chunks done from the first on
  long long linesInOrder = 0;
  std::unique_lock<std::mutex> lock(w.mutex);
  while (!w.failed && w.finished < chunks.size()) {
    w.changed.wait_for(lock, std::chrono::milliseconds(50));
    while (inOrder < chunks.size() && w.done[inOrder]) linesInOrder += chunks[inOrder++].lines;
    if (w.failed) break;
    lock.unlock();
    try {
      platform::ThrowIfBreakRequested();
      if (t.console().RefreshDue() && linesInOrder <= INT32_MAX) {
        t.period.lineCounter = linesInOrder;
        ShowLineCounter(t);
      }
    } catch (...) {
      t.period.lineCounter = counterBefore;
      throw;
    }
    lock.lock();
  }
  const bool failed = w.failed;
  lock.unlock();
  t.period.lineCounter = counterBefore;
  return !failed;
}

}  // namespace

bool ScanInParallel(Tallier& t) {
  t.parallel.lastOutcome = ParallelOutcome::kNotTried;
  platform::TextReader& log = t.log;
  const int fd = log.Descriptor();
  if (fd < 0) return false;
  struct stat st;
  if (log.files().StatOpen(fd, st) != 0 || !S_ISREG(st.st_mode)) return false;
  const long long size = static_cast<long long>(st.st_size);
  const ParallelScanTuning& tuning = t.parallel.tuning;
  if (size < tuning.minLogBytes) return false;
  const int threads = tuning.threads > 0 ? tuning.threads : platform::UsableProcessors();
  if (threads < 2) return false;
  const long long from = log.NextLineOffset();
  if (from < 0 || from >= size) return false;

  t.parallel.lastOutcome = ParallelOutcome::kFellBack;
  // As the next line's read would.
  platform::ThrowIfBreakRequested();
  ScanContext c;
  c.files = &log.files();
  c.fd = fd;
  c.textEnd = size;
  char lastByte = 0;
  if (c.files->ReadAt(fd, &lastByte, 1, static_cast<off_t>(size - 1)) != 1) return false;
  if (lastByte == kEndOfFileMark) --c.textEnd;
  if (from >= c.textEnd) return false;
  c.startDate = t.period.startDate.str();
  c.today = t.program.texts.TodayText.str();
  c.phrase = TextsOf(t.pass.direction).phrase;
  c.ahead = t.ahead.valid;
  c.history = t.history.enabled;
  std::atomic<bool> stop{false};
  c.stop = &stop;

  const long long text = c.textEnd - from;
  const long long chunkBytes = ChunkBytes(tuning, text, threads);
  std::vector<Chunk> chunks(static_cast<std::size_t>((text + chunkBytes - 1) / chunkBytes));
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    chunks[i].from = from + static_cast<long long>(i) * chunkBytes;
    chunks[i].first = i == 0;
    chunks[i].to = i + 1 == chunks.size() ? c.textEnd : chunks[i].from + chunkBytes;
  }
  if (!CountAll(t, c, chunks, std::min<int>(threads, static_cast<int>(chunks.size())))) return false;

  long long lines = 0;
  for (const Chunk& k : chunks) lines += k.lines;
  if (lines == 0 || lines + t.period.lineCounter.get() > INT32_MAX) return false;
  if (!WithinBounds(t.conferences, chunks, 0) || (c.ahead && !WithinBounds(t.ahead.table, chunks, 1))) return false;
  // A log that changed while it was read is read again, in order.
  struct stat after;
  if (c.files->StatOpen(fd, after) != 0 || after.st_size != st.st_size || after.st_mtim.tv_sec != st.st_mtim.tv_sec ||
      after.st_mtim.tv_nsec != st.st_mtim.tv_nsec)
    return false;

  Join(t, c, chunks);
  log.PassedOver(lines, size);
  t.parallel.lastOutcome = ParallelOutcome::kCounted;
  return true;
}

}  // namespace ctv
