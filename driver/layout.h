#pragma once

#include <cstddef>

// Longest text that decimal_layout writes.
inline constexpr std::size_t decimal_layout_max = 64;

// Writes a decimal answer: fixed point with five decimals and "." as the
// point whatever the locale, right-aligned in ten characters (never cut).
// Returns the number of bytes written to out; no NUL is added.
std::size_t decimal_layout(double value, char* out);
