// The block scan built with AVX2: each 64-byte block's LFs from two
// 32-byte compares.
#include <immintrin.h>

#include <cstdint>

namespace {
inline uint64_t LineEndsAvx2(const char* p) {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  const auto low = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, lf)));
  const auto high = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, lf)));
  return uint64_t{low} | uint64_t{high} << 32;
}
}  // namespace

#define FLOOR_LINE_ENDS(p) LineEndsAvx2(p)
#include "bench/floor_scan_body.h"

namespace bench::floor_detail {

ChunkCounts ScanChunkAvx2(const ReadAt& read, const ChunkJob& job) { return ScanChunk(read, job); }

}  // namespace bench::floor_detail
