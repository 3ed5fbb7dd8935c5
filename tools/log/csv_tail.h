#pragma once

// The end of a CSV, for continuing it: only its last bytes are read, so a
// file of any size costs the same, and a last line longer than any row the
// logger writes is found without reading it whole.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// How much of a file's end is read: far more than the longest row (a few
// hundred bytes, a driver's note included), far less than a big log.
inline constexpr std::size_t tail_window = 65536;

struct csv_tail {
  // The whole lines that lie entirely in the bytes given, in file order,
  // without their line feeds: the first one only when the bytes begin the
  // file or follow a line feed.
  std::vector<std::string> lines;
  // Where, in the bytes given, the last whole line ends (after its line
  // feed); 0 when there is none.
  std::size_t whole_end = 0;
  // Bytes after the last line feed: a line cut short.
  bool cut = false;
  // The last whole line began before the bytes given (or, with none, the
  // cut line did): it is longer than the window.
  bool too_long = false;
};

// `end` is the last bytes of a file; `at_start` says that they are all of
// it.
csv_tail read_tail(std::string_view end, bool at_start);
