#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where the doctor reads the system's own description of its terminals:
// sys/class/tty, sys/devices, proc/consoles, dev/serial and the lock
// folders. That is "/" in use; a test names a folder of its own (--root), so
// that no test depends on this machine's console or serial ports. Processes
// (/proc/PID) and the device that the user names are always the real ones.
std::string rooted(const std::string& root, std::string_view path);

// The last part of a path: ttyUSB0 of /dev/ttyUSB0.
std::string base_name(const std::string& path);

// The contents of a small text file (up to 64 KiB), or nothing when it
// cannot be read.
std::optional<std::string> read_small_file(const std::string& path);

// The first line of a file, without its line end.
std::optional<std::string> read_line(const std::string& path);

// A "MAJOR:MINOR" text as a device number.
std::optional<unsigned long> parse_device_number(std::string_view text);
