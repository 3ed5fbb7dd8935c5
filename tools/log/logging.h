#pragma once

#include "settings.h"

// Reads the channels at the interval until --for ends, q or a stop
// signal. Returns the exit status.
int run_log(const settings& s);
