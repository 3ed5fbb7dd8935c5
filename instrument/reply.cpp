#include "instrument/reply.h"

#include <cmath>
#include <cstring>

#include "instrument/fpguard.h"

namespace {

// Field lengths of the meter's three replies, by channel.
constexpr std::size_t field_length[] = {5, 4, 2};
constexpr std::size_t field_start = 4;  // position 5, 1-based

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view reply_field(std::string_view reply, std::int32_t channel) {
  if (channel < 0 || channel > 2) return reply;
  if (reply.size() <= field_start) return {};
  return reply.substr(field_start, field_length[channel]);
}

bool reply_number(std::string_view field, double* value) {
  // The meter's text ends at a NUL byte if one comes early.
  if (field.empty()) return false;
  if (const void* nul = std::memchr(field.data(), '\0', field.size()))
    field = field.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - field.data()));

  std::size_t i = 0;
  const std::size_t n = field.size();
  while (i < n && field[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  if (i == n) return false;  // a sign or spaces alone are not a number

  fp_hold hold;
  long double mantissa = 0.0L;  // digits accumulated in 64-bit precision
  long exponent = 0;             // power of ten to apply
  bool nonzero = false;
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
    if (!accumulate(field[i++])) ++exponent;
  }
  if (i < n && field[i] == '.') {
    ++i;
    while (i < n && is_digit(field[i])) {
      nonzero |= field[i] != '0';
      if (accumulate(field[i++])) --exponent;
    }
  }
  if (i < n && (field[i] == 'E' || field[i] == 'e')) {
    ++i;
    bool exponent_negative = false;
    if (i < n && (field[i] == '+' || field[i] == '-')) exponent_negative = field[i++] == '-';
    if (i == n || !is_digit(field[i])) return false;
    long written = 0;
    while (i < n && is_digit(field[i])) {
      // Far past any double: saturate instead of overflowing the counter.
      if (written < 1000000) written = written * 10 + (field[i] - '0');
      ++i;
    }
    exponent += exponent_negative ? -written : written;
  }
  if (i != n) return false;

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
  if (negative) v = -v;
  const double d = static_cast<double>(v);
  // A value outside the double range is a malformed reading, not an answer.
  if (!std::isfinite(d)) return false;
  *value = d;
  return true;
}
