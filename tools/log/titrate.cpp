#include "titrate.h"

#include <cstdio>
#include <vector>

#include "calibration_link.h"
#include "driver_run.h"
#include "rows.h"
#include "schedule.h"
#include "session.h"
#include "timestamp.h"
#include "stability.h"
#include "tools/log/analysis/equivalence.h"

namespace {

struct titration {
  const settings& s;
  session& io;
  std::vector<titration_record> points;  // as recorded, for undo and the analysis

  std::vector<titration_point> with_ph() const {
    std::vector<titration_point> out;
    for (const titration_record& r : points)
      if (r.ph.status == reading_status::ok) out.push_back({r.volume, r.ph.value});
    return out;
  }

  void refresh_view() {
    view_state& v = io.view();
    v.curve.clear();
    for (const titration_point& p : with_ph()) v.curve.emplace_back(p.volume, p.ph);
    v.samples = static_cast<long>(points.size());
  }

  bool add(titration_record r) {
    const auto before = with_ph();
    if (r.ph.status == reading_status::ok && !before.empty()) {
      const auto slope = first_derivative({before.back(), {r.volume, r.ph.value}});
      if (!slope.empty()) r.slope = slope.front();
    }
    points.push_back(r);
    io.view().latest = {r.ph};
    io.view().volume = r.volume;
    refresh_view();
    return io.record(titration_row(r), titration_line(r));
  }

  titration_record now_record(double volume, const reading& r, settling how) const {
    titration_record rec;
    rec.wall = wall_now();
    rec.seconds = io.seconds_offset() + io.since_start();
    rec.volume = volume;
    rec.ph = r;
    rec.how = how;
    return rec;
  }

  // Reads pH at the interval until the last readings agree or the time
  // limit passes. Empty when stopped first.
  std::optional<titration_record> settle(double volume) {
    std::vector<double> values;
    reading last;
    const auto begin = steady::now();
    const auto limit = begin + std::chrono::duration_cast<steady::duration>(s.settle_limit);
    std::int64_t tick = 0;
    io.view().status = "settling at " + fixed(volume, 2) + " mL";
    while (true) {
      const reading r = ask_driver(s.driver, ph_channel().number, s.bound);
      tally(io.view(), r);
      io.view().latest = {r};
      if (r.status == reading_status::ok) {
        values.push_back(r.value);
        last = r;
      } else if (values.empty()) {
        last = r;
      }
      if (is_stable(values, s.settle, s.band)) return now_record(volume, last, settling::stable);
      tick = next_tick(steady::now() - begin, s.interval, tick);
      const auto due = begin + std::chrono::duration_cast<steady::duration>(s.interval * static_cast<double>(tick));
      if (due > limit) return now_record(volume, last, settling::unstable);
      if (io.pause(due) == woke::stop) return std::nullopt;
    }
  }

  // Manual: a point at the start, then one after each addition typed.
  bool manual() {
    double volume = io.last_volume().value_or(0);
    auto first = settle(volume);
    if (!first) return true;  // stopped before the first point
    if (!add(*first)) return false;
    double step = s.step;
    while (true) {
      const std::string question = "Volume added (mL; Enter: " + fixed(step, 2) + ", u: undo, q: end): ";
      io.view().status = "at " + fixed(volume, 2) + " mL: add titrant, then type the volume added";
      io.prompt(question);
      const woke why = io.wait(steady::time_point::max(), true, question);
      if (why == woke::stop) return true;
      if (why == woke::time) continue;
      const std::string line = io.line();
      if (line == "q" || line == "Q") return true;
      if (line == "u" || line == "U") {
        if (points.empty()) {
          io.say("nothing to undo");
          continue;
        }
        if (!io.drop_last()) return false;
        points.pop_back();
        volume = points.empty() ? io.last_volume().value_or(0) : points.back().volume;
        // The view's head shows the point now last, not the one taken back.
        io.view().volume = volume;
        if (!points.empty()) io.view().latest = {points.back().ph};
        refresh_view();
        io.say("took back the last point; now at " + fixed(volume, 2) + " mL");
        continue;
      }
      double added = step;
      if (!line.empty()) {
        const auto v = parse_volume(line);
        if (!v) {
          io.say("'" + line + "' is not a volume: type mL such as 0.5 or 0,5, u or q");
          continue;
        }
        added = *v;
        if (added > 0) step = added;
      }
      volume += added;
      auto point = settle(volume);
      if (!point) return true;
      if (!add(*point)) return false;
      if (point->how == settling::unstable)
        io.say("pH not stable within " + fixed(s.band, 3) + " pH after " + format_duration(s.settle_limit) +
               ": recorded as unstable");
      else
        io.view().message.clear();
    }
  }

  // Continuous: the pump started with the run; the volume is the flow
  // times the time since.
  bool continuous() {
    const double flow = *s.flow;
    const double base = io.last_volume().value_or(0);
    io.view().status = "pump at " + shortest(flow) + " mL/min, every " + format_duration(s.interval);
    std::int64_t tick = 0;
    while (true) {
      const double at = io.since_start();
      const double volume = base + flow * at / 60;
      const reading r = ask_driver(s.driver, ph_channel().number, s.bound);
      tally(io.view(), r);
      titration_record rec = now_record(volume, r, settling::continuous);
      rec.seconds = io.seconds_offset() + at;  // the time the volume is for
      if (!add(rec)) return false;
      tick = next_tick(std::chrono::duration<double>(io.since_start()), s.interval, tick);
      const double due_s = s.interval.count() * static_cast<double>(tick);
      const bool past_volume = s.max_volume && base + flow * due_s / 60 > *s.max_volume;
      const bool past_time = s.length && due_s > s.length->count();
      if (past_volume || past_time) return true;
      const auto due = io.started() + std::chrono::duration_cast<steady::duration>(duration(due_s));
      if (io.pause(due) == woke::stop) return true;
    }
  }
};

}  // namespace

int run_titration(const settings& s) {
  session io(s, true);
  calibration_status calibration;
  if (!s.electrode.id.empty()) {
    calibration = look_up_calibration(s.electrode, s.record);
    for (const std::string& w : calibration.warnings) std::fprintf(stderr, "acidline-log: warning: %s\n", w.c_str());
  }
  if (const int status = io.start(titration_header(), calibration.comments); status != 0) return status;
  titration t{s, io, {}};
  const bool ok = s.flow ? t.continuous() : t.manual();
  const auto points = t.with_ph();
  const long absent = io.view().absent, errors = io.view().errors;
  const int status = io.finish(!ok);
  if (!ok) return status;
  const titration_analysis analysis = analyse_titration(points);
  std::string text = std::to_string(t.points.size()) + " points";
  if (absent > 0 || errors > 0)
    text += " (" + std::to_string(absent) + " absent readings, " + std::to_string(errors) + " errors)";
  text += "\n" + describe_analysis(analysis, points.size());
  if (!calibration.summary.empty()) text += calibration.summary + "\n";
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  return status;
}
