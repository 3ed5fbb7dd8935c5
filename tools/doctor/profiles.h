#pragma once

#include <cstddef>
#include <string_view>

// A driver build and the serial device it opens.
struct driver_profile {
  const char* name;    // its executable, e.g. acidline2
  const char* device;  // e.g. /dev/ttyS1
};

extern const driver_profile driver_profiles[];
extern const std::size_t driver_profile_count;

// The build that the doctor examines when it is given no device and no
// --driver: the second serial port's driver, the one a lab with one meter
// normally runs.
inline constexpr std::string_view default_driver = "acidline2";

// The device of the named build; nullptr when there is no such build.
inline const char* driver_device(std::string_view name) {
  for (std::size_t i = 0; i < driver_profile_count; ++i)
    if (name == driver_profiles[i].name) return driver_profiles[i].device;
  return nullptr;
}
