#pragma once

// One question to the driver executable, as any host program asks it.

#include <chrono>
#include <string>

#include "answer.h"

// Runs `DRIVER ead CHANNEL` once (see run_bounded) and reads its answer: a
// run that ends with a report (a status or a signal), or that is killed
// after `bound`, is an error reading.
reading ask_driver(const std::string& driver, int channel, std::chrono::milliseconds bound);
