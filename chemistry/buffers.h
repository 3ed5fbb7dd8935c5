#pragma once

// The calibration buffers: their pH against temperature, from the tables in
// chemistry/buffers.txt (compiled in), each series naming where its values
// are published.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct buffer {
  std::string nominal;      // as written in the table and on the command line: "4.01"
  std::string description;  // what it is
  std::vector<double> ph;   // at each of its set's temperatures
};

struct buffer_set {
  std::string name;                   // "technical", "primary"
  std::string source;                 // the publication
  std::vector<std::string> defaults;  // nominal values, in the order a check takes them
  std::vector<double> celsius;        // published temperatures, rising
  std::vector<buffer> buffers;
};

// The tables in the text of buffers.txt; nullopt, with *why naming the line,
// when the text is not well formed.
std::optional<std::vector<buffer_set>> parse_buffer_tables(std::string_view text, std::string* why);

// The compiled-in tables (parsed once; a malformed file fails the build's
// tests, not a measurement).
const std::vector<buffer_set>& buffer_tables();

// The set that a check takes when none is named.
inline constexpr std::string_view default_buffer_set = "technical";

const buffer_set* find_buffer_set(std::string_view name);

// The buffer of `set` whose nominal value is `nominal` as a number ("7",
// "7.0" and "7.00" are one buffer); nullptr when there is none.
const buffer* find_buffer(const buffer_set& set, std::string_view nominal);

// The buffer's pH at `celsius`, interpolated linearly between the published
// temperatures; nullopt outside them.
std::optional<double> buffer_ph(const buffer_set& set, const buffer& b, double celsius);

// "4.01, 7.00, 10.01" and "technical, primary": for messages that list what
// is known.
std::string nominal_list(const buffer_set& set);
std::string set_list();
