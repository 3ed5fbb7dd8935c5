#pragma once

#include <cstdint>
#include <string_view>

#include "instrument/absent.h"

// Where a channel's number lies in the meter's reply: from byte 5 (index 4)
// on, at most this many bytes, by channel.
inline constexpr std::size_t reply_field_start = 4;
inline constexpr std::size_t reply_field_lengths[] = {5, 4, 2};

// The part of a meter reply that holds the number: for channels 0 to 2 the
// bytes from position 5 (1-based) on, at most the channel's field length; for
// any other channel the whole reply.
std::string_view reply_field(std::string_view reply, std::int32_t channel);

// Why a field is not a number: the rule that the reading stopped at.
enum class reply_fault {
  none,                // the whole field is a number
  empty,               // the field has no bytes
  no_mantissa,         // spaces or a sign, then the end (or a NUL byte)
  no_exponent_digits,  // "E" or "e", an optional sign, and no digit
  bad_byte,            // a byte that no rule allows where it stands
  out_of_range,        // a number, but beyond the double range
};

struct reply_reading {
  reply_fault fault;
  // Index in the field of the byte where the reading stopped: the offending
  // byte, or the end of the field (its first NUL byte) for a number or a
  // field that ended too early; the start of the number when it is out of
  // range.
  std::size_t position;
};

// Reads a reply field: spaces, an optional sign, then digits with an optional
// "." and an optional exponent, up to the field's end or its first NUL byte.
// Stores the value and returns true when the whole field is a number whose
// value fits a double; returns false for anything else, which the driver
// answers as the absent reading. The point is always ".". A field of up to
// 5 bytes (any channel's field) reads as the double nearest to its decimal
// value; a longer one is read with a 64-bit mantissa, then rounded.
bool reply_number(std::string_view field, double* value);

// The same reading, for a program that explains a reply: also says at which
// byte and by which rule the reading stopped. Stores the value exactly when
// reply_number would.
reply_reading read_reply_number(std::string_view field, double* value);

// The reading that a reply gives on channel n, as the exchange takes it: the
// number in the reply's field, or -777.0 when the field is not one.
inline double reply_value(std::string_view reply, std::int32_t n) {
  double value = ABSENT_DECIMAL;
  if (!reply_number(reply_field(reply, n), &value)) value = ABSENT_DECIMAL;
  return value;
}
