#include "driver/layout.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

std::string layout(double v) {
  char out[decimal_layout_max];
  return std::string(out, decimal_layout(v, out));
}

struct layout_case {
  double value;
  const char* text;
};

class DecimalLayout : public testing::TestWithParam<layout_case> {};

TEST_P(DecimalLayout, WritesFiveDecimalsInTenCharacters) {
  EXPECT_EQ(layout(GetParam().value), GetParam().text) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecimalLayout,
    testing::Values(
        layout_case{7.01, "   7.01000"}, layout_case{-777.0, "-777.00000"},
        layout_case{0.0, "   0.00000"}, layout_case{-0.0, "  -0.00000"},
        layout_case{-0.000001, "  -0.00000"}, layout_case{0.5, "   0.50000"},
        layout_case{12.5, "  12.50000"}, layout_case{25.0, "  25.00000"},
        layout_case{123456.0, "123456.00000"}, layout_case{-12345.0, "-12345.00000"},
        // The fifth decimal is rounded by the next digit of a 17-decimal or
        // 18-digit expansion alone, away from zero.
        layout_case{9.999996, "  10.00000"}, layout_case{123.456789, " 123.45679"},
        layout_case{0.000005, "   0.00001"}, layout_case{0.0000049999, "   0.00000"},
        layout_case{3.5e-05, "   0.00004"}, layout_case{-3.5e-05, "  -0.00004"},
        // A negative value's carry runs left like a positive one's, and the
        // sign then needs one more place.
        layout_case{-9.999996, " -10.00000"}, layout_case{-99999.999995, "-100000.00000"},
        layout_case{99999.999995, "100000.00000"}, layout_case{1.234565, "   1.23456"},
        layout_case{4e-320, "   0.00000"},
        // Seen while fuzzing: the 18-digit expansion rounds .0026245117 to
        // .002625 first, so the fifth decimal goes up, 0.55 units away.
        layout_case{200000000000.00262451171875, "200000000000.00263"},
        // 2^40 - 1 + 2^-11: below 2^40 the sixth decimal of the 19-digit
        // expansion still rounds the fifth up.
        layout_case{1099511627775.00048828125, "1099511627775.00049"},
        // 2^40 and above: the first 18 (or 19) digits, zeros after them, and
        // no rounding at the fifth decimal.
        layout_case{1099511627776.0, "1099511627776.00000"},
        layout_case{1099511627776.75, "1099511627776.75000"},
        // 2^40 + 2^-11: the 19 digits end at the sixth decimal, an 8, which
        // is not used (18 digits, or rounding as below 2^40, would give 49).
        layout_case{1099511627776.00048828125, "1099511627776.00048"},
        layout_case{-1099511627776.00048828125, "-1099511627776.00048"},
        // Leading digits 10 to 15 keep 19 digits, 16 and above 18; here the
        // 19th digit is the fifth decimal, and the 18-digit expansion rounds
        // ...0019|53125 up to ...0020.
        layout_case{10000000000000.001953125, "10000000000000.00195"},
        layout_case{15000000000000.001953125, "15000000000000.00195"},
        layout_case{16000000000000.001953125, "16000000000000.00200"},
        // 2^41 + 2^-6: the 18 digits stop at the fifth decimal with an exact
        // tie behind it, which the expansion sends to even, not away.
        layout_case{2199023255552.015625, "2199023255552.01562"},
        layout_case{1e15, "1000000000000000.00000"},
        layout_case{1.5e20, "150000000000000000000.00000"},
        layout_case{123456789012345678901.0, "123456789012345684000.00000"},
        layout_case{2e20, "200000000000000000000.00000"},
        layout_case{0x1p119, "664613997892457936000000000000000000.00000"},
        // 2^120 and above: a 10-character exponent form.
        layout_case{0x1p120, " 1.3E+0036"}, layout_case{-1e300, "-1.0E+0300"},
        layout_case{1.7976931348623157e308, " 1.8E+0308"},
        layout_case{NAN, "       Nan"}, layout_case{INFINITY, "      +Inf"},
        layout_case{-INFINITY, "      -Inf"}));

TEST(DecimalLayout, PointIsAlwaysAPeriod) {
  // Whatever locale the host runs under; the tests generate fr_FR when they can.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = previous ? previous : "C";
  if (!std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) GTEST_SKIP() << "no fr_FR.UTF-8 locale (LOCPATH)";
  EXPECT_EQ(layout(7.01), "   7.01000");
  EXPECT_EQ(layout(1.5e20), "150000000000000000000.00000");
  EXPECT_EQ(layout(-1e300), "-1.0E+0300");
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
