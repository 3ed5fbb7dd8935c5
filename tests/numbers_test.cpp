#include "driver/numbers.h"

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
