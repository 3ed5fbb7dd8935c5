#pragma once

// The numbers a user types: durations ("2s", "500ms", "10m") and volumes
// ("0.5", "0,5"); and the lists of names an option takes ("ph,mv"). Pure functions, so that the tables in quantity_test.cpp
// pin down what is accepted.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using duration = std::chrono::duration<double>;

// A duration: a number then a unit, ms, s, m (or min) or h; a bare number is
// seconds. Empty when the text is not one, or is negative or not finite.
std::optional<duration> parse_duration(std::string_view text);

// The largest volume taken, in mL: a thousand litres, past any burette or
// pump, and a number the CSV's fixed-point fields always hold.
inline constexpr double largest_volume = 1e6;

// A volume in mL, 0 to largest_volume, with '.' or ',' as the decimal
// point, as people type it whatever their locale.
std::optional<double> parse_volume(std::string_view text);

// A number as the CSV holds it ("7.01000", "-20.5"): '.' as the point,
// finite. Empty for anything else, an empty field included.
std::optional<double> parse_number(std::string_view text);

// "2 s", "0.5 s", "10 min", "1.5 h": for messages and the view.
std::string format_duration(duration d);

// The shortest text that reads back as the same double ("0.1", "25").
std::string shortest(double value);

// The parts of a comma-separated list, in order, empty ones kept ("a,,b"
// has three), so that the caller names what is wrong with each.
std::vector<std::string_view> comma_list(std::string_view text);
