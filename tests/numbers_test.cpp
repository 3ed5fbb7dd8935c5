#include "driver/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

struct number_case {
  const char* text;
  char separator;
  number_status status;
  double value;  // checked when status is ok
};

class NumberSyntax : public testing::TestWithParam<number_case> {};

TEST_P(NumberSyntax, ReadsTheWholeArgument) {
  const number_case& c = GetParam();
  double v = -12345.0;
  EXPECT_EQ(read_number(c.text, c.separator, &v), c.status) << '"' << c.text << '"';
  if (c.status == number_status::ok) {
    EXPECT_EQ(v, c.value) << '"' << c.text << '"';
  }
}

constexpr auto ok = number_status::ok;
constexpr auto bad = number_status::syntax;
constexpr auto over = number_status::overflow;

INSTANTIATE_TEST_SUITE_P(
    Table, NumberSyntax,
    testing::Values(
        number_case{"0", '.', ok, 0.0}, number_case{"7", '.', ok, 7.0},
        number_case{"-1.5", '.', ok, -1.5}, number_case{"+2.25", '.', ok, 2.25},
        number_case{"   3  ", '.', ok, 3.0}, number_case{"1.", '.', ok, 1.0},
        number_case{".5", '.', ok, 0.5}, number_case{".", '.', ok, 0.0},
        number_case{"-.", '.', ok, 0.0}, number_case{"1e3", '.', ok, 1000.0},
        number_case{"1E+3", '.', ok, 1000.0}, number_case{"25e-1", '.', ok, 2.5},
        // A bare exponent letter, with or without a sign, is ignored.
        number_case{"4e", '.', ok, 4.0}, number_case{"4e+", '.', ok, 4.0},
        number_case{"4E- ", '.', ok, 4.0},
        // The separator is the locale's, and only that one.
        number_case{"1,5", ',', ok, 1.5}, number_case{"1.5", ',', bad, 0},
        number_case{"1,5", '.', bad, 0}, number_case{",", ',', ok, 0.0},
        // Only 0x20 counts as a space.
        number_case{"\t1", '.', bad, 0}, number_case{"1\n", '.', bad, 0},
        number_case{"", '.', bad, 0}, number_case{"   ", '.', bad, 0},
        number_case{"+", '.', bad, 0}, number_case{"-", '.', bad, 0},
        number_case{"e5", '.', bad, 0}, number_case{"abc", '.', bad, 0},
        number_case{"1 2", '.', bad, 0}, number_case{"1e5x", '.', bad, 0},
        number_case{"1.2.3", '.', bad, 0}, number_case{"--1", '.', bad, 0},
        number_case{"1 e5", '.', bad, 0}, number_case{"0x10", '.', bad, 0},
        number_case{"inf", '.', bad, 0}, number_case{"nan", '.', bad, 0},
        // Exponent digits are read while the exponent is below 500.
        number_case{"1e500", '.', over, 0}, number_case{"0e4999", '.', ok, 0.0},
        number_case{"0e5000", '.', bad, 0}, number_case{"1e0000000000000000000001", '.', ok, 10.0},
        number_case{"0e4990", '.', ok, 0.0},
        // The same limit holds after a minus sign: 500 reached with the last
        // digit passes, a digit after it does not, leading zeros count as 0.
        number_case{"1e-5000", '.', bad, 0}, number_case{"0e-5000", '.', bad, 0},
        number_case{"1e-500", '.', ok, 0.0}, number_case{"1e-0300", '.', ok, 1e-300},
        number_case{"1e-0000000000000000000000300", '.', ok, 1e-300},
        // Beyond the double range but within the extended one: overflow when
        // stored. Beyond the extended range: not a number at all.
        number_case{"1e400", '.', over, 0}, number_case{"-1e400", '.', over, 0},
        number_case{"1.7976931348623157e308", '.', ok, 1.7976931348623157e308},
        number_case{"1.8e308", '.', over, 0}, number_case{"1e4932", '.', over, 0},
        number_case{"1e4933", '.', bad, 0}, number_case{"1e4999", '.', bad, 0},
        // Tiny values become zero or subnormal without an error.
        number_case{"1e-400", '.', ok, 0.0}, number_case{"4e-320", '.', ok, 4e-320},
        number_case{"1e-4999", '.', ok, 0.0}));

TEST(NumberSyntax, ValueIsRoundedThroughTheExtendedFormat) {
  // 2.5 + 1e-19 is 2.5 at a 64-bit mantissa, so it stays a tie: the channel
  // rounds to 2 where a direct decimal-to-double conversion would also say
  // 2.5 but a wider one would round up.
  double v = 0;
  ASSERT_EQ(read_number("2.5000000000000000001", '.', &v), number_status::ok);
  EXPECT_EQ(v, 2.5);
}

// Inputs where rounding first to a 64-bit mantissa, then to a double, gives
// another double than rounding the decimal straight to a double: each lies
// just off a half-way point between two doubles, close enough that the
// extended value is the half-way point itself, which then goes to even.
class ExtendedRounding : public testing::TestWithParam<number_case> {};

