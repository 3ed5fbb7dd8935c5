/*
 * Formats each chunk of traffic as one text line in memory, then appends it to a log file in a
 * single write.
 */
#include "trace.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "tools/common/escape.h"

std::string trace_line(double seconds, std::string_view direction, std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::array<char, 64> time{};
  auto [end, ec] = std::to_chars(time.data(), time.data() + time.size(), seconds,
                                 std::chars_format::fixed, 6);
  // If the number does not fit the buffer, the time field is left empty.
  std::string line(time.data(), ec == std::errc() ? end : time.data());
  line += ' ';
  line += direction;
  line += ' ';
  for (char c : bytes) {
    // Without the cast, bytes from 0x80 up could index negatively where char is signed; 0xa3 gives
    // "a3".
    auto byte = static_cast<unsigned char>(c);
    line += digits[byte >> 4];
    line += digits[byte & 0xf];
  }
  line += " \"";
  line += encode_escapes(bytes);
  line += "\"\n";
  return line;
}

std::FILE* open_trace(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "ae");
  if (file == nullptr) error = "cannot open trace file " + path + ": " + std::strerror(errno);
  return file;
}

void write_trace(std::FILE* file, double seconds, std::string_view direction,
                 std::string_view bytes) {
  if (file == nullptr) return;
  std::string line = trace_line(seconds, direction, bytes);
  std::fwrite(line.data(), 1, line.size(), file);
  // Flushing per line lets a reader follow the log live.
  std::fflush(file);
}
