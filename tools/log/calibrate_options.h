#pragma once

// The command line of `acidline-log calibrate`: its own options, bound to
// text that check_calibration turns into settings.

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "calibration_settings.h"

struct calibrate_text {
  std::string buffers, buffer_set, electrode;
  std::string drift_limit = "1.0", min_wait = "15s", max_wait = "180s";
  bool json = false;
};

void add_calibrate_options(CLI::App& app, calibrate_text& t);

// nullopt, with *why set, when the options are not a check that can run: an
// unknown buffer or set (the message lists the known ones), too few or too
// many buffers, a buffer named twice, waits the wrong way round.
std::optional<calibration_settings> check_calibration(const calibrate_text& t, std::string* why);
