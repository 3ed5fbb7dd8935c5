#include "timestamp.h"

#include <cstdio>

std::string iso_time(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string s(text, n);
  // strftime gives +0100; ISO 8601's extended form wants +01:00.
  if (s.size() >= 5) s.insert(s.size() - 2, ":");
  return s;
}

std::optional<std::time_t> parse_iso_time(std::string_view text) {
  const std::string s(text);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, consumed = 0;
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &consumed) != 6 ||
      consumed != 19)
    return std::nullopt;
  long offset = 0;
  const std::string zone = s.substr(19);
  if (zone != "Z") {
    int oh = 0, om = 0;
    char sign = 0;
    if (zone.size() != 6 || std::sscanf(zone.c_str(), "%c%2d:%2d", &sign, &oh, &om) != 3 ||
        (sign != '+' && sign != '-'))
      return std::nullopt;
    offset = (sign == '-' ? -1 : 1) * (oh * 3600L + om * 60L);
  }
  std::tm utc{};
  utc.tm_year = y - 1900;
  utc.tm_mon = mo - 1;
  utc.tm_mday = d;
  utc.tm_hour = h;
  utc.tm_min = mi;
  utc.tm_sec = sec;
  return timegm(&utc) - offset;
}
