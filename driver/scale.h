#pragma once

#include <cstdint>

#include "driver/numbers.h"

// The integer form of a reading on channel n, as ea answers it: pH * 100,
// mV, degrees C * 10, rounded to the nearest integer (ties to even) from the
// exact product, of which only the low 32 bits are kept. Returns false when
// the product lies beyond the 64-bit range, which ends the driver's run with
// an invalid-operation report. n is a channel of the table, 0 to 2: ea
// answers the absent value for any other without reading.
// Pure, so that a program that predicts the driver's answer calls it too;
// inline, so that the driver's ea stays one function.

// integer form = reading * scale, by channel.
inline constexpr long double ea_scales[] = {100.0L, 1.0L, 10.0L};

inline bool ea_integer(std::int32_t n, double reading, std::int32_t* answer) {
  // The product of a double and 100 or 10 is exact with a 64-bit mantissa,
  // so the answer is the integer nearest the exact product: 7.015 (stored
  // just below) gives 701, where a product rounded to double would give 702.
  const long double product = static_cast<long double>(reading) * ea_scales[n];
  std::int64_t rounded = 0;
  if (!round_to_int64(product, &rounded)) return false;
  *answer = low_32_bits(rounded);
  return true;
}
