#pragma once

#include "settings.h"

// A titration: pH against the volume added, typed after each addition
// (manual) or from the pump's flow (continuous); at the end, its
// equivalence points. Returns the exit status.
int run_titration(const settings& s);
