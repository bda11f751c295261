// Numbers of a restricted range: every assignment is tested, and a value
// outside the range ends the run with run-time error 201. Sums of signed
// 32-bit counts go through CheckedAdd32 so that they never wrap.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/run_error.h"

namespace ctv {

template <typename T, long long Lo, long long Hi>
class Ranged {
 public:
  Ranged() : value_(static_cast<T>(Lo > 0 ? Lo : 0)) {}
  Ranged(long long v) { Set(v); }  // NOLINT: checked on every assignment
  Ranged& operator=(long long v) {
    Set(v);
    return *this;
  }
  operator T() const { return value_; }  // NOLINT
  T get() const { return value_; }
  Ranged& operator+=(long long d) {
    Set(static_cast<long long>(value_) + d);
    return *this;
  }
  Ranged& operator++() { return *this += 1; }

 private:
  void Set(long long v) {
    if (v < Lo || v > Hi) throw RunError(kRangeCheckError);
    value_ = static_cast<T>(v);
  }
  T value_;
};

using Int16 = Ranged<int16_t, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()>;
using Int32 = Ranged<int32_t, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()>;

// a + b for signed 32-bit values; a result outside that range is error 201.
inline int32_t CheckedAdd32(int32_t a, int32_t b) {
  int32_t r;
  if (__builtin_add_overflow(a, b, &r)) throw RunError(kRangeCheckError);
  return r;
}

}  // namespace ctv
