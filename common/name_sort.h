// The order of conference names in bulletins and summaries: by the name
// with a-z upper-cased, compared byte by byte, a prefix first. Names that
// differ only in letter case have equal keys; their order is the one this
// exact non-recursive quicksort gives, which stored logs and bulletins
// already show, so it must not be replaced by another sort.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/bounded_text.h"

namespace ctv {

inline std::string SortKey(std::string_view name) { return UpperCased(name); }

// Sorts entries[first..last] (0-based, inclusive) by SortKey(nameOf(entry)).
template <typename Entry, typename NameOf>
void SortByNameKey(std::vector<Entry>& entries, std::ptrdiff_t first, std::ptrdiff_t last, NameOf nameOf) {
  if (last <= first) return;
  auto key = [&](std::ptrdiff_t e) { return SortKey(nameOf(entries[static_cast<std::size_t>(e)])); };
  std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> pending;
  pending.reserve(static_cast<std::size_t>(last - first + 1));
  pending.emplace_back(first, last);
  while (!pending.empty()) {
    auto [lo, hi] = pending.back();
    pending.pop_back();
    do {
      std::ptrdiff_t i = lo, j = hi;
      const std::string pivot = key((lo + hi) / 2);
      do {
        while (key(i) < pivot) ++i;
        while (pivot < key(j)) --j;
        if (i <= j) {
          std::swap(entries[static_cast<std::size_t>(i)], entries[static_cast<std::size_t>(j)]);
          ++i;
          --j;
        }
      } while (i <= j);
      if (i < hi) pending.emplace_back(i, hi);
      hi = j;
    } while (lo < hi);
  }
}

}  // namespace ctv
