#include "view.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <curses.h>
#include <langinfo.h>
#include <string_view>

#include "rows.h"
#include "tools/common/escape.h"

namespace {

bool is_open = false;
bool utf8 = false;

// The unit as this terminal can show it.
std::string unit_text(std::string_view unit) {
  if (utf8 || unit != "°C") return std::string(unit);
  return "C";
}

// Whatever the view shows may carry text from outside (a driver's report,
// a name): a control or an override in it would move the cursor or turn
// the line around, so it is shown escaped.
void put(int y, int x, const std::string& text) {
  if (y < 0 || y >= LINES || x >= COLS) return;
  mvaddnstr(y, x, escape_for_terminal(text).c_str(), COLS - x);
}

std::string clock_text(double seconds) {
  const long s = static_cast<long>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  return text;
}

std::string value_text(const reading& r, const channel& c) {
  std::string v = r.status == reading_status::ok ? r.text : std::string(status_name(r.status));
  return v + " " + unit_text(c.unit);
}

// A chart of `values` at (top, left), with its scale in the margin.
void draw_chart(int top, int left, int width, int height, const std::vector<double>& values,
                const std::string& label) {
  if (width < 4 || height < 2) return;
  std::vector<double> shown(values.end() - std::min<std::ptrdiff_t>(width, static_cast<std::ptrdiff_t>(values.size())),
                            values.end());
  double low = INFINITY, high = -INFINITY;
  for (double v : shown)
    if (std::isfinite(v)) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  if (!std::isfinite(low)) {
    put(top, 0, label);
    put(top + height / 2, left, "(no value yet)");
    return;
  }
  // A flat line in the middle rather than a scale of zero height.
  const double span = std::max(high - low, 0.01);
  const double mid = (high + low) / 2;
  low = std::min(low, mid - span / 2);
  high = std::max(high, mid + span / 2);
  const int decimals = high - low < 0.1 ? 3 : 2;
  put(top, 0, fixed(high, decimals));
  put(top + height - 1, 0, fixed(low, decimals));
  put(top + height / 2, 0, label);
  const auto rows = chart_rows(shown, width, height, low, high);
  for (int r = 0; r < height; ++r) put(top + r, left, rows[static_cast<std::size_t>(r)]);
}

void draw_curve(int top, int left, int width, int height, const view_state& s) {
  if (width < 8 || height < 3) return;
  double vmax = std::max(1.0, s.volume);
  for (const auto& [v, ph] : s.curve) vmax = std::max(vmax, v);
  std::vector<std::string> rows(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), ' '));
  for (std::size_t i = 0; i < s.curve.size(); ++i) {
    const auto [v, ph] = s.curve[i];
    const int x = std::clamp(static_cast<int>(std::lround(v / vmax * (width - 1))), 0, width - 1);
    const int y = std::clamp(static_cast<int>(std::lround((14 - ph) / 14 * (height - 1))), 0, height - 1);
    rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = i + 1 == s.curve.size() ? '@' : '*';
  }
  put(top, 0, "pH 14");
  put(top + height / 2, 0, "pH 7");
  put(top + height - 1, 0, "pH 0");
  for (int r = 0; r < height; ++r) put(top + r, left, rows[static_cast<std::size_t>(r)]);
  put(top + height, left, "0 mL");
  const std::string right = fixed(vmax, 1) + " mL";
  put(top + height, left + width - static_cast<int>(right.size()), right);
}

}  // namespace

std::vector<std::string> chart_rows(const std::vector<double>& values, int width, int height, double low,
                                    double high) {
  std::vector<std::string> rows(static_cast<std::size_t>(std::max(height, 0)),
                                std::string(static_cast<std::size_t>(std::max(width, 0)), ' '));
  if (width <= 0 || height <= 0 || !(high > low)) return rows;
  const std::size_t first = values.size() > static_cast<std::size_t>(width) ? values.size() - width : 0;
  for (std::size_t i = first; i < values.size(); ++i) {
    const double v = values[i];
    if (!std::isfinite(v)) continue;
    const double where = (high - v) / (high - low) * (height - 1);
    const int y = std::clamp(static_cast<int>(std::lround(where)), 0, height - 1);
    rows[static_cast<std::size_t>(y)][i - first] = '*';
  }
  return rows;
}

