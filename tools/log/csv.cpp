#include "csv.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string csv_line(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += csv_field(fields[i]);
  }
  return line + "\n";
}

std::vector<std::string> csv_split(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::optional<csv_table> read_csv(const std::string& path, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  csv_table table;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (first && line.rfind("#", 0) == 0) {
      table.comments.push_back(line.substr(line.rfind("# ", 0) == 0 ? 2 : 1));
    } else if (first) {
      table.header = csv_split(line);
      first = false;
    } else if (!line.empty()) {
      table.rows.push_back(csv_split(line));
    }
  }
  if (in.bad()) {
    *why = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (first) {
    *why = path + " is empty";
    return std::nullopt;
  }
  return table;
}

csv_writer::~csv_writer() {
  if (fd_ >= 0) close(fd_);
}

namespace {

std::string failure(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// The first line of an open file that is not a comment, from its start.
std::optional<std::string> first_line(int fd) {
  std::string text;
  char buffer[4096];
  off_t at = 0;
  std::size_t from = 0;
  while (text.size() < 65536) {
    const std::size_t eol = text.find('\n', from);
    if (eol != std::string::npos && text.compare(from, 1, "#") == 0) {
      from = eol + 1;
      continue;
    }
    if (eol != std::string::npos) break;
    const ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return from < text.size() ? text.substr(from, text.find('\n', from) - from) : std::string();
}

// Where the last whole line of an open file of `size` bytes ends (after
// its line feed); 0 when no line feed is in it.
off_t end_of_last_line(int fd, off_t size) {
  char buffer[4096];
  for (off_t end = size; end > 0;) {
    const off_t start = end > static_cast<off_t>(sizeof buffer) ? end - static_cast<off_t>(sizeof buffer) : 0;
    const ssize_t n = pread(fd, buffer, static_cast<std::size_t>(end - start), start);
    if (n <= 0) return 0;
    for (ssize_t i = n - 1; i >= 0; --i)
      if (buffer[i] == '\n') return start + i + 1;
    end = start;
  }
  return 0;
}

}  // namespace

bool csv_writer::open(const std::string& path, open_mode mode, const std::vector<std::string>& header,
                      std::string* why, const std::vector<std::string>& comments) {
  path_ = path;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY;
  if (mode == open_mode::create) flags |= O_EXCL;
  if (mode == open_mode::force) flags |= O_TRUNC;
  if (mode == open_mode::append) flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY;
  fd_ = ::open(path.c_str(), flags, 0666);
  if (fd_ < 0) {
    if (errno == EEXIST)
      *why = path + " exists: --force overwrites it, --append continues it";
    else
      *why = failure("cannot open", path);
    return false;
  }
  const std::string wanted = csv_line(header);
  if (mode == open_mode::append) {
    const off_t size = lseek(fd_, 0, SEEK_END);
    if (size < 0) {
      *why = failure("cannot seek in", path);
      return false;
    }
    end_ = size;
    if (size > 0) {
      auto line = first_line(fd_);
      if (!line) {
        *why = failure("cannot read", path);
        return false;
      }
      if (*line + "\n" != wanted) {
        *why = path + " has another header: it is not a log of these columns (" +
               wanted.substr(0, wanted.size() - 1) + ")";
        return false;
      }
      // A row cut short by a crash or a power cut is the row that was in
      // progress: its last field may be cut too ("7.0" of "7.01000"), and
      // it has no status. It is taken off, and the log goes on from the
      // last whole row; a header cut at its line end gets the line end.
      char last = '\n';
      if (pread(fd_, &last, 1, size - 1) == 1 && last != '\n') {
        const off_t whole = end_of_last_line(fd_, size);
        if (whole <= 0) return put("\n", why);
        if (ftruncate(fd_, whole) != 0) {
          *why = failure("cannot shorten", path);
          return false;
        }
        end_ = whole;
        dropped_cut_row_ = true;
      }
      return true;
    }
  }
  std::string text;
  for (const std::string& c : comments) text += "# " + c + "\n";
  return put(text + wanted, why);
}

bool csv_writer::put(const std::string& text, std::string* why) {
  std::size_t done = 0;
  while (done < text.size()) {
    // At a known offset, so that an undo can cut the file back; a pipe or
    // a device has no offset and takes plain writes.
    ssize_t n = seekable_ ? pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(end_))
                          : write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == ESPIPE && seekable_) {
      seekable_ = false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      write_failed_ = true;
      *why = failure("cannot write", path_);
      return false;
    }
    done += static_cast<std::size_t>(n);
    end_ += n;
  }
  // To the disk, not only to the page cache. Devices and pipes cannot
  // sync, and need not.
  if (fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    write_failed_ = true;
    *why = failure("cannot write", path_);
    return false;
  }
  return true;
}

bool csv_writer::write_row(const std::vector<std::string>& fields, std::string* why) {
  const long long start = end_;
  if (!put(csv_line(fields), why)) {
    // The file keeps its whole rows: the part of this one that went in
    // is cut off again, where the file can be cut.
    if (seekable_ && ftruncate(fd_, static_cast<off_t>(start)) == 0) end_ = start;
    return false;
  }
  row_starts_.push_back(start);
  return true;
}

bool csv_writer::drop_last_row(std::string* why) {
  if (row_starts_.empty()) return true;
  if (!seekable_) {
    errno = ESPIPE;
    *why = failure("cannot take a row back from", path_);
    return false;
  }
  const long long start = row_starts_.back();
  if (ftruncate(fd_, static_cast<off_t>(start)) != 0) {
    *why = failure("cannot shorten", path_);
    return false;
  }
  row_starts_.pop_back();
  end_ = start;
  return true;
}
