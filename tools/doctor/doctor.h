#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "explain.h"
#include "finding.h"

struct doctor_request {
  std::string device;
  std::string driver;     // the build whose device it is, when it came from --driver or the default
  std::vector<std::int32_t> channels{0, 1, 2};
  int listen_ms = 1000;
  std::string root = "/";  // where the system's description of its terminals is read
};

// What the driver would answer without opening anything worth watching:
// the device is missing, a directory, may not be opened, or is a regular
// file (whose bytes the driver reads as its reply).
struct predicted_only {
  std::int32_t channel;
  driver_answers answers;
};

struct doctor_report {
  std::string device;
  std::string driver;
  std::vector<finding> checks;              // in the order they ran
  std::vector<reading_explained> readings;  // one per channel examined
  std::vector<predicted_only> predictions;  // when there was no exchange to watch
  bool stopped = false;                     // a check ended the examination
  exit_status status = status_ok;
  std::string summary;
};

// Runs the checks in order: path, console, access, other users, line
// settings, then one exchange per channel. Stops where going on would be
// unsafe or pointless (no device, the console, no access).
doctor_report examine(const doctor_request& request);
