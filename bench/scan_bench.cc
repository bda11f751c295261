// The programs' work on a generated month log (bench/log_generator.h),
// each against reading the same log through the reader that program uses:
// the bulletin generator's two passes, and the trimmer's whole run on a
// fresh copy of the log. The scans should cost little more than the
// reading, allocate nothing per line and hold no more memory for a big log
// than for a small one. CTV_BENCH_LOG_MB sets the log's size (200).

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "bench/log_generator.h"
#include "common/failure.h"
#include "platform/text_file.h"
#include "tallier/log_scan.h"
#include "tallier/profile.h"
#include "tallier/tallier.h"
#include "testing/test_dir.h"
#include "testing/test_program.h"
#include "trimlogs/driver.h"
#include "trimlogs/profile.h"
#include "trimlogs/report.h"
#include "trimlogs/trim.h"

namespace {

std::atomic<long long> allocations{0};

}  // namespace

// Counts every allocation. (GCC takes the free() of a replaced operator
// delete for a mismatch with new; here the pair is ours.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// The clock of the generated log's last day.
constexpr platform::LocalTime kToday = {1995, 1, 28, 6, 18, 0};

struct GeneratedLog {
  GeneratedLog() {
    const char* mb = std::getenv("CTV_BENCH_LOG_MB");
    path = dir.Path("XFER1.LOG");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    bytes = bench::WriteMonthLog(f, (mb ? std::atoll(mb) : 200) << 20, 1);
    if (std::fclose(f) != 0 || bytes < 0) std::abort();
  }
  platform::TestDir dir;
  std::string path;
  long long bytes = 0;
};

const GeneratedLog& Log() {
  static const GeneratedLog log;
  return log;
}

long MaxRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Every line through `reader`, as the program's scan reads them.
long long ReadAllLines(platform::TextReader& reader, const std::string& path) {
  if (reader.Open(path) != 0) std::abort();
  std::string line;
  line.reserve(201);
  long long n = 0;
  while (reader.ReadLine(line, 200)) ++n;
  reader.Close();
  return n;
}

// The bulletin generator's log reader.
void BM_ReadLogTallier(benchmark::State& state) {
  const GeneratedLog& log = Log();
  ctv::TestProgram tp(ctv::kTallierProfile, {}, kToday);
  ctv::Tallier t(tp.state);
  long long n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(n = ReadAllLines(t.log, log.path));
  state.SetBytesProcessed(state.iterations() * log.bytes);
  state.counters["lines"] = static_cast<double>(n);
}
BENCHMARK(BM_ReadLogTallier)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both passes over one log, as the run driver makes them when the export
// and the import log are one file.
void BM_TallyBothPasses(benchmark::State& state) {
  const GeneratedLog& log = Log();
  ctv::TestProgram tp(ctv::kTallierProfile, {}, kToday);
  ctv::Tallier t(tp.state);
  t.pass.LogPath = "XFER1.LOG";
  long long perRun = 0;
  const long rssBefore = MaxRssKb();
  for (auto _ : state) {
    const long long before = allocations.load();
    ctv::ClearConferenceTable(t.conferences);
    t.pass.direction = ctv::Direction::kExport;
    if (t.log.Open(log.path) != 0) std::abort();
    ctv::ScanLog(t);
    ctv::ClearConferenceCounts(t.conferences);
    t.pass.direction = ctv::Direction::kImport;
    if (t.log.Open(log.path) != 0) std::abort();
    ctv::ScanLog(t);
    perRun = allocations.load() - before;
  }
  state.SetBytesProcessed(state.iterations() * 2 * log.bytes);
  state.counters["conferences"] = t.conferences.entryCount;
  state.counters["allocations"] = static_cast<double>(perRun);  // in both passes
  state.counters["rss_growth_kb"] = static_cast<double>(MaxRssKb() - rssBefore);
}
BENCHMARK(BM_TallyBothPasses)->Unit(benchmark::kMillisecond)->UseRealTime();

// The trimmer's log reader.
void BM_ReadLogTrimmer(benchmark::State& state) {
  const GeneratedLog& log = Log();
  ctv::TestProgram tp(ctv::kTrimLogsProfile, {}, kToday);
  ctv::TrimLogs t(tp.state);
  long long n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(n = ReadAllLines(t.log, log.path));
  state.SetBytesProcessed(state.iterations() * log.bytes);
  state.counters["lines"] = static_cast<double>(n);
}
BENCHMARK(BM_ReadLogTrimmer)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole run of the trimmer (both passes, TempLog, the write-back) on a
// fresh copy of the log; the copy is not timed.
void BM_TrimRun(benchmark::State& state) {
  const GeneratedLog& log = Log();
  platform::TestDir work(true);
  const std::string copy = work.Path("HUBRELAY.LOG");
  long long perRun = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::copy_file(log.path, copy, std::filesystem::copy_options::overwrite_existing);
    ctv::TestProgram tp(ctv::kTrimLogsProfile, {"HUBRELAY.LOG"}, kToday);
    ctv::TrimLogs t(tp.state);
    state.ResumeTiming();
    const long long before = allocations.load();
    if (ctv::RunWithExitHandler(tp.state, [&] { ctv::RunTrimLogs(t); }) != 0) std::abort();
    perRun = allocations.load() - before;
  }
  state.SetBytesProcessed(state.iterations() * log.bytes);
  state.counters["allocations"] = static_cast<double>(perRun);
}
BENCHMARK(BM_TrimRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
