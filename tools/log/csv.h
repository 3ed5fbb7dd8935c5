#pragma once

// The CSV files the logger writes and reads back: one header line, then
// one row per sample, each written and flushed to the disk as soon as it is
// known, so that a crash or a power cut loses at most the row in progress.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One field: quoted when it holds a comma, a quote or a line break.
std::string csv_field(std::string_view text);
std::string csv_line(const std::vector<std::string>& fields);

// The fields of one line (without its line feed), quotes undone.
std::vector<std::string> csv_split(std::string_view line);

// A whole CSV file: its header and its rows. Lines starting with '#'
// before the header are comments ("# key: value", what the run was made
// with); readers skip them.
struct csv_table {
  std::vector<std::string> comments;  // without their "# "
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};
// Empty, with why set (naming the file), when it cannot be read.
std::optional<csv_table> read_csv(const std::string& path, std::string* why);

enum class open_mode { create, force, append };

class csv_writer {
 public:
  csv_writer() = default;
  ~csv_writer();
  csv_writer(const csv_writer&) = delete;
  csv_writer& operator=(const csv_writer&) = delete;

  // Opens `path` and writes the header, or with append checks that the
  // file's header is this one (an empty file gets it) and takes off a last
  // row cut short. create refuses an existing file. False, with why set
  // (naming the file), on failure.
  // `comments` go before the header of a new file, one "# " line each (with
  // append, the file keeps those it has).
  bool open(const std::string& path, open_mode mode, const std::vector<std::string>& header,
            std::string* why, const std::vector<std::string>& comments = {});
  // Writes one row and flushes it to the disk.
  bool write_row(const std::vector<std::string>& fields, std::string* why);
  // Takes back the last row this writer wrote (a titration's undo).
  bool drop_last_row(std::string* why);
  // Whether the last failure was a write (a full disk), not the opening.
  bool write_failed() const { return write_failed_; }
  // Whether append found a last row cut short (a crash) and took it off.
  bool dropped_cut_row() const { return dropped_cut_row_; }

 private:
  bool put(const std::string& text, std::string* why);
  int fd_ = -1;
  bool seekable_ = true;
  bool write_failed_ = false;
  bool dropped_cut_row_ = false;
  std::string path_;
  std::vector<long long> row_starts_;
  long long end_ = 0;
};
