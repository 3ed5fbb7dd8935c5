#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "finding.h"

// The check: other processes that hold the device open (from /proc, as far
// as this user may see), ModemManager or brltty running, and a lock file
// that names a living process. The line is not locked by the driver: two
// programs on one line take each other's replies.
// The pids of the processes that hold it open go to *holders.
finding check_holders(const std::string& device, dev_t number, const std::string& root,
                      std::vector<pid_t>* holders);
