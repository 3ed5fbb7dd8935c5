#pragma once

// The meter's three channels as the logger names them on its command line,
// in its CSV and on screen.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct channel {
  std::string_view name;    // on the command line: ph, mv, temp
  int number;               // the driver's channel argument
  std::string_view unit;    // for people: pH, mV, °C (UTF-8)
  std::string_view column;  // the CSV column of its value: ph_pH, mv_mV, temp_degC
};

const std::vector<channel>& all_channels();
const channel& ph_channel();

// "ph,mv,temp" (any order, each once) into channels, in the order given.
// Empty, with why set, when the list is not one.
std::optional<std::vector<channel>> parse_channels(std::string_view list, std::string* why);
