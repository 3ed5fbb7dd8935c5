#pragma once

#include <string>
#include <sys/stat.h>

#include "finding.h"

// The check: owner, group and mode, and whether this process may open the
// device for reading and writing. When it may not, why, and the fix: a
// group to join, a login to renew, or a device whose group may not write.
finding check_access(const std::string& device, const struct stat& st);
