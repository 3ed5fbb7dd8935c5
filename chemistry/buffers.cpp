#include "buffers.h"

#include <charconv>
#include <cmath>
#include <sstream>

extern const char buffer_tables_text[];

namespace {

std::optional<double> number(std::string_view word) {
  double value = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::vector<std::string> words(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Whether one line of the table is well formed; *why says what is wrong.
bool take_line(std::string_view line, std::vector<buffer_set>& sets, std::string* why) {
  const std::size_t space = line.find(' ');
  const std::string_view key = line.substr(0, space);
  const std::string_view rest = space == std::string_view::npos ? "" : trim(line.substr(space + 1));
  if (key == "set") {
    if (rest.empty() || rest.find(' ') != std::string_view::npos) return *why = "a set needs one name", false;
    sets.push_back({std::string(rest), {}, {}, {}, {}});
    return true;
  }
  if (sets.empty()) return *why = "'" + std::string(key) + "' before the first set", false;
  buffer_set& set = sets.back();
  if (key == "source") {
    if (rest.empty()) return *why = "an empty source", false;
    set.source = rest;
  } else if (key == "default") {
    set.defaults = words(rest);
  } else if (key == "celsius") {
    set.celsius.clear();
    for (const std::string& w : words(rest)) {
      auto t = number(w);
      if (!t || (!set.celsius.empty() && *t <= set.celsius.back()))
        return *why = "the temperatures must be numbers, rising", false;
      set.celsius.push_back(*t);
    }
    if (set.celsius.size() < 2) return *why = "a set needs at least two temperatures", false;
  } else if (key == "buffer") {
    const std::size_t semicolon = rest.find(';');
    if (semicolon == std::string_view::npos) return *why = "a buffer needs '; WHAT' after its values", false;
    const auto values = words(rest.substr(0, semicolon));
    if (values.empty() || !number(values[0])) return *why = "a buffer needs its nominal value first", false;
    buffer b{values[0], std::string(trim(rest.substr(semicolon + 1))), {}};
    for (std::size_t i = 1; i < values.size(); ++i) {
      auto ph = number(values[i]);
      if (!ph) return *why = "'" + values[i] + "' is not a pH", false;
      b.ph.push_back(*ph);
    }
    if (b.ph.size() != set.celsius.size())
      return *why = "buffer " + b.nominal + " has " + std::to_string(b.ph.size()) + " values for " +
                    std::to_string(set.celsius.size()) + " temperatures",
             false;
    if (find_buffer(set, b.nominal)) return *why = "buffer " + b.nominal + " twice in one set", false;
    set.buffers.push_back(std::move(b));
  } else {
    return *why = "unknown line '" + std::string(key) + "'", false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<buffer_set>> parse_buffer_tables(std::string_view text, std::string* why) {
  std::vector<buffer_set> sets;
  int number_of_line = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number_of_line;
    if (line.empty() || line.front() == '#') continue;
    if (!take_line(line, sets, why)) {
      *why = "line " + std::to_string(number_of_line) + ": " + *why;
      return std::nullopt;
    }
  }
  for (const buffer_set& set : sets) {
    if (set.source.empty() || set.buffers.empty()) {
      *why = "set " + set.name + " needs a source and buffers";
      return std::nullopt;
    }
    for (const std::string& d : set.defaults)
      if (!find_buffer(set, d)) {
        *why = "set " + set.name + ": default buffer " + d + " is not in it";
        return std::nullopt;
      }
  }
  if (sets.empty()) *why = "no buffer sets";
  return sets.empty() ? std::nullopt : std::optional(std::move(sets));
}

const std::vector<buffer_set>& buffer_tables() {
  static const std::vector<buffer_set> tables = [] {
    std::string why;
    return parse_buffer_tables(buffer_tables_text, &why).value_or(std::vector<buffer_set>{});
  }();
  return tables;
}

const buffer_set* find_buffer_set(std::string_view name) {
  for (const buffer_set& set : buffer_tables())
    if (set.name == name) return &set;
  return nullptr;
}

const buffer* find_buffer(const buffer_set& set, std::string_view nominal) {
  const auto wanted = number(nominal);
  if (!wanted) return nullptr;
  for (const buffer& b : set.buffers)
    if (std::abs(*number(b.nominal) - *wanted) < 0.0005) return &b;
  return nullptr;
}

std::optional<double> buffer_ph(const buffer_set& set, const buffer& b, double celsius) {
  const auto& t = set.celsius;
  if (!(celsius >= t.front() && celsius <= t.back())) return std::nullopt;
  std::size_t i = 1;
  while (i + 1 < t.size() && celsius > t[i]) ++i;
  const double f = (celsius - t[i - 1]) / (t[i] - t[i - 1]);
  return b.ph[i - 1] + f * (b.ph[i] - b.ph[i - 1]);
}

std::string nominal_list(const buffer_set& set) {
  std::string out;
  for (const buffer& b : set.buffers) out += (out.empty() ? "" : ", ") + b.nominal;
  return out;
}

std::string set_list() {
  std::string out;
  for (const buffer_set& set : buffer_tables()) out += (out.empty() ? "" : ", ") + set.name;
  return out;
}
