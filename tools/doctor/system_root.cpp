#include "system_root.h"

#include <charconv>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

std::string rooted(const std::string& root, std::string_view path) {
  if (root.empty() || root == "/") return std::string(path);
  std::string r = root;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r + std::string(path);
}

std::string base_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> read_small_file(const std::string& path) {
  // O_NONBLOCK: a path that turns out to be a terminal or a FIFO must not
  // hang the doctor (it reads only files of sysfs, procfs and lock folders).
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > 65536) break;
  }
  close(fd);
  return text;
}

std::optional<std::string> read_line(const std::string& path) {
  auto text = read_small_file(path);
  if (!text) return std::nullopt;
  const auto end = text->find('\n');
  if (end != std::string::npos) text->resize(end);
  return text;
}

std::optional<unsigned long> parse_device_number(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  unsigned major_number = 0, minor_number = 0;
  const char* end = text.data() + text.size();
  auto a = std::from_chars(text.data(), text.data() + colon, major_number);
  if (a.ec != std::errc() || a.ptr != text.data() + colon) return std::nullopt;
  auto b = std::from_chars(text.data() + colon + 1, end, minor_number);
  if (b.ec != std::errc()) return std::nullopt;
  return static_cast<unsigned long>(makedev(major_number, minor_number));
}
