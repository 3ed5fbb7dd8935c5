#include "schedule.h"

#include <algorithm>
#include <cmath>

duration shortest_interval(int runs) { return run_budget * (runs < 1 ? 1 : runs); }

std::int64_t next_tick(duration since_start, duration interval, std::int64_t after) {
  const auto k = static_cast<std::int64_t>(std::ceil(since_start / interval - 1e-9));
  return k > after ? k : after + 1;
}

std::int64_t missed_ticks(std::int64_t taken, std::int64_t next, duration interval,
                          std::optional<duration> length) {
  std::int64_t end = next;
  // The points before the end are 0 .. ceil(length / interval) - 1.
  if (length) end = std::min(end, static_cast<std::int64_t>(std::ceil(*length / interval - 1e-9)));
  return std::max<std::int64_t>(0, end - taken - 1);
}
