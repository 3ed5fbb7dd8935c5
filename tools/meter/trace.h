#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// The traffic log: one line per chunk read from or written to the line,
//   SECONDS DIR HEX TEXT
// SECONDS since start with 6 decimals, DIR "rx" (from the driver) or "tx"
// (to it), HEX the bytes as lower-case hex pairs, TEXT the bytes as a quoted
// string with the escapes of tools/common/escape.h.
std::string trace_line(double seconds, std::string_view direction, std::string_view bytes);

// Opens FILE for appending; nullptr and *error on failure.
std::FILE* open_trace(const std::string& path, std::string& error);

// Writes and flushes one line; does nothing without a file.
void write_trace(std::FILE* file, double seconds, std::string_view direction,
                 std::string_view bytes);
