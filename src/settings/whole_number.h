// Whole numbers from JSON doubles: a value becomes an integer only when it is finite and fits,
// so that a huge or infinite number in a file falls back instead of overflowing.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace whole_number {

// Truncates toward zero into `out` when the result fits in T; leaves `out` alone otherwise.
template <typename T>
bool fromDouble(double value, T& out) {
  static_assert(std::numeric_limits<T>::is_integer && sizeof(T) <= 8);
  if (!std::isfinite(value)) return false;
  double truncated = std::trunc(value);
  // Both bounds are powers of two (or their negation) and so exact as doubles.
  const double low = static_cast<double>(std::numeric_limits<T>::min());
  const double highExclusive = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
  if (truncated < low || truncated >= highExclusive) return false;
  out = static_cast<T>(truncated);
  return true;
}

}  // namespace whole_number
