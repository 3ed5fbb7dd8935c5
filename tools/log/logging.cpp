#include "logging.h"

#include <cmath>
#include <cstdio>

#include "driver_run.h"
#include "entry.h"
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

}  // namespace

int run_log(const settings& s) {
  const double began = wall_now();
  session io(s, false);
  if (const int status = io.start(log_header(s.channels)); status != 0) return status;
  io.view().status = "every " + format_duration(s.interval) +
                     (s.length ? ", for " + format_duration(*s.length) : std::string(", until q or Ctrl-C"));
  std::int64_t tick = 0, skipped = 0;
  bool failed = false, stopped = false;
  while (true) {
    sample one;
    one.wall = wall_now();
    one.seconds = io.seconds_offset() + io.since_start();
    for (const channel& c : s.channels) one.readings.push_back(ask_driver(s.driver, c.number, s.bound));
    show(io, one);
    if (!io.record(log_row(one), log_line(one, s.channels))) {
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
    if (io.pause(until) == woke::stop) {
      stopped = !last;
      break;
    }
    if (last) break;
  }
  const view_state& v = io.view();
  const int status = io.finish(failed);
  std::fprintf(stderr, "acidline-log: %ld samples, %ld absent readings, %ld errors%s%s\n", v.samples, v.absent,
               v.errors, s.csv.empty() ? "" : (", in " + s.csv).c_str(),
               s.plot.empty() || failed ? "" : (", plot " + s.plot).c_str());
  if (skipped > 0)
    std::fprintf(stderr,
                 "acidline-log: %lld samples skipped: the readings took longer than the interval (a driver "
                 "that hung, or a slow machine: a longer --every helps)\n",
                 static_cast<long long>(skipped));
  // Without --for, q or Ctrl-C is how a log ends; with it, they cut it short.
  record_entry e;
  e.kind = "log";
  e.interrupted = failed || (stopped && s.length);
  e.result = {{"samples", v.samples}, {"absent", v.absent}, {"errors", v.errors}, {"skipped", skipped}};
  enter_run(s, e, began, wall_now());
  return status;
}
