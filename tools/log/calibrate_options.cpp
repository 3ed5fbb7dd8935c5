#include "calibrate_options.h"

#include <algorithm>
#include <cmath>

void add_calibrate_options(CLI::App& app, calibrate_text& t) {
  app.add_option("--buffers", t.buffers,
                 "the buffers by nominal value, in the order they are measured: 7.00,4.01,10.01 (2 to 5; default: "
                 "the set's own)")
      ->type_name("LIST");
  app.add_option("--buffer-set", t.buffer_set, "the series of buffers: technical (the default) or primary")
      ->type_name("NAME");
  app.add_option("--electrode", t.electrode, "the electrode's id, under which the record keeps the check")
      ->type_name("ID");
  app.add_option("--drift-limit", t.drift_limit, "a reading is taken once it drifts this little")
      ->type_name("MV_PER_MIN")
      ->capture_default_str();
  app.add_option("--min-wait", t.min_wait, "the shortest time in each buffer before a reading is taken")
      ->type_name("DURATION")
      ->capture_default_str();
  app.add_option("--max-wait", t.max_wait, "then the reading is taken as unstable")
      ->type_name("DURATION")
      ->capture_default_str();
  app.add_flag("--json", t.json, "print the result as one JSON object (the prompts go to standard error)");
}

std::optional<calibration_settings> check_calibration(const calibrate_text& t, std::string* why) {
  calibration_settings c;
  const std::string set_name = t.buffer_set.empty() ? std::string(default_buffer_set) : t.buffer_set;
  c.set = find_buffer_set(set_name);
  if (!c.set) return *why = "unknown buffer set '" + set_name + "': the known ones are " + set_list(), std::nullopt;
  std::vector<std::string> names;
  if (t.buffers.empty()) {
    names = c.set->defaults;
  } else {
    for (const std::string_view name : comma_list(t.buffers)) names.emplace_back(name);
  }
  for (const std::string& name : names) {
    const buffer* b = find_buffer(*c.set, name);
    if (!b)
      return *why = "no buffer '" + name + "' in the " + c.set->name + " set: its buffers are " +
                    nominal_list(*c.set) + (t.buffer_set.empty() ? " (--buffer-set primary for the others)" : ""),
             std::nullopt;
    for (const buffer* taken : c.buffers)
      if (taken == b) return *why = "buffer " + b->nominal + " is named twice", std::nullopt;
    c.buffers.push_back(b);
  }
  if (c.buffers.size() < 2 || c.buffers.size() > 5)
    return *why = "a check takes 2 to 5 buffers, not " + std::to_string(c.buffers.size()), std::nullopt;
  double low = 99, high = -99;
  const buffer* lowest = nullptr;
  const buffer* highest = nullptr;
  for (const buffer* b : c.buffers) {
    const double v = parse_number(b->nominal).value_or(0.0);
    if (v < low) low = v, lowest = b;
    if (v > high) high = v, highest = b;
  }
  if (high - low < 1.0)
    return *why = "buffers " + lowest->nominal + " to " + highest->nominal + " span less than 1 pH: they give no slope",
           std::nullopt;
  const auto limit = parse_number(t.drift_limit);
  if (!limit || *limit <= 0)
    return *why = "bad value '" + t.drift_limit + "' for --drift-limit (mV per minute, such as 1.0)", std::nullopt;
  c.drift_limit = *limit;
  const auto min_wait = parse_duration(t.min_wait), max_wait = parse_duration(t.max_wait);
  if (!min_wait || !max_wait || max_wait->count() <= 0 || max_wait->count() > 24 * 3600)
    return *why = "bad value for --min-wait or --max-wait (a duration such as 15s or 3m)", std::nullopt;
  if (*min_wait > *max_wait) return *why = "--min-wait is longer than --max-wait", std::nullopt;
  c.min_wait = *min_wait;
  c.max_wait = *max_wait;
  // The drift needs a few readings; in a short wait it looks at all of it.
  c.drift_window = std::min(c.drift_window, std::max(*min_wait, duration(2.0)));
  // The id goes into the record, the CSV's header comments and messages.
  if (t.electrode.size() > 64 ||
      std::any_of(t.electrode.begin(), t.electrode.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f; }))
    return *why = "--electrode: an id of at most 64 characters on one line", std::nullopt;
  c.electrode = t.electrode;
  c.json = t.json;
  return c;
}
