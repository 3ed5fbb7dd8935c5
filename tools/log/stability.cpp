#include "stability.h"

#include <algorithm>

bool is_stable(const std::vector<double>& readings, int settle, double band) {
  if (settle < 1 || readings.size() < static_cast<std::size_t>(settle)) return false;
  const auto first = readings.end() - settle;
  const auto [low, high] = std::minmax_element(first, readings.end());
  // A hair of slack, so that readings printed with 5 decimals exactly at
  // the band's width count as within it.
  return *high - *low <= band + 1e-9;
}
