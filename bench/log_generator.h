// A seeded generator of mail transfer logs for the benchmarks: the same
// bytes for the same size and seed. January 1995 from the 1st to the 28th,
// which the benchmarks take as today: export and import runs with their
// times, conference lines of both directions over a few hundred conference
// names, and now and then a line of another kind (chatter, a long line, a
// count that is no number, a line without its "."), CR LF line ends.
#pragma once

#include <cstdint>
#include <cstdio>

namespace bench {

// The date the generated logs end on, and the moment the benchmarks run at.
constexpr const char* kLogToday = "01-28-95";
constexpr const char* kLogMoment = "1995-01-28 18:00:00";

// Writes a log of about `bytes` bytes to `out`. Returns the bytes written,
// -1 when a write failed.
long long WriteMonthLog(std::FILE* out, long long bytes, std::uint64_t seed);

}  // namespace bench
