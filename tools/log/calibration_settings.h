#pragma once

// What `acidline-log calibrate` was asked for, checked.

#include <string>
#include <vector>

#include "chemistry/buffers.h"
#include "quantity.h"

struct calibration_settings {
  const buffer_set* set = nullptr;
  std::vector<const buffer*> buffers;  // in the order they are measured
  std::string electrode;               // empty: not named
  // The defaults are those of laboratory meters' calibration endpoints: a
  // reading is stable when it drifts by 1 mV/min or less (about 0.02 pH per
  // minute), looked at for at least 15 s and given at most 3 minutes, three
  // times the slowest t95 a good junction is allowed.
  double drift_limit = 1.0;            // mV per minute
  duration min_wait{15.0};
  duration max_wait{180.0};
  duration drift_window{10.0};         // the drift is the slope of this much of the approach
  bool json = false;
};

// What a log or a titration made with `--electrode ID` takes from the
// electrode's last check.
struct electrode_link {
  std::string id;                      // empty: no electrode named
  duration max_age{24.0 * 3600};       // an older check is warned about
  double consistency = 0.1;            // pH: a sample beyond is suspect
};
