// Fuzzes reply_number, the reader of the meter's reply field.
//
// The first byte picks what the rest is:
//  - even: a raw field. Whatever is accepted must follow the grammar, and a
//    grammatical field whose value is clearly inside the double range must
//    be accepted.
//  - odd: choices that build a field from the grammar. It must be accepted
//    with the right value (a field of at most 5 bytes, a channel's field,
//    exactly as strtod reads it; a longer one within one unit in the last
//    place of strtold's value rounded to double); a NUL and anything after
//    it change nothing; and replacing any one byte by a byte that the
//    grammar does not know makes it refused.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <locale.h>
#include <string>
#include <string_view>

#include "instrument/reply.h"

namespace {

locale_t c_locale;

[[noreturn]] void fault(const char* what, std::string_view text) {
  std::fprintf(stderr, "reply_fuzz: %s for \"", what);
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') std::fputc(c, stderr);
    else std::fprintf(stderr, "\\x%02x", c);
  }
  std::fprintf(stderr, "\" (%zu bytes)\n", text.size());
  std::abort();
}

bool same_double(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The grammar, checked with a regular-expression-like walk over the text up
// to its first NUL. On success, *plain is the same number in a form that
// strtod and strtold read: sign, at least one digit, ".", digits, exponent.
bool grammatical(std::string_view field, std::string* plain) {
  field = field.substr(0, std::min(field.find('\0'), field.size()));
  std::size_t i = 0;
  auto span = [&](auto pred) {
    const std::size_t from = i;
    while (i < field.size() && pred(field[i])) ++i;
    return field.substr(from, i - from);
  };
  span([](char c) { return c == ' '; });
  std::string_view sign = span([](char c) { return c == '+' || c == '-'; });
  if (sign.size() > 1) return false;
  if (i == field.size()) return false;  // at least one character after the sign
  std::string_view whole = span(is_digit);
  std::string_view fraction;
  if (i < field.size() && field[i] == '.') {
    ++i;
    fraction = span(is_digit);
  }
  std::string exponent;
  if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
    ++i;
    std::string_view exponent_sign = span([](char c) { return c == '+' || c == '-'; });
    if (exponent_sign.size() > 1) return false;
    std::string_view digits = span(is_digit);
    if (digits.empty()) return false;
    exponent = "e" + std::string(exponent_sign) + std::string(digits);
  }
  if (i != field.size()) return false;
  *plain = std::string(sign) + (whole.empty() ? "0" : std::string(whole)) + "." +
           std::string(fraction) + exponent;
  return true;
}

// Bytes that the field grammar has no use for (NUL ends the field instead).
bool foreign(unsigned char c) {
  return c != 0 && !is_digit(static_cast<char>(c)) && std::strchr(" +-.eE", c) == nullptr;
}

void check_raw(std::string_view field) {
  double got = 0;
  const bool accepted = reply_number(field, &got);
  // The explaining reader is the same syntax: it accepts exactly the same
  // fields, with the same value, and stops inside the field.
  double explained = 0;
  const reply_reading why = read_reply_number(field, &explained);
  if ((why.fault == reply_fault::none) != accepted || (accepted && !same_double(explained, got)))
    fault("read_reply_number and reply_number disagree", field);
  if (why.position > field.size()) fault("read_reply_number stopped past the field", field);
  std::string plain;
  const bool fits = grammatical(field, &plain);
  if (accepted && !fits) fault("accepted outside the grammar", field);
  if (!fits) return;
  const long double reference = strtold_l(plain.c_str(), nullptr, c_locale);
  if (std::fabs(reference) < static_cast<long double>(DBL_MAX) * (1 - 0x1p-40L) && !accepted)
    fault("a grammatical field inside the double range refused", field);
  if (std::fabs(reference) > static_cast<long double>(DBL_MAX) * (1 + 0x1p-40L) && accepted)
    fault("a field beyond the double range accepted", field);
}

