#include "driver/layout.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "instrument/fpguard.h"

namespace {

constexpr int field_width = 10;
constexpr int decimals = 5;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits of a printf conversion, whatever the locale puts between them.
struct digits {
  char text[decimal_layout_max * 2];
  int length = 0;   // digits held
  int integer = 0;  // how many of them come before the point
};

// Collects the digits of a printf conversion up to its exponent, whatever
// the locale writes as the point. Returns how many came before the point;
// *exponent gets the value after "e", if any.
int collect(const char* buffer, digits* d, int* exponent) {
  const char* p = buffer;
  int before_point = 0;
  bool seen_point = false;
  d->length = 0;
  for (; *p && *p != 'e'; ++p) {
    if (is_digit(*p)) {
      d->text[d->length++] = *p;
      if (!seen_point) ++before_point;
    } else {
      seen_point = true;
    }
  }
  *exponent = *p == 'e' ? std::atoi(p + 1) : 0;
  return before_point;
}

// Expands the magnitude the way the layout starts from: 17 decimals below
// 10, otherwise 18 significant digits, or 19 when the leading digits are 10
// to 15, each rounded ties to even (the C library rounds exactly).
void expand(double magnitude, digits* d) {
  char buffer[decimal_layout_max * 2];
  int exponent = 0;
  if (magnitude < 10.0) {
    std::snprintf(buffer, sizeof buffer, "%.17f", magnitude);
    d->integer = collect(buffer, d, &exponent);
    return;
  }
  // 25 digits leave no doubt about the leading two.
  std::snprintf(buffer, sizeof buffer, "%.24e", magnitude);
  collect(buffer, d, &exponent);
  const int leading = (d->text[0] - '0') * 10 + (d->text[1] - '0');
  const int significant = leading <= 15 ? 19 : 18;
  std::snprintf(buffer, sizeof buffer, "%.*e", significant - 1, magnitude);
  collect(buffer, d, &exponent);
  d->integer = exponent + 1;
}

// Adds one unit at the given digit, carrying to the left; may grow a digit.
void carry(digits* d, int position) {
  for (int i = position; i >= 0; --i) {
    if (d->text[i] != '9') { ++d->text[i]; return; }
    d->text[i] = '0';
  }
  std::memmove(d->text + 1, d->text, static_cast<std::size_t>(d->length));
  d->text[0] = '1';
  ++d->length;
  ++d->integer;
}

std::size_t right_align(const char* text, std::size_t length, char* out) {
  std::size_t pad = length < field_width ? field_width - length : 0;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, text, length);
  return pad + length;
}

}  // namespace

std::size_t decimal_layout(double value, char* out) {
  fp_hold hold;
  if (std::isnan(value)) return right_align("Nan", 3, out);
  if (std::isinf(value)) return right_align(value < 0 ? "-Inf" : "+Inf", 4, out);

  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  char text[decimal_layout_max];
  std::size_t length = 0;

  if (magnitude >= 0x1p120) {
    // Only a malformed reply reaches this far: a short exponent form.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1e", magnitude);
    digits d;
    int exponent = 0;
    collect(buffer, &d, &exponent);
    text[length++] = negative ? '-' : ' ';
    text[length++] = d.text[0];
    text[length++] = '.';
    text[length++] = d.text[1];
    length += static_cast<std::size_t>(
        std::snprintf(text + length, sizeof text - length, "E+%04d", exponent));
    return right_align(text, length, out);
  }

  digits d;
  expand(magnitude, &d);
  // Positions past the expanded digits are zeros.
  while (d.length < d.integer + decimals + 1) d.text[d.length++] = '0';
  // Below 2^40 the fifth decimal is rounded by the next digit alone; above,
  // the expansion has no digit to spare and is written as it stands.
  if (magnitude < 0x1p40 && d.text[d.integer + decimals] >= '5')
    carry(&d, d.integer + decimals - 1);

  if (negative) text[length++] = '-';
  if (d.integer == 0) text[length++] = '0';
  for (int i = 0; i < d.integer; ++i) text[length++] = d.text[i];
  text[length++] = '.';
  for (int i = 0; i < decimals; ++i) text[length++] = d.text[d.integer + i];
  return right_align(text, length, out);
}
