#pragma once

// The reply-number syntax, written once for its two readers: the driver's
// reply_number, which only asks whether a field is a number, and
// read_reply_number, which also says where and why the reading stopped. Each
// way out of the reading calls stop(fault, position) and returns what it
// returns, so the driver's reader compiles to plain true and false and stays
// as small and fast as if it had been written alone.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string_view>

#include "instrument/fpguard.h"
#include "instrument/reply.h"

// Internal linkage, as if each reader had its own copy: the compiler then
// treats the driver's reader exactly as a function written alone.
namespace reply_syntax {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The longest field of the meter's own replies.
constexpr std::size_t short_field = 5;

// A short field as the C library reads it: the double nearest to its
// decimal value. Digits accumulated in 64-bit precision and then scaled can
// round twice (83E25 would land one unit off), which a channel's reading
// must not. `number` starts at the sign or the first mantissa byte and has
// passed the grammar; a mantissa without digits reads as zero.
double nearest_double(std::string_view number, bool has_digits) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  char plain[short_field + 2];
  std::size_t k = 0;
  std::size_t i = 0;
  if (i < number.size() && (number[i] == '+' || number[i] == '-')) plain[k++] = number[i++];
  if (!has_digits) plain[k++] = '0';
  for (; i < number.size(); ++i) plain[k++] = number[i];
  plain[k] = '\0';
  return strtod_l(plain, nullptr, c);
}

template <class Stop>
auto read(std::string_view field, double* value, Stop stop) {
  // The meter's text ends at a NUL byte if one comes early.
  if (field.empty()) return stop(reply_fault::empty, 0);
  if (const void* nul = std::memchr(field.data(), '\0', field.size()))
    field = field.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - field.data()));

  std::size_t i = 0;
  const std::size_t n = field.size();
  while (i < n && field[i] == ' ') ++i;
  const std::size_t number_start = i;
  bool negative = false;
  if (i < n && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  if (i == n) return stop(reply_fault::no_mantissa, i);  // a sign or spaces alone are not a number

  fp_hold hold;
  long double mantissa = 0.0L;  // digits accumulated in 64-bit precision
  long exponent = 0;             // power of ten to apply
  bool nonzero = false;
  bool has_digits = false;  // in the mantissa
  // A digit that would take the mantissa past the extended range (some 4932
  // digits, longer than any reply) only moves the point.
  auto accumulate = [&mantissa](char c) {
    const long double next = mantissa * 10.0L + (c - '0');
    if (std::isinf(next)) return false;
    mantissa = next;
    return true;
  };
  while (i < n && is_digit(field[i])) {
    nonzero |= field[i] != '0';
    has_digits = true;
    if (!accumulate(field[i++])) ++exponent;
  }
  if (i < n && field[i] == '.') {
    ++i;
    while (i < n && is_digit(field[i])) {
      nonzero |= field[i] != '0';
      has_digits = true;
      if (accumulate(field[i++])) --exponent;
    }
  }
  if (i < n && (field[i] == 'E' || field[i] == 'e')) {
    ++i;
    bool exponent_negative = false;
    if (i < n && (field[i] == '+' || field[i] == '-')) exponent_negative = field[i++] == '-';
    if (i == n || !is_digit(field[i])) return stop(reply_fault::no_exponent_digits, i);
    long written = 0;
    while (i < n && is_digit(field[i])) {
      // Far past any double: saturate instead of overflowing the counter.
      if (written < 1000000) written = written * 10 + (field[i] - '0');
      ++i;
    }
    exponent += exponent_negative ? -written : written;
  }
  if (i != n) return stop(reply_fault::bad_byte, i);

  double d;
  if (n - number_start <= short_field) {
    d = nearest_double(field.substr(number_start), has_digits);
  } else {
    long double v = 0.0L;
    if (nonzero) {
      // A zero mantissa stays zero whatever the exponent (no 0 * inf).
      const long double scale = powl(10.0L, static_cast<long double>(exponent < 0 ? -exponent : exponent));
      v = exponent < 0 ? mantissa / scale : mantissa * scale;
      // A power of ten past the extended range may still divide a long
      // mantissa into the double range: divide in two steps.
      if (exponent < 0 && std::isinf(scale))
        v = mantissa / powl(10.0L, 4000.0L) / powl(10.0L, static_cast<long double>(-exponent - 4000));
    }
    d = static_cast<double>(negative ? -v : v);
  }
  // A value outside the double range is a malformed reading, not an answer.
  if (!std::isfinite(d)) return stop(reply_fault::out_of_range, number_start);
  *value = d;
  return stop(reply_fault::none, n);
}

}  // namespace
}  // namespace reply_syntax
