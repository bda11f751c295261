// The scan of a large log on several processors: the log is cut into
// chunks at line boundaries, each chunk's lines are counted by position on
// a thread of its own into tables of its own, and the chunks are joined in
// log order into the run's state, as the scan in order would have left it.
// Whatever the chunks cannot settle alone (a rollover line, a count that
// may pass 32 bits, a failed read, a break) leaves the run's state as it
// was, for the scan in order to read the log.
#pragma once

#include <cstdint>

namespace ctv {

struct Tallier;

// When the scan is tried and how it cuts the log; set otherwise by tests
// and the fuzzer only.
struct ParallelScanTuning {
  long long minLogBytes = 64LL << 20;  // smaller logs are read in order
  long long chunkBytes = 0;            // 0: from the log's size and the threads
  int threads = 0;                     // 0: the usable processors
};

enum class ParallelOutcome { kNotTried, kCounted, kFellBack };

// The run's part of the scan in chunks: its tuning, and what its last
// ScanInParallel did (for tests).
struct ParallelScanState {
  ParallelScanTuning tuning;
  ParallelOutcome lastOutcome = ParallelOutcome::kNotTried;
};

// Counts the rest of the log that t.log holds open, after its starting
// line. True: every line counted, the reader at the end of the log, t as
// reading the lines in order would have left it. False: nothing changed.
bool ScanInParallel(Tallier& t);

}  // namespace ctv
