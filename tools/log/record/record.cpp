#include "record.h"

#include <cstdlib>

// A stand-in until the database is built: nothing is kept.

std::optional<std::string> record_location(const std::optional<std::string>& option, bool none) {
  if (none) return std::nullopt;
  if (option) return *option;
  if (const char* env = std::getenv("ACIDLINE_RECORD"); env && *env) return std::string(env);
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/acidline/record.sqlite";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : ".") + "/.local/share/acidline/record.sqlite";
}

std::optional<std::int64_t> enter_record(const std::string&, const record_entry&, std::string* why) {
  *why = "the record is not built yet";
  return std::nullopt;
}

std::optional<stored_entry> latest_entry(const std::string&, const std::string&, const std::string&,
                                         const std::string&, std::string* why) {
  why->clear();
  return std::nullopt;
}
