#include "text.h"

#include <charconv>
#include <cstdio>
#include <sys/stat.h>
#include <sys/sysmacros.h>

std::string quoted(std::string_view bytes) {
  std::string r = "\"";
  for (const unsigned char c : bytes) {
    switch (c) {
      case '\r': r += "\\r"; break;
      case '\n': r += "\\n"; break;
      case '\t': r += "\\t"; break;
      case '\0': r += "\\0"; break;
      case '\\': r += "\\\\"; break;
      case '"': r += "\\\""; break;
      default:
        if (c >= 0x20 && c < 0x7f) {
          r += static_cast<char>(c);
        } else {
          char b[8];
          std::snprintf(b, sizeof b, "\\x%02x", c);
          r += b;
        }
    }
  }
  return r + "\"";
}

std::string hex(std::string_view bytes) {
  std::string r;
  for (const unsigned char c : bytes) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x", c);
    if (!r.empty()) r += ' ';
    r += b;
  }
  return r;
}

std::string shortest(double value) {
  char b[64];
  const auto end = std::to_chars(b, b + sizeof b, value).ptr;
  return std::string(b, end);
}

std::string mode_text(mode_t mode) {
  std::string r = S_ISCHR(mode) ? "c" : S_ISBLK(mode) ? "b" : S_ISDIR(mode) ? "d" : S_ISLNK(mode) ? "l"
                : S_ISFIFO(mode) ? "p" : S_ISSOCK(mode) ? "s" : "-";
  const char* letters = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) r += (mode & (0400 >> i)) ? letters[i] : '-';
  return r;
}

std::string device_number(dev_t number) {
  return std::to_string(major(number)) + ":" + std::to_string(minor(number));
}

std::string milliseconds(double ms) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", ms);
  return b;
}