void tally(view_state& state, const reading& r) {
  if (r.status == reading_status::absent) ++state.absent;
  if (r.status == reading_status::error) {
    ++state.errors;
    state.message = "error: " + r.note;
  }
}

bool view_open() {
  std::setlocale(LC_ALL, "");
  utf8 = std::string_view(nl_langinfo(CODESET)) == "UTF-8";
  // newterm, not initscr: initscr ends the program when TERM is unknown.
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  // The numbers on the screen and in the files keep '.' as the point.
  std::setlocale(LC_NUMERIC, "C");
  if (!screen) return false;
  set_term(screen);
  cbreak();
  noecho();
  nodelay(stdscr, TRUE);
  keypad(stdscr, TRUE);
  curs_set(0);
  is_open = true;
  return true;
}

void view_close() {
  if (!is_open) return;
  endwin();
  is_open = false;
}

bool is_enter_key(int key) { return key == '\n' || key == '\r' || key == KEY_ENTER; }
bool is_erase_key(int key) { return key == KEY_BACKSPACE || key == 127 || key == 8; }

int view_key(const view_state& state) {
  if (!is_open) return -1;
  const int key = getch();
  if (key == KEY_RESIZE) {
    view_draw(state);
    return -1;
  }
  return key == ERR ? -1 : key;
}

void view_draw(const view_state& s) {
  if (!is_open) return;
  erase();
  std::string values;
  for (std::size_t i = 0; i < s.channels.size() && i < s.latest.size(); ++i)
    values += (i ? "   " : "") + value_text(s.latest[i], s.channels[i]);
  if (s.titration) values = fixed(s.volume, 2) + " mL   " + values;
  std::string counts = clock_text(s.elapsed) + "   " + std::to_string(s.samples) +
                       (s.titration ? " points" : " samples") + "   " + std::to_string(s.absent) + " absent";
  if (s.errors > 0) counts += "   " + std::to_string(s.errors) + " errors";

  // Below this a chart says nothing: one line with what matters.
  if (LINES < 8 || COLS < 30) {
    put(0, 0, values + "  " + counts);
    if (LINES > 1) put(1, 0, "(terminal too small for the chart)");
    refresh();
    return;
  }
  const std::string title = s.titration ? "acidline-log titration" : "acidline-log";
  // The counts beside the title where they fit, else in its place.
  if (static_cast<int>(title.size() + 2 + counts.size()) <= COLS) {
    attron(A_BOLD);
    put(0, 0, title);
    attroff(A_BOLD);
  }
  put(0, std::max(0, COLS - static_cast<int>(counts.size())), counts);
  attron(A_BOLD);
  put(1, 0, values);
  attroff(A_BOLD);
  put(2, 0, s.status);
  const int top = 4, left = 9;
  const int bottom = LINES - 3;  // the chart ends above the message, the prompt and the keys
  const int width = COLS - left - 1;
  if (s.titration) {
    draw_curve(top, left, width, bottom - top - 1, s);
  } else {
    // A chart needs a few rows: on a low terminal, the first channels only.
    const int n = std::min(static_cast<int>(s.channels.size()), (bottom - top) / 4);
    const int each = (bottom - top) / std::max(n, 1);
    for (int i = 0; i < n && i < static_cast<int>(s.history.size()); ++i) {
      const channel& c = s.channels[static_cast<std::size_t>(i)];
      draw_chart(top + i * each, left, width, each - 1, s.history[static_cast<std::size_t>(i)], unit_text(c.unit));
    }
  }
  put(LINES - 3, 0, s.message);
  put(LINES - 2, 0, s.prompt);
  attron(A_DIM);
  put(LINES - 1, 0, s.keys);
  attroff(A_DIM);
  if (!s.prompt.empty()) {
    curs_set(1);
    move(LINES - 2, std::min(COLS - 1, static_cast<int>(s.prompt.size())));
  } else {
    curs_set(0);
  }
  refresh();
}
