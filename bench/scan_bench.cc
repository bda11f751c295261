// The period scan against a plain read of the same log: the scan should cost
// little more than the reading, allocate nothing per line and hold no more
// memory for a big log than for a small one.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "common/test_program.h"
#include "platform/test_dir.h"
#include "platform/text_file.h"
#include "tallier/log_scan.h"
#include "tallier/tallier.h"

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

// The log: January 1995 from the 1st to the 28th (today), runs of twenty
// export lines, twenty import lines and some chatter each.
struct GeneratedLog {
  GeneratedLog() {
    const char* mb = std::getenv("CTV_BENCH_LOG_MB");
    const long long target = (mb ? std::atoll(mb) : 200) << 20;
    path = dir.Path("XFER1.LOG");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::string run;
    const long long runsPerDay = target / 28 / 1500 + 1;
    for (int day = 1; day <= 28; ++day) {
      for (long long r = 0; r < runsPerDay; ++r) {
        char header[64];
        const int hour = static_cast<int>(r % 24);
        std::snprintf(header, sizeof header, "01-%02d-95 (%02d:%02d) %s\r\n", day, hour, static_cast<int>(r % 60),
                      r % 2 ? "IMPORT from HUB" : "HUBRELAY Run");
        run = header;
        for (int i = 0; i < 20; ++i) {
          run += "      " + std::to_string((r + i) % 37) + " exported in CONF" + std::to_string(i * 3 % 60) + ".\r\n";
          run += "      " + std::to_string((r * i) % 11) + " imported in CONF" + std::to_string(i * 7 % 60) + ".\r\n";
        }
        run += "   Packing mail for the hub, please wait\r\n   Done.\r\n";
        std::fwrite(run.data(), 1, run.size(), f);
        bytes += static_cast<long long>(run.size());
        lines += 44;
      }
    }
    std::fclose(f);
  }
  platform::TestDir dir;
  std::string path;
  long long bytes = 0;
  long long lines = 0;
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

void BM_ReadLog(benchmark::State& state) {
  const GeneratedLog& log = Log();
  std::string line;
  line.reserve(201);
  long long n = 0;
  for (auto _ : state) {
    platform::TextReader reader(5120);
    if (reader.Open(log.path) != 0) std::abort();
    n = 0;
    while (reader.ReadLine(line, 200)) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(state.iterations() * log.bytes);
  state.counters["lines"] = static_cast<double>(n);
}
BENCHMARK(BM_ReadLog)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanLog(benchmark::State& state) {
  const GeneratedLog& log = Log();
  ctv::TestProgram tp(ctv::kTallierProfile, {}, {1995, 1, 28, 6, 18, 0});
  ctv::Tallier t(tp.state);
  t.pass.DirectionWord = "Export";
  t.pass.DirectionPhrase = "exported in";
  t.pass.LogPath = "XFER1.LOG";
  long long perLine = 0;
  const long rssBefore = MaxRssKb();
  for (auto _ : state) {
    ctv::ClearConferenceTable(t.conferences);
    if (t.log.Open(log.path) != 0) std::abort();
    const long long before = allocations.load();
    ctv::ScanLog(t);
    perLine = allocations.load() - before;
  }
  state.SetBytesProcessed(state.iterations() * log.bytes);
  state.counters["lines"] = static_cast<double>(t.period.lineCounter + 1);
  state.counters["allocations"] = static_cast<double>(perLine);  // in one whole scan
  state.counters["rss_growth_kb"] = static_cast<double>(MaxRssKb() - rssBefore);
}
BENCHMARK(BM_ScanLog)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
