#include "tools/log/analysis/equivalence.h"

// Placeholder until the analysis lands: no derivative, no jump.
std::vector<slope_point> first_derivative(const std::vector<titration_point>&) { return {}; }

titration_analysis analyse_titration(const std::vector<titration_point>&) { return {}; }
