#pragma once

// acidline-log calibrate: the electrode checked in buffers through the
// driver, as the log reads the meter; the result entered in the lab's
// record under the electrode's id.

#include "settings.h"

// The exit status: 0 good, 3 clean, 4 replace, 5 the meter needs
// calibrating (see verdict_status), 1 when the check could not be made (a
// driver that fails, no mV reading, a temperature beyond the tables), 130
// when it was stopped (Ctrl-C, q, the end of the input) before the end.
int run_calibration(const settings& s);

inline constexpr int interrupted_status = 130;
