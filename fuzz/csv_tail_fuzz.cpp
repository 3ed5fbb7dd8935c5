// Fuzzes the reader of a CSV's end, which --append uses in place of
// reading a whole file, against a full read of the same bytes.
//
// The first two bytes give the size of the end read (a window of the last
// N bytes, 1 to the file's size, as --append reads at least one); the rest
// is the file. A line that starts right at the window's start cannot be told
// from the end of a longer one (the byte before is not read): it counts as
// begun before. Whatever it is, the tail reader agrees with a full read:
//  - it says the file ends in a line cut short exactly when the file does
//    not end in a line feed;
//  - the whole lines it returns are the file's last whole lines, all of
//    them when the window is the whole file, and every whole line that lies
//    entirely in the window;
//  - it says the last line is too long exactly when the last whole line
//    (or, without a line feed in the window, the cut one) began before the
//    window;
//  - where it says the whole lines end is just after the last line feed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/log/csv_tail.h"

namespace {

[[noreturn]] void fault(const char* what, std::string_view text, std::size_t window) {
  std::fprintf(stderr, "csv_tail_fuzz: %s for a window of %zu bytes of \"", what, window);
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') std::fputc(c, stderr);
    else std::fprintf(stderr, "\\x%02x", c);
  }
  std::fprintf(stderr, "\" (%zu bytes)\n", text.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t pick = static_cast<std::size_t>(data[0]) | static_cast<std::size_t>(data[1]) << 8;
  const std::size_t window = text.empty() ? 0 : pick % text.size() + 1;
  const std::size_t from = text.size() - window;
  const bool at_start = window == text.size();
  const csv_tail tail = read_tail(text.substr(from), at_start);

  // The full read: each whole line with where it starts.
  std::vector<std::string_view> lines;
  std::vector<std::size_t> starts;
  std::size_t begin = 0;
  for (std::size_t feed; (feed = text.find('\n', begin)) != std::string_view::npos; begin = feed + 1) {
    lines.push_back(text.substr(begin, feed - begin));
    starts.push_back(begin);
  }
  const bool cut = begin < text.size();
  if (tail.cut != cut) fault("a cut line not told as the file has it", text, window);

  // The last whole line when its line feed is in the window; else the
  // line cut short, all of the window.
  const std::size_t last_feed = text.rfind('\n');
  const bool feed_in_window = last_feed != std::string_view::npos && last_feed >= from;
  const std::size_t last_start = feed_in_window ? starts.back() : begin;
  const bool began_before = (cut || !lines.empty()) && !at_start && last_start <= from;
  if (tail.too_long != began_before) fault("a last line too long not told as the file has it", text, window);

  std::size_t in_window = 0;
  for (std::size_t s : starts) in_window += s > from || at_start ? 1 : 0;
  if (!tail.too_long && tail.lines.size() != in_window) fault("not every whole line in the window", text, window);
  if (tail.lines.size() > lines.size()) fault("more lines than the file holds", text, window);
  for (std::size_t i = 0; i < tail.lines.size(); ++i)
    if (tail.lines[i] != lines[lines.size() - tail.lines.size() + i])
      fault("a line that is not the file's line", text, window);
  if (at_start && tail.lines.size() != lines.size()) fault("the whole file, not all lines", text, window);

  const std::size_t whole_end = feed_in_window ? last_feed + 1 - from : 0;
  if (tail.whole_end != whole_end) fault("the whole lines do not end after the last line feed", text, window);
  return 0;
}
