#include "tools/log/quantity.h"

#include <gtest/gtest.h>

namespace {

struct parse_case {
  const char* text;
  double value;  // < 0: refused
};

template <typename Parse>
void check(const parse_case& c, Parse parse) {
  const auto got = parse(c.text);
  if (c.value < 0) {
    EXPECT_FALSE(got) << c.text;
  } else {
    ASSERT_TRUE(got) << c.text;
    EXPECT_DOUBLE_EQ(*got, c.value) << c.text;
  }
}

TEST(Quantity, Durations) {
  const parse_case cases[] = {
      {"2s", 2},      {"2", 2},         {"500ms", 0.5}, {"1.5s", 1.5}, {"10m", 600}, {"10min", 600},
      {"1h", 3600},   {" 3 s ", 3},     {".5s", 0.5},   {"0", 0},      {"", -1},     {"s", -1},
      {"2x", -1},     {"-1s", -1},      {"1e3", -1},    {"2 s s", -1}, {"1..2s", -1}, {"2,5s", -1},
  };
  for (const auto& c : cases)
    check(c, [](const char* t) {
      const auto d = parse_duration(t);
      return d ? std::optional<double>(d->count()) : std::nullopt;
    });
}

TEST(Quantity, VolumesTakeEitherDecimalPoint) {
  const parse_case cases[] = {
      {"0.5", 0.5}, {"0,5", 0.5}, {"2", 2},    {" 1.25 ", 1.25}, {",5", 0.5}, {"0", 0},
      {"", -1},     {"-1", -1},   {"1,2,3", -1}, {"1.2,3", -1}, {"abc", -1}, {"1e2", -1}, {",", -1},
  };
  for (const auto& c : cases) check(c, parse_volume);
}

TEST(Quantity, DurationsForPeople) {
  EXPECT_EQ(format_duration(duration(0.3)), "0.3 s");
  EXPECT_EQ(format_duration(duration(2)), "2 s");
  EXPECT_EQ(format_duration(duration(600)), "10 min");
  EXPECT_EQ(format_duration(duration(7200)), "2 h");
}

}  // namespace

TEST(Quantity, CommaListsKeepEveryPart) {
  using parts = std::vector<std::string_view>;
  const std::pair<std::string_view, parts> cases[] = {
      {"ph", {"ph"}},
      {"7.00,4.01,10.01", {"7.00", "4.01", "10.01"}},
      {"a,,b", {"a", "", "b"}},  // an empty part is named, not skipped
      {"", {""}},
      {"ph,", {"ph", ""}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(comma_list(text), want) << text;
}
