// Fuzzes read_number, the reader of the number arguments, under both decimal
// separators. Every result is checked against a reading made here without
// the driver's code: a state machine for the grammar, then strtold in the C
// locale on a copy rewritten from the pieces the machine kept, and, when the
// digits and the power of ten are small enough, exact long double arithmetic.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <string_view>

#include "driver/numbers.h"

namespace {

locale_t c_locale;

// What the grammar sees in an argument.
struct reading {
  bool grammatical = false;
  bool negative = false;
  std::string whole;      // digits before the separator
  std::string fraction;   // digits after it
  bool exponent_negative = false;
  int exponent = 0;       // as read; at most 4999
};

enum state { lead, signed_, whole_digits, after_separator, exp_letter, exp_sign, exp_digits, trail };

reading parse(std::string_view text, char separator) {
  reading r;
  state s = lead;
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool sign = c == '+' || c == '-';
    switch (s) {
      case lead:
        if (c == ' ') break;
        if (sign) { r.negative = c == '-'; s = signed_; break; }
        if (digit) { r.whole += c; s = whole_digits; break; }
        if (c == separator) { s = after_separator; break; }
        return r;
      case signed_:
        if (digit) { r.whole += c; s = whole_digits; break; }
        if (c == separator) { s = after_separator; break; }
        return r;
      case whole_digits:
        if (digit) { r.whole += c; break; }
        if (c == separator) { s = after_separator; break; }
        if (c == 'e' || c == 'E') { s = exp_letter; break; }
        if (c == ' ') { s = trail; break; }
        return r;
      case after_separator:
        if (digit) { r.fraction += c; break; }
        if (c == 'e' || c == 'E') { s = exp_letter; break; }
        if (c == ' ') { s = trail; break; }
        return r;
      case exp_letter:
        if (sign) { r.exponent_negative = c == '-'; s = exp_sign; break; }
        [[fallthrough]];
      case exp_sign:
      case exp_digits:
        if (digit) {
          if (r.exponent >= 500) return r;  // no digit is read past 500
          r.exponent = r.exponent * 10 + (c - '0');
          s = exp_digits;
          break;
        }
        if (c == ' ') { s = trail; break; }
        return r;
      case trail:
        if (c == ' ') break;
        return r;
    }
  }
  r.grammatical = s != lead && s != signed_;
  return r;
}

[[noreturn]] void fault(const char* what, std::string_view text, char separator) {
  std::fprintf(stderr, "number_fuzz: %s for \"", what);
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') std::fputc(c, stderr);
    else std::fprintf(stderr, "\\x%02x", c);
  }
  std::fprintf(stderr, "\" with separator '%c'\n", separator);
  std::abort();
}

bool same_double(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The value by exact arithmetic: at most 19 significant digits (below 2^64)
// and a power of ten up to 10^27 (5^27 < 2^63) are exact in long double, so
// one multiplication or division rounds once, to the nearest. Returns false
// when the reading is outside that range.
bool exact_value(const reading& r, long double* value) {
  std::string digits = r.whole + r.fraction;
  const std::size_t first = digits.find_first_not_of('0');
  long power = (r.exponent_negative ? -r.exponent : r.exponent) - static_cast<long>(r.fraction.size());
  if (first == std::string::npos) {
    *value = r.negative ? -0.0L : 0.0L;
    return true;
  }
  digits.erase(0, first);
  // Trailing zeros move into the power.
  while (digits.size() > 1 && digits.back() == '0') { digits.pop_back(); ++power; }
  if (digits.size() > 19 || power > 27 || power < -27) return false;
  std::uint64_t m = 0;
  for (char c : digits) m = m * 10 + static_cast<std::uint64_t>(c - '0');
  long double scale = 1.0L;
  for (long i = 0; i < (power < 0 ? -power : power); ++i) scale *= 10.0L;
  long double v = power < 0 ? static_cast<long double>(m) / scale : static_cast<long double>(m) * scale;
  *value = r.negative ? -v : v;
  return true;
}

void check(std::string_view text, char separator) {
  double got = -12345.0;
  const number_status status = read_number(text, separator, &got);
  const reading r = parse(text, separator);
  if (!r.grammatical) {
    if (status != number_status::syntax) fault("accepted outside the grammar", text, separator);
    return;
  }
  std::string plain = r.negative ? "-" : "";
  plain += r.whole.empty() ? "0" : r.whole;
  plain += '.';
  plain += r.fraction;
  plain += r.exponent_negative ? "e-" : "e";
  plain += std::to_string(r.exponent);
  const long double reference = strtold_l(plain.c_str(), nullptr, c_locale);
  if (std::isinf(reference)) {
    if (status != number_status::syntax) fault("beyond the extended range but not refused", text, separator);
    return;
  }
  const double stored = static_cast<double>(reference);
  if (std::isinf(stored)) {
    if (status != number_status::overflow) fault("beyond the double range but no overflow", text, separator);
    return;
  }
  if (status != number_status::ok) fault("a grammatical number in range refused", text, separator);
  if (!same_double(got, stored)) fault("value differs from strtold", text, separator);
  long double exact = 0;
  if (exact_value(r, &exact) && !same_double(got, static_cast<double>(exact)))
    fault("value differs from the exact arithmetic", text, separator);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(text, '.');
  check(text, ',');
  return 0;
}
