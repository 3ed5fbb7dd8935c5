#include "logging.h"

#include <cmath>
#include <cstdio>

#include "calibration_link.h"
#include "driver_run.h"
#include "rows.h"
#include "schedule.h"
#include "session.h"
#include "timestamp.h"

namespace {

// The chart keeps what fits on a wide terminal.
constexpr std::size_t history_length = 400;

void show(session& io, const sample& s) {
  view_state& v = io.view();
  v.latest = s.readings;
  ++v.samples;
  for (std::size_t i = 0; i < s.readings.size(); ++i) {
    const reading& r = s.readings[i];
    tally(v, r);
    auto& h = v.history[i];
    h.push_back(r.status == reading_status::ok ? r.value : NAN);
    if (h.size() > history_length) h.erase(h.begin());
  }
}

// The electrode's last check, when --electrode names one: said at the start,
// and written at the top of the CSV.
calibration_status electrode_check(const settings& s) {
  if (s.electrode.id.empty()) return {};
  calibration_status c = look_up_calibration(s.electrode, s.record);
  for (const std::string& w : c.warnings) std::fprintf(stderr, "acidline-log: warning: %s\n", w.c_str());
  return c;
}

// The guard against a reply taken for another question's: a pH that the mV
// of the same sample does not give through the electrode's check.
bool guard(const settings& s, const calibration_status& c, const sample& one, std::vector<std::string>& row,
           std::string& line) {
  if (!c.known || !is_suspect(one, s.channels, *c.known, s.electrode.consistency)) return false;
  mark_suspect(row, s.channels);
  line += "  pH suspect";
  return true;
}

}  // namespace

int run_log(const settings& s) {
  session io(s, false);
  const calibration_status calibration = electrode_check(s);
  if (const int status = io.start(log_header(s.channels), calibration.comments); status != 0) return status;
  long suspect = 0;
  io.view().status = "every " + format_duration(s.interval) +
                     (s.length ? ", for " + format_duration(*s.length) : std::string(", until q or Ctrl-C"));
  std::int64_t tick = 0, skipped = 0;
  bool failed = false;
  while (true) {
    sample one;
    one.wall = wall_now();
    one.seconds = io.seconds_offset() + io.since_start();
    for (const channel& c : s.channels) one.readings.push_back(ask_driver(s.driver, c.number, s.bound));
    show(io, one);
    std::vector<std::string> row = log_row(one);
    std::string line = log_line(one, s.channels);
    if (guard(s, calibration, one, row, line)) io.view().message = std::to_string(++suspect) + " suspect pH readings";
    if (!io.record(row, line)) {
      failed = true;
      break;
    }
    const std::int64_t next = next_tick(std::chrono::duration<double>(io.since_start()), s.interval, tick);
    skipped += missed_ticks(tick, next, s.interval, s.length);
    tick = next;
    const auto due = io.started() + std::chrono::duration_cast<steady::duration>(s.interval * static_cast<double>(tick));
    // The last sample is the last one before the end; the log still runs
    // to its end.
    const bool last = s.length && due >= io.started() + std::chrono::duration_cast<steady::duration>(*s.length);
    const auto until = last ? io.started() + std::chrono::duration_cast<steady::duration>(*s.length) : due;
    if (io.pause(until) == woke::stop || last) break;
  }
  const view_state& v = io.view();
  const int status = io.finish(failed);
  std::fprintf(stderr, "acidline-log: %ld samples, %ld absent readings, %ld errors%s%s\n", v.samples, v.absent,
               v.errors, s.csv.empty() ? "" : (", in " + s.csv).c_str(),
               s.plot.empty() || failed ? "" : (", plot " + s.plot).c_str());
  if (suspect > 0)
    std::fprintf(stderr, "acidline-log: %ld samples whose pH disagrees with their mV by more than %s pH: marked suspect\n",
                 suspect, shortest(s.electrode.consistency).c_str());
  if (!calibration.summary.empty()) std::fprintf(stderr, "acidline-log: %s\n", calibration.summary.c_str());
  if (skipped > 0)
    std::fprintf(stderr,
                 "acidline-log: %lld samples skipped: the readings took longer than the interval (a driver "
                 "that hung, or a slow machine: a longer --every helps)\n",
                 static_cast<long long>(skipped));
  return status;
}
