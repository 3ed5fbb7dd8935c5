#include "tools/log/view.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(View, ChartMarksEachValueAtItsHeight) {
  const auto rows = chart_rows({0, 5, 10, NAN, 10}, 5, 3, 0, 10);
  EXPECT_EQ(rows, (std::vector<std::string>{"  * *", " *   ", "*    "}));
}

TEST(View, ChartKeepsTheMostRecentThatFit) {
  const auto rows = chart_rows({10, 10, 0, 0}, 2, 2, 0, 10);
  EXPECT_EQ(rows, (std::vector<std::string>{"  ", "**"}));
  // Out of the scale: on its edge, not off the chart.
  EXPECT_EQ(chart_rows({20, -5}, 2, 2, 0, 10), (std::vector<std::string>{"* ", " *"}));
  EXPECT_EQ(chart_rows({1}, 0, 0, 0, 10), std::vector<std::string>{});
}

}  // namespace