TEST_P(ExtendedRounding, GivesTheDoubleOfThe64BitMantissaValue) {
  const number_case& c = GetParam();
  double v = -12345.0;
  EXPECT_EQ(read_number(c.text, c.separator, &v), c.status) << '"' << c.text << '"';
  if (c.status == number_status::ok) {
    EXPECT_EQ(v, c.value) << '"' << c.text << '"';
  }
  // The row must tell the two routes apart: the direct conversion differs.
  std::string plain = c.text;
  for (char& ch : plain) {
    if (ch == c.separator) ch = '.';
  }
  double direct = 0;  // from_chars rounds once, and in no locale
  ASSERT_EQ(std::from_chars(plain.data(), plain.data() + plain.size(), direct).ec, std::errc{})
      << '"' << c.text << '"';
  if (c.status == number_status::ok) {
    EXPECT_NE(direct, c.value) << '"' << c.text << '"';
  } else {
    EXPECT_TRUE(std::isfinite(direct)) << '"' << c.text << '"';
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExtendedRounding,
    testing::Values(
        // 2.5 + 2^-52 + 1e-50: straight to 2.5000000000000004, through the
        // extended format the tie 2.5 + 2^-52, which goes to even, 2.5.
        number_case{"2.50000000000000022204460492503130808472633361816407", '.',
                      number_status::ok, 2.5},
        number_case{"-2.50000000000000022204460492503130808472633361816407", '.',
                      number_status::ok, -2.5},
        number_case{"2,50000000000000022204460492503130808472633361816407", ',',
                      number_status::ok, 2.5},
        // Just below 1 + 3 * 2^-53: straight to 1 + 2^-52, through the
        // extended format the tie, which goes up to the even 1 + 2^-51.
        number_case{"1.00000000000000033306690738754696", '.', number_status::ok,
                      0x1.0000000000002p0},
        // 2^63 - 512.1: straight to 2^63 - 1024, through the extended format
        // 2^63 - 512, the tie, which goes to 2^63 (out of the channel range).
        number_case{"9223372036854775295.9", '.', number_status::ok, 0x1p63},
        // -2^63 - 1024.5: straight to -2^63 - 2048, through the extended
        // format -2^63 - 1024, the tie, which goes to -2^63 (in range).
        number_case{"-9223372036854776832.5", '.', number_status::ok, -0x1p63},
        // Just below the largest double plus half its unit: straight to the
        // largest double, through the extended format the tie, which goes
        // to 2^1024: an overflow.
        number_case{"1.797693134862315807937289e308", '.', number_status::overflow, 0}));

// The exponent applies to the digits as written: a mantissa beyond the
// extended range is fine when the exponent brings the value back into it.
TEST(NumberSyntax, ExponentScalesTheWholeMantissa) {
  const auto text = [](const char* head, std::size_t zeros, const char* tail) {
    std::string t(head);
    t.append(zeros, '0');
    return t.append(tail);
  };
  double v = 0;
  ASSERT_EQ(read_number(text("1", 5000, "e-4999"), '.', &v), number_status::ok);
  EXPECT_EQ(v, 10.0);
  ASSERT_EQ(read_number(text("0.", 4999, "1e4999"), '.', &v), number_status::ok);
  EXPECT_EQ(v, 0.1);
  ASSERT_EQ(read_number(text("-0,", 4999, "25e4999"), ',', &v), number_status::ok);
  EXPECT_EQ(v, -0.25);
}

TEST(NumberSyntax, LongArgumentsConvert) {
  std::string many(5000, '0');
  double v = 1;
  EXPECT_EQ(read_number(many, '.', &v), number_status::ok);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(read_number("1" + many, '.', &v), number_status::syntax);  // 1e5000
  EXPECT_EQ(read_number("1" + std::string(400, '0'), '.', &v), number_status::overflow);
}

struct rounding_case {
  double value;
  bool ok;
  std::int64_t rounded;
};

class ChannelRounding : public testing::TestWithParam<rounding_case> {};

TEST_P(ChannelRounding, TiesGoToEven) {
  const rounding_case& c = GetParam();
  std::int64_t r = 0;
  EXPECT_EQ(round_to_int64(c.value, &r), c.ok) << c.value;
  if (c.ok) {
    EXPECT_EQ(r, c.rounded) << c.value;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChannelRounding,
    testing::Values(rounding_case{0.5, true, 0}, rounding_case{1.5, true, 2},
                    rounding_case{2.5, true, 2}, rounding_case{-0.5, true, 0},
                    rounding_case{-1.5, true, -2}, rounding_case{0.49999999999999994, true, 0},
                    rounding_case{-0x1p63, true, INT64_MIN},
                    rounding_case{0x1p63, false, 0}, rounding_case{-0x1p63 - 2048.0, false, 0},
                    rounding_case{1e30, false, 0}, rounding_case{NAN, false, 0},
                    rounding_case{INFINITY, false, 0}, rounding_case{-INFINITY, false, 0}));

TEST(ChannelRounding, KeepsTheLow32Bits) {
  EXPECT_EQ(low_32_bits(4294967297LL), 1);  // 2^32 + 1
  EXPECT_EQ(low_32_bits(2147483648LL), INT32_MIN);
  EXPECT_EQ(low_32_bits(-1), -1);
  EXPECT_EQ(low_32_bits(INT64_MIN), 0);
}

}  // namespace
