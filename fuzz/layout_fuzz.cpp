// Fuzzes decimal_layout, the writer of the decimal answers.
//
// The first byte picks how the rest makes a double: its raw bits (the next
// eight bytes, little-endian); a decimal with five to eight decimals moved by
// a few units in the last place (the rounding edges of the fifth decimal); or
// a mantissa at a chosen binary exponent. Each text must be at least ten
// characters, right-aligned, carry a "-" exactly when the sign bit is set,
// read back (strtold) close to the value, and be the same under a locale
// whose decimal point is a comma.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <langinfo.h>
#include <locale.h>
#include <string>

#include "driver/layout.h"

namespace {

locale_t c_locale;
locale_t comma_locale;  // fr_FR.UTF-8 from LOCPATH, when it could be loaded

[[noreturn]] void fault(const char* what, double value, const std::string& text) {
  std::fprintf(stderr, "layout_fuzz: %s for %a (%.17g): \"%s\"\n", what, value, value, text.c_str());
  std::abort();
}

std::string layout(double v) {
  char out[decimal_layout_max];
  const std::size_t n = decimal_layout(v, out);
  if (n > decimal_layout_max) fault("wrote past the buffer", v, "");
  return std::string(out, n);
}

double make_value(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0.0;
  if (data[0] % 3 == 0) {
    // The raw bits, little-endian, missing bytes zero.
    std::uint64_t bits = 0;
    for (std::size_t i = 1; i < size && i <= 8; ++i) bits |= std::uint64_t{data[i]} << (8 * (i - 1));
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  FuzzedDataProvider p(data + 1, size - 1);
  if (data[0] % 3 == 1) {
    // k / 10^d, nudged: the values where a fifth decimal turns.
    const auto k = p.ConsumeIntegralInRange<std::int64_t>(-(std::int64_t{1} << 56), std::int64_t{1} << 56);
    const int d = p.ConsumeIntegralInRange(5, 8);
    double v = static_cast<double>(k) / std::pow(10.0, d);
    const int nudge = p.ConsumeIntegralInRange(-3, 3);
    for (int i = 0; i < std::abs(nudge); ++i) v = std::nextafter(v, nudge < 0 ? -INFINITY : INFINITY);
    return v;
  }
  // A mantissa at a binary exponent from 2^-90 to 2^130.
  const auto mantissa = p.ConsumeIntegral<std::uint64_t>() | 1;
  const int exponent = p.ConsumeIntegralInRange(-90, 130);
  const double v = std::ldexp(static_cast<double>(mantissa >> 11), exponent - 53);
  return p.ConsumeBool() ? -v : v;
}

// Decimals of the expansion the layout starts from, for a magnitude below
// 2^40: 17 below 10, otherwise what 18 significant digits (19 when the
// leading two are 10 to 15) leave after the point.
int expansion_decimals(double magnitude) {
  if (magnitude < 10.0) return 17;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.24e", magnitude);
  const int leading = (buffer[0] - '0') * 10 + (buffer[2] - '0');
  const int exponent = std::atoi(std::strchr(buffer, 'e') + 1);
  return (leading <= 15 ? 19 : 18) - (exponent + 1);
}

void check(double v) {
  uselocale(c_locale);
  const std::string text = layout(v);
  if (text.size() < 10) fault("shorter than ten characters", v, text);
  if (text.size() > 10 && text[0] == ' ') fault("padded beyond ten characters", v, text);
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) fault("all spaces", v, text);
  const std::string body = text.substr(start);

  if (std::isnan(v)) {
    if (text != "       Nan") fault("not Nan", v, text);
  } else if (std::isinf(v)) {
    if (text != (v < 0 ? "      -Inf" : "      +Inf")) fault("not an infinity", v, text);
  } else {
    if ((text.find('-') != std::string::npos) != std::signbit(v)) fault("sign rule", v, text);
    const double magnitude = std::fabs(v);
    char* end = nullptr;
    // Read back in long double, so that the text is judged, not the double
    // nearest to it (at 2e11 a double's step is 3e-5, wider than the
    // rounding under test).
    const long double back = strtold_l(body.c_str(), &end, c_locale);
    if (*end != '\0') fault("does not read back as a number", v, text);
    const long double error = std::fabs(back - static_cast<long double>(v));
    if (magnitude >= 0x1p120) {
      // " d.dE+dddd": two significant digits.
      if (text.size() != 10 || body.find("E+") == std::string::npos) fault("not the exponent form", v, text);
      const int exponent = std::atoi(body.c_str() + body.find('E') + 1);
      if (error > 0.05L * powl(10.0L, exponent) * (1 + 1e-12L)) fault("exponent form too far", v, text);
    } else {
      const std::size_t point = body.find('.');
      if (point == std::string::npos || body.size() - point != 6) fault("not five decimals", v, text);
      for (std::size_t i = body[0] == '-' ? 1 : 0; i < body.size(); ++i)
        if (i != point && (body[i] < '0' || body[i] > '9')) fault("not a plain decimal", v, text);
      // What reading the text back may add on its own.
      const long double reread = ldexpl(1.0L, std::ilogb(std::fmax(magnitude, 1e-300)) - 63);
      if (magnitude < 0x1p40) {
        // Half a unit of the fifth decimal, and the half unit the expansion
        // may have added at its own last decimal before the fifth is rounded
        // (200000000000.0026245 expands to .002625, then writes .00263).
        const long double slack = 0.5L * powl(10.0L, -expansion_decimals(magnitude));
        if (error > 0.5e-5L + slack + reread) fault("more than half a unit of the fifth decimal away", v, text);
      } else {
        // 18 or 19 significant digits, then cut.
        if (error > static_cast<long double>(magnitude) * 1e-17L + reread) fault("too far from the value", v, text);
      }
    }
  }

  if (comma_locale) {
    uselocale(comma_locale);
    const std::string other = layout(v);
    uselocale(c_locale);
    if (other != text) fault(("differs under fr_FR.UTF-8: \"" + other + "\"").c_str(), v, text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  comma_locale = newlocale(LC_ALL_MASK, "fr_FR.UTF-8", static_cast<locale_t>(0));
  if (!comma_locale)
    std::fprintf(stderr, "layout_fuzz: no fr_FR.UTF-8 locale (set LOCPATH, see tests/make-locales); "
                         "the locale check is skipped\n");
  else if (std::strcmp(nl_langinfo_l(RADIXCHAR, comma_locale), ",") != 0)
    std::fprintf(stderr, "layout_fuzz: fr_FR.UTF-8 has no comma\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check(make_value(data, size));
  return 0;
}
