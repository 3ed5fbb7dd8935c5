#include "schedule.h"

#include <cmath>

duration shortest_interval(int runs) { return run_budget * (runs < 1 ? 1 : runs); }

std::int64_t next_tick(duration since_start, duration interval, std::int64_t after) {
  const auto k = static_cast<std::int64_t>(std::ceil(since_start / interval - 1e-9));
  return k > after ? k : after + 1;
}
