#include "tools/log/schedule.h"

#include <gtest/gtest.h>

#include "tools/log/stability.h"

namespace {

TEST(Schedule, TicksStayOnTheGridFromTheStart) {
  const duration every(2.0);
  // After a sample at tick 0 that took 0.09 s, the next is at 2 s, not 2.09 s.
  EXPECT_EQ(next_tick(duration(0.09), every, 0), 1);
  EXPECT_EQ(next_tick(duration(2.09), every, 1), 2);
  // A sample that ran into the next slot skips it rather than shifting all.
  EXPECT_EQ(next_tick(duration(4.5), every, 2), 3);
  EXPECT_EQ(next_tick(duration(9.1), every, 3), 5);
  // Exactly on a grid point: that point, unless it was the one just taken.
  EXPECT_EQ(next_tick(duration(6.0), every, 2), 3);
  EXPECT_EQ(next_tick(duration(6.0), every, 3), 4);
}

TEST(Schedule, MissedTicksAreThoseBeforeTheEnd) {
  const duration every(1.0);
  EXPECT_EQ(missed_ticks(0, 1, every, std::nullopt), 0);
  EXPECT_EQ(missed_ticks(0, 2, every, std::nullopt), 1);
  // A log of 3 s takes ticks 0, 1 and 2: a sample at 2 that hung until
  // 3.5 s missed nothing, the next point (3 s) being its end.
  EXPECT_EQ(missed_ticks(2, 4, every, duration(3.0)), 0);
  EXPECT_EQ(missed_ticks(0, 4, every, duration(3.0)), 2);
  EXPECT_EQ(missed_ticks(0, 4, every, duration(3.5)), 3);
}

TEST(Schedule, ShortestIntervalGrowsWithTheChannels) {
  EXPECT_DOUBLE_EQ(shortest_interval(1).count(), 0.1);
  EXPECT_DOUBLE_EQ(shortest_interval(3).count(), 0.3);
}

struct stability_case {
  std::vector<double> readings;
  int settle;
  double band;
  bool stable;
};

TEST(Stability, TheLastReadingsWithinTheBand) {
  const stability_case cases[] = {
      {{}, 3, 0.02, false},
      {{7.0, 7.0}, 3, 0.02, false},
      {{7.0, 7.01, 7.02}, 3, 0.02, true},
      {{7.0, 7.01, 7.03}, 3, 0.02, false},
      // Only the last `settle` count: the drift before them is settled.
      {{6.0, 6.5, 7.0, 7.01, 7.0}, 3, 0.02, true},
      {{7.0, 7.01, 7.0, 7.5}, 3, 0.02, false},
      {{4.76}, 1, 0.0, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_stable(c.readings, c.settle, c.band), c.stable) << c.readings.size() << " readings";
}

}  // namespace
