#pragma once

// Wall-clock times as the CSV writes them: ISO 8601 in local time with the
// UTC offset, to the second ("2026-12-22T09:15:02+01:00").

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

std::string iso_time(std::time_t t);

// Reads back what iso_time wrote (any offset, or Z). Empty when it is not
// that form.
std::optional<std::time_t> parse_iso_time(std::string_view text);
