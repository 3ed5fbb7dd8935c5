#pragma once

#include <cstdint>
#include <string_view>

// The part of a meter reply that holds the number: for channels 0 to 2 the
// bytes from position 5 (1-based) on, at most the channel's field length; for
// any other channel the whole reply.
std::string_view reply_field(std::string_view reply, std::int32_t channel);

// Reads a reply field: spaces, an optional sign, then digits with an optional
// "." and an optional exponent, up to the field's end or its first NUL byte.
// Stores the value and returns true when the whole field is a number whose
// value fits a double; returns false for anything else, which the driver
// answers as the absent reading. The point is always ".". A field of up to
// 5 bytes (any channel's field) reads as the double nearest to its decimal
// value; a longer one is read with a 64-bit mantissa, then rounded.
bool reply_number(std::string_view field, double* value);
