#pragma once

#include <cstdint>

// What the driver answers for a value the meter cannot give: an output or a
// binary line it does not have, or a reading that failed.
inline constexpr std::int32_t ABSENT = -777;
inline constexpr double ABSENT_DECIMAL = -777.0;
