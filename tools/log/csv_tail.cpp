#include "csv_tail.h"

csv_tail read_tail(std::string_view end, bool at_start) {
  csv_tail tail;
  const std::size_t last_feed = end.rfind('\n');
  tail.cut = last_feed == std::string_view::npos ? !end.empty() : last_feed + 1 < end.size();
  if (last_feed == std::string_view::npos) {
    tail.too_long = !at_start && !end.empty();
    return tail;
  }
  tail.whole_end = last_feed + 1;
  // The first line starts at the start of the file, or after the first
  // line feed in the bytes: what comes before that is the end of a line
  // that began earlier.
  std::size_t begin = 0;
  if (!at_start) {
    begin = end.find('\n') + 1;
    if (begin == tail.whole_end) tail.too_long = true;
  }
  while (begin < tail.whole_end) {
    const std::size_t feed = end.find('\n', begin);
    tail.lines.emplace_back(end.substr(begin, feed - begin));
    begin = feed + 1;
  }
  return tail;
}
