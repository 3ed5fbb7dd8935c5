#include "channels.h"

#include "quantity.h"

const std::vector<channel>& all_channels() {
  static const std::vector<channel> table = {
      {"ph", 0, "pH", "ph_pH"},
      {"mv", 1, "mV", "mv_mV"},
      {"temp", 2, "°C", "temp_degC"},
  };
  return table;
}

const channel& ph_channel() { return all_channels().front(); }

std::optional<std::vector<channel>> parse_channels(std::string_view list, std::string* why) {
  std::vector<channel> chosen;
  for (const std::string_view name : comma_list(list)) {
    const channel* found = nullptr;
    for (const channel& c : all_channels())
      if (c.name == name) found = &c;
    if (!found) {
      *why = "unknown channel '" + std::string(name) + "' (ph, mv or temp)";
      return std::nullopt;
    }
    for (const channel& c : chosen)
      if (c.number == found->number) {
        *why = "channel '" + std::string(name) + "' given twice";
        return std::nullopt;
      }
    chosen.push_back(*found);
  }
  return chosen;
}
