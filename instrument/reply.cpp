#include "instrument/reply.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "instrument/fpguard.h"

namespace {

// Field lengths of the meter's three replies, by channel.
constexpr std::size_t field_length[] = {5, 4, 2};
constexpr std::size_t field_start = 4;  // position 5, 1-based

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
  const std::size_t number_start = i;
  bool negative = false;
  if (i < n && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  if (i == n) return false;  // a sign or spaces alone are not a number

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
  if (!std::isfinite(d)) return false;
  *value = d;
  return true;
}
