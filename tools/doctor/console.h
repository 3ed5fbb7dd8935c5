#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "finding.h"

// The kernel's consoles, from sys/class/tty/console/active (names, whose
// numbers are in sys/class/tty/NAME/dev) and proc/consoles (names with their
// numbers), under the system root.
struct console_entry {
  std::string name;  // e.g. ttyS0
  dev_t number;
};

struct console_list {
  std::vector<console_entry> entries;
  bool readable = false;  // at least one of the two sources could be read
};

console_list read_consoles(const std::string& root);

// Whether a device number stands for the console: one of the list, or
// /dev/console or /dev/tty themselves (5:1, 5:0), which are never a line of
// their own.
const console_entry* find_console(const console_list& consoles, dev_t number);
bool is_console(const console_list& consoles, dev_t number);

// The check: ok when the device is none of the consoles. A console, or a
// list that cannot be read, is a reason not to open the device at all.
finding check_console(const std::string& device, dev_t number, const console_list& consoles);
