#include "instrument/reply.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace std::string_literals;

struct field_case {
  std::string reply;
  int channel;
  std::string field;
};

class ReplyField : public testing::TestWithParam<field_case> {};

TEST_P(ReplyField, CutsAtTheChannelsPosition) {
  EXPECT_EQ(reply_field(GetParam().reply, GetParam().channel), GetParam().field);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplyField,
    testing::Values(field_case{"RD: 7.010 pH", 0, "7.010"},  // 12 bytes: 5 to 9
                    field_case{"RD: 12.5", 1, "12.5"},       // exactly 8 bytes
                    field_case{"RD: 2", 2, "2"},             // 5 bytes: one byte
                    field_case{"RD: ", 0, ""}, field_case{"RD:", 1, ""}, field_case{"", 2, ""},
                    field_case{"RD:  12.5 mV\r", 1, " 12."}, field_case{"RD: 25 C\r", 2, "25"},
                    field_case{"RD: 7", 0, "7"},
                    field_case{"1.5\r\n", 7, "1.5\r\n"}, field_case{"abc", -1, "abc"},
                    field_case{"RD: \0\0.01 pH"s, 0, "\0\0.01"s},
                    field_case{"\0\0\0\0 7.01"s, 0, " 7.01"}));  // the header is not read

struct number_case {
  std::string field;
  bool ok;
  double value;
};

class ReplyNumber : public testing::TestWithParam<number_case> {};

TEST_P(ReplyNumber, AcceptsExactlyTheMetersNumbers) {
  const number_case& c = GetParam();
  double v = 12345.0;
  EXPECT_EQ(reply_number(c.field, &v), c.ok) << '"' << c.field << '"';
  if (c.ok) {
    EXPECT_EQ(v, c.value) << '"' << c.field << '"';
    EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << '"' << c.field << '"';
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplyNumber,
    testing::Values(
        number_case{"7.010", true, 7.01}, number_case{" 7.01", true, 7.01},
        number_case{"-123", true, -123.0}, number_case{"+12.5", true, 12.5},
        number_case{"25", true, 25.0}, number_case{"7.015", true, 7.015},
        number_case{".", true, 0.0}, number_case{"-.", true, -0.0},
        number_case{"E5", true, 0.0}, number_case{"-e5", true, -0.0},
        number_case{".5", true, 0.5}, number_case{"7.", true, 7.0},
        number_case{"1e2", true, 100.0}, number_case{"1E-2", true, 0.01},
        number_case{"1e+2", true, 100.0}, number_case{"7.e1", true, 70.0},
        number_case{".e-1", true, 0.0}, number_case{"+.E1", true, 0.0},
        // The text ends at the first NUL byte.
        number_case{"7\0.01"s, true, 7.0}, number_case{"\0\0.01"s, false, 0},
        // Everything else is refused.
        number_case{"", false, 0}, number_case{"   ", false, 0}, number_case{"-", false, 0},
        number_case{" +", false, 0}, number_case{"e", false, 0}, number_case{"1e", false, 0},
        number_case{"1e+", false, 0}, number_case{"1.2.3", false, 0},
        number_case{"7.01 ", false, 0}, number_case{"\t7", false, 0},
        number_case{"7,01", false, 0}, number_case{"7pH", false, 0},
        number_case{"7\r", false, 0}, number_case{"--1", false, 0},
        number_case{".E", false, 0}, number_case{"- 7", false, 0},
        // A value beyond the double range is a malformed reading.
        number_case{"9e999", false, 0}, number_case{"1e999", false, 0},
        number_case{"1e6000", false, 0}, number_case{"-1e400", false, 0},
        number_case{"0e999999", true, 0.0}, number_case{"1e-999", true, 0.0},
        number_case{"1e99999999999999999999999", false, 0},
        number_case{"1e-99999999999999999999999", true, 0.0}));

TEST(ReplyNumber, ShortFieldsGiveTheNearestDouble) {
  // Every pH-sized field of digits and one point converts like strtod.
  char field[8];
  for (int digits = 0; digits < 10000; ++digits) {
    for (int point = 0; point <= 4; ++point) {
      std::snprintf(field, sizeof field, "%04d", digits);
      const std::string f = std::string(field, field + point) + "." + (field + point);
      double v = 0;
      ASSERT_TRUE(reply_number(f, &v)) << f;
      ASSERT_EQ(v, std::strtod(f.c_str(), nullptr)) << f;
    }
  }
}

TEST(ReplyNumber, ShortFieldsWithExponentsGiveTheNearestDouble) {
  // Every field of up to 5 bytes that strtod reads whole, exponents
  // included: 83E25 and 1E126 are where digits scaled in 64-bit precision
  // round twice and land one unit off.
  const std::string alphabet = "0123456789.Ee+-";
  std::string f;
  std::function<void()> sweep = [&] {
    if (!f.empty()) {
      char* end = nullptr;
      const double expected = std::strtod(f.c_str(), &end);
      if (*end == '\0') {
        double v = 0;
        const bool accepted = reply_number(f, &v);
        ASSERT_EQ(accepted, std::isfinite(expected)) << f;
        if (accepted) {
          ASSERT_EQ(v, expected) << f;
          ASSERT_EQ(std::signbit(v), std::signbit(expected)) << f;
        }
      }
    }
    if (f.size() == 5) return;
    for (char c : alphabet) {
      f.push_back(c);
      sweep();
      f.pop_back();
    }
  };
  sweep();
  double v = 0;
  ASSERT_TRUE(reply_number("83E25", &v));
  EXPECT_EQ(v, 829999999999999931314077696.0);
}

TEST(ReplyNumber, LongWholeReplies) {
  std::string digits(4096, '9');
  double v = 0;
  EXPECT_FALSE(reply_number(digits, &v));  // about 1e4096: beyond a double
  std::string small = "0." + std::string(4000, '0') + "1";
  EXPECT_TRUE(reply_number(small, &v));
  EXPECT_EQ(v, 0.0);
  std::string ones(300, '1');
  EXPECT_TRUE(reply_number(ones, &v));
  EXPECT_NEAR(v / 1.111111111111111e299, 1.0, 1e-15);
}

// Found by fuzzing: fields longer than a reply can be (4096 bytes) whose
// digits or power of ten pass the extended range on the way, although the
// value is well inside the double range.
struct long_case {
  std::string field;
  double value;
};

// Joins the pieces (GCC 12 warns falsely about "x" + std::string at -O3).
std::string join(std::initializer_list<std::string> pieces) {
  std::string r;
  for (const std::string& p : pieces) r.append(p);
  return r;
}

class ReplyNumberLong : public testing::TestWithParam<long_case> {};

TEST_P(ReplyNumberLong, IntermediatesPastTheExtendedRangeStillRead) {
  double v = 0;
  ASSERT_TRUE(reply_number(GetParam().field, &v)) << GetParam().field.size() << " bytes";
  EXPECT_NEAR(v / GetParam().value, 1.0, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplyNumberLong,
    testing::Values(
        // 4942 digits before the exponent: the mantissa alone is past 1e4932.
        long_case{join({std::string(4940, '1'), "e-4900"}), 1.111111111111111e39},
        long_case{join({"-", std::string(195, '5'), ".", std::string(4747, '3')}), -5.555555555555556e194},
        // 10^4935 is past the extended range; 10^4700 / 10^4935 is not.
        long_case{join({"1", std::string(4700, '0'), "e-4935"}), 1e-235}));

}  // namespace
