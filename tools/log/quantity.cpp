#include "quantity.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// A plain decimal: digits, optionally one point and digits. No sign, no
// exponent: people type neither, and a stray 'e' is better refused.
std::optional<double> plain_number(std::string_view text, char point) {
  if (text.empty()) return std::nullopt;
  std::string normal;
  bool seen_point = false, seen_digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      normal += c;
      seen_digit = true;
    } else if ((c == '.' || c == point) && !seen_point) {
      normal += '.';
      seen_point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!seen_digit) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  if (ec != std::errc() || end != normal.data() + normal.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<duration> parse_duration(std::string_view text) {
  text = trim(text);
  std::size_t digits = 0;
  while (digits < text.size() && ((text[digits] >= '0' && text[digits] <= '9') || text[digits] == '.'))
    ++digits;
  auto number = plain_number(text.substr(0, digits), '.');
  if (!number) return std::nullopt;
  std::string_view unit = trim(text.substr(digits));
  double scale = 0;
  if (unit.empty() || unit == "s") scale = 1;
  else if (unit == "ms") scale = 0.001;
  else if (unit == "m" || unit == "min") scale = 60;
  else if (unit == "h") scale = 3600;
  else return std::nullopt;
  return duration(*number * scale);
}

std::optional<double> parse_volume(std::string_view text) {
  // Seventy digits would be a number, but none that a row can hold as a
  // volume: refused here, where it is typed, not written as something else.
  const auto v = plain_number(trim(text), ',');
  if (!v || *v > largest_volume) return std::nullopt;
  return v;
}

std::optional<double> parse_number(std::string_view text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

std::string shortest(double value) {
  std::array<char, 64> text{};
  auto [end, ec] = std::to_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() ? std::string(text.data(), end) : std::string("?");
}

std::string format_duration(duration d) {
  const double s = d.count();
  char text[64];
  if (s < 1 && s > 0) std::snprintf(text, sizeof text, "%s s", shortest(std::round(s * 1000) / 1000).c_str());
  else if (s < 120) std::snprintf(text, sizeof text, "%s s", shortest(std::round(s * 10) / 10).c_str());
  else if (s < 7200) std::snprintf(text, sizeof text, "%s min", shortest(std::round(s / 6) / 10).c_str());
  else std::snprintf(text, sizeof text, "%s h", shortest(std::round(s / 360) / 10).c_str());
  return text;
}

std::vector<std::string_view> comma_list(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t comma = text.find(',');
    parts.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return parts;
    text.remove_prefix(comma + 1);
  }
}
