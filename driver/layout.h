#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>

// The driver's answer forms that are not plain texts. Pure: a program that
// predicts what the driver writes calls these too.

// Longest text that integer_layout writes: "-2147483648".
inline constexpr std::size_t integer_layout_max = 11;

// Writes an integer answer: its decimal digits, after a "-" when negative.
// Returns the number of bytes written to out; no NUL is added.
inline std::size_t integer_layout(std::int32_t value, char* out) {
  return static_cast<std::size_t>(std::to_chars(out, out + integer_layout_max, value).ptr - out);
}

// Longest text that decimal_layout writes.
inline constexpr std::size_t decimal_layout_max = 64;

// Writes a decimal answer: fixed point with five decimals and "." as the
// point whatever the locale, right-aligned in ten characters (never cut).
// Returns the number of bytes written to out; no NUL is added.
std::size_t decimal_layout(double value, char* out);
