#include "tools/log/quantity.h"

#include <gtest/gtest.h>

namespace {

struct duration_case {
  const char* text;
  double seconds;  // < 0: refused
};

TEST(Quantity, Durations) {
  const duration_case cases[] = {
      {"2s", 2},      {"2", 2},         {"500ms", 0.5}, {"1.5s", 1.5}, {"10m", 600}, {"10min", 600},
      {"1h", 3600},   {" 3 s ", 3},     {".5s", 0.5},   {"0", 0},      {"", -1},     {"s", -1},
      {"2x", -1},     {"-1s", -1},      {"1e3", -1},    {"2 s s", -1}, {"1..2s", -1}, {"2,5s", -1},
  };
  for (const auto& c : cases) {
    const auto d = parse_duration(c.text);
    if (c.seconds < 0) {
      EXPECT_FALSE(d) << c.text;
    } else {
      ASSERT_TRUE(d) << c.text;
      EXPECT_DOUBLE_EQ(d->count(), c.seconds) << c.text;
    }
  }
}

TEST(Quantity, VolumesTakeEitherDecimalPoint) {
  const duration_case cases[] = {
      {"0.5", 0.5}, {"0,5", 0.5}, {"2", 2},    {" 1.25 ", 1.25}, {",5", 0.5}, {"0", 0},
      {"", -1},     {"-1", -1},   {"1,2,3", -1}, {"1.2,3", -1}, {"abc", -1}, {"1e2", -1}, {",", -1},
  };
  for (const auto& c : cases) {
    const auto v = parse_volume(c.text);
    if (c.seconds < 0) {
      EXPECT_FALSE(v) << c.text;
    } else {
      ASSERT_TRUE(v) << c.text;
      EXPECT_DOUBLE_EQ(*v, c.seconds) << c.text;
    }
  }
}

TEST(Quantity, DurationsForPeople) {
  EXPECT_EQ(format_duration(duration(0.3)), "0.3 s");
  EXPECT_EQ(format_duration(duration(2)), "2 s");
  EXPECT_EQ(format_duration(duration(600)), "10 min");
  EXPECT_EQ(format_duration(duration(7200)), "2 h");
}

}  // namespace
