#include "driver/numbers.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

#include "instrument/fpguard.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits are never read once the exponent reaches this: "1e5000" is refused.
constexpr int exponent_digit_limit = 500;

locale_t c_locale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

}  // namespace

number_status read_number(std::string_view text, char separator, double* value) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  // The text is checked here and rewritten with "." as the point, so that the
  // C library converts exactly what was checked, in any locale.
  std::string plain;
  plain.reserve(n + 2);

  while (i < n && text[i] == ' ') ++i;
  if (i < n && (text[i] == '+' || text[i] == '-')) plain += text[i++];
  plain += '0';  // a lone separator denotes zero
  bool digits = false;
  while (i < n && is_digit(text[i])) { plain += text[i++]; digits = true; }
  if (i < n && text[i] == separator) {
    ++i;
    plain += '.';
    digits = true;
    while (i < n && is_digit(text[i])) plain += text[i++];
  }
  if (!digits) return number_status::syntax;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    std::string exponent = "e";
    if (i < n && (text[i] == '+' || text[i] == '-')) exponent += text[i++];
    int read = 0;
    bool any = false;
    while (i < n && is_digit(text[i])) {
      if (read >= exponent_digit_limit) return number_status::syntax;
      read = read * 10 + (text[i] - '0');
      exponent += text[i++];
      any = true;
    }
    if (any) plain += exponent;  // a bare exponent letter adds nothing
  }
  while (i < n && text[i] == ' ') ++i;
  if (i != n) return number_status::syntax;

  fp_hold hold;
  errno = 0;
  const long double extended = strtold_l(plain.c_str(), nullptr, c_locale());
  if (std::isinf(extended)) return number_status::syntax;  // beyond the extended range
  const double stored = static_cast<double>(extended);
  if (std::isinf(stored)) return number_status::overflow;
  *value = stored;
  return number_status::ok;
}

bool round_to_int64(long double value, std::int64_t* result) {
  fp_hold hold;
  if (std::isnan(value)) return false;
  const long double r = nearbyintl(value);  // ties to even in the default rounding
  if (std::isless(r, -0x1p63L) || std::isgreaterequal(r, 0x1p63L)) return false;
  *result = static_cast<std::int64_t>(r);
  return true;
}

bool round_to_int64(double value, std::int64_t* result) {
  return round_to_int64(static_cast<long double>(value), result);
}

std::int32_t low_32_bits(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}
