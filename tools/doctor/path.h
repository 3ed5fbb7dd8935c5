#pragma once

#include <string>
#include <sys/stat.h>

#include "finding.h"

// What the path is. Looking at it opens nothing.
enum class path_kind { missing, character_device, regular_file, directory, other, unknown };

struct path_facts {
  path_kind kind = path_kind::unknown;
  struct stat st {};  // of what the path leads to, when it exists
};

// The check: ok for a character device (through any symbolic links); a
// problem for anything else, with the serial devices that do exist when a
// USB or ACM device is missing.
finding check_path(const std::string& device, const std::string& root, path_facts* facts);
