#pragma once

#include <cstdint>
#include <string_view>

enum class number_status {
  ok,        // the value is stored
  syntax,    // not a number, or beyond the 64-bit-mantissa range
  overflow,  // a number, but beyond the double range when stored
};

// Reads a number argument over its whole text: spaces, an optional sign,
// digits with an optional decimal separator and digits, an optional exponent
// ("E" or "e", an optional sign, digits while the exponent is below 500),
// spaces. The value is rounded to 64-bit mantissa precision, then stored as
// a double.
number_status read_number(std::string_view text, char separator, double* value);

// Rounds to the nearest integer, ties to even. Returns false when the result
// lies outside the signed 64-bit range or the value is not a number.
bool round_to_int64(double value, std::int64_t* result);
bool round_to_int64(long double value, std::int64_t* result);

// The low 32 bits of a 64-bit integer, as a signed number.
std::int32_t low_32_bits(std::int64_t value);
