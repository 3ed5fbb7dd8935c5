#pragma once

// When a pH reading after an addition counts as settled.

#include <vector>

// Whether the last `settle` readings lie within `band` pH of each other
// (highest minus lowest). Fewer readings than `settle` are not stable.
bool is_stable(const std::vector<double>& readings, int settle, double band);
