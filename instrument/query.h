#pragma once

#include <cstdint>
#include <string_view>

// What the meter is asked, and how long it is given to answer. The driver's
// exchange and any program that watches or explains it read these, so that
// both always ask the same question and wait the same time.

// The meter's queries, by channel (0 pH, 1 mV, 2 temperature); each ends
// with a carriage return and no line feed.
inline constexpr std::string_view meter_queries[] = {"?RD pH\r", "?RD mV\r", "?RD t\r"};

// The query of channel n; empty for a channel outside the table, which
// sends nothing.
constexpr std::string_view meter_query(std::int32_t n) {
  return n >= 0 && n <= 2 ? meter_queries[n] : std::string_view{};
}

// The meter needs 80 ms to answer; the wait is not cut short, and the one
// read after it takes whatever has arrived by then.
inline constexpr unsigned answer_wait_us = 80000;
