/*
 * Opens a path, checks the type on the open descriptor, so that the file checked is the one read,
 * and collects its bytes up to a limit.
 */
#include "regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<std::string> read_regular_file(const std::string& path, std::size_t limit, std::string* why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    *why = "cannot read " + path + ": " + std::strerror(errno);
    // Closed only after the message is built, since close may change errno.
    if (fd >= 0) close(fd);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    *why = path + " is not a regular file: not read";
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = "cannot read " + path + ": " + std::strerror(errno);
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Counted while reading, as st_size can be 0 for files under /proc. Exactly `limit` bytes
    // still pass, and the text overshoots by at most one buffer.
    if (text.size() > limit) {
      close(fd);
      *why = path + " is larger than " + std::to_string(limit) + " bytes: not read";
      return std::nullopt;
    }
  }
  close(fd);
  return text;
}