// Builds a grammatical field from the fuzzer's choices.
std::string generate(FuzzedDataProvider& p) {
  std::string f(p.ConsumeIntegralInRange<std::size_t>(0, 3), ' ');
  switch (p.ConsumeIntegralInRange(0, 2)) {
    case 1: f += '+'; break;
    case 2: f += '-'; break;
    default: break;
  }
  const std::size_t body = f.size();
  auto digits = [&](std::size_t most) {
    const std::size_t n = p.ConsumeIntegralInRange<std::size_t>(0, most);
    for (std::size_t k = 0; k < n; ++k) f += static_cast<char>('0' + p.ConsumeIntegralInRange(0, 9));
  };
  const bool long_field = p.ConsumeBool();
  digits(long_field ? 4800 : 5);
  if (p.ConsumeBool()) {
    f += '.';
    digits(long_field ? 4800 : 5);
  }
  if (p.ConsumeBool()) {
    f += p.ConsumeBool() ? 'e' : 'E';
    switch (p.ConsumeIntegralInRange(0, 2)) {
      case 1: f += '+'; break;
      case 2: f += '-'; break;
      default: break;
    }
    // Leading zeros and long exponents, but at least one digit.
    const std::size_t n = p.ConsumeIntegralInRange<std::size_t>(1, long_field ? 30 : 4);
    for (std::size_t k = 0; k < n; ++k) f += static_cast<char>('0' + p.ConsumeIntegralInRange(0, 9));
  }
  if (f.size() == body) f += '.';  // the sign needs one more character
  return f;
}

void check_generated(FuzzedDataProvider& p) {
  const std::string field = generate(p);
  std::string plain;
  if (!grammatical(field, &plain)) fault("the generator left the grammar", field);
  double got = 0;
  const bool accepted = reply_number(field, &got);

  if (field.size() <= 5) {
    errno = 0;
    const double expected = strtod_l(plain.c_str(), nullptr, c_locale);
    const bool overflow = std::isinf(expected);
    if (overflow == accepted) fault(accepted ? "an overflowing field accepted" : "a short field refused", field);
    if (accepted && !same_double(got, expected)) fault("a short field differs from strtod", field);
  } else {
    const long double reference = strtold_l(plain.c_str(), nullptr, c_locale);
    const long double limit = static_cast<long double>(DBL_MAX);
    if (std::fabs(reference) < limit * (1 - 0x1p-40L)) {
      if (!accepted) fault("a field inside the double range refused", field);
      const double expected = static_cast<double>(reference);
      if (std::signbit(got) != std::signbit(expected)) fault("wrong sign", field);
      if (!same_double(got, expected) && !same_double(got, std::nextafter(expected, INFINITY)) &&
          !same_double(got, std::nextafter(expected, -INFINITY)))
        fault("more than one unit in the last place from strtold", field);
    } else if (std::fabs(reference) > limit * (1 + 0x1p-40L) && accepted) {
      fault("a field beyond the double range accepted", field);
    }
  }

  // What follows a NUL is not part of the field.
  std::string tail = field + '\0' + p.ConsumeBytesAsString(8);
  double after_nul = 0;
  if (reply_number(tail, &after_nul) != accepted || (accepted && !same_double(after_nul, got)))
    fault("bytes after a NUL changed the reading", tail);

  // One foreign byte anywhere spoils it.
  if (field.empty()) return;
  std::string spoiled = field;
  const std::size_t at = p.ConsumeIntegralInRange<std::size_t>(0, field.size() - 1);
  unsigned char byte = p.ConsumeIntegral<unsigned char>();
  while (!foreign(byte)) byte = static_cast<unsigned char>(byte + 37);
  spoiled[at] = static_cast<char>(byte);
  double ignored = 0;
  if (reply_number(spoiled, &ignored)) fault("a field with a foreign byte accepted", spoiled);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    check_raw(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  } else {
    FuzzedDataProvider p(data + 1, size - 1);
    check_generated(p);
  }
  return 0;
}
