#include "plot.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/wait.h>

#include "answer.h"
#include "process.h"
#include "rows.h"
#include "tools/log/analysis/equivalence.h"

namespace {

std::string extension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string stem(const std::string& path) {
  const std::string ext = extension(path);
  return path.substr(0, path.size() - ext.size());
}

// A gnuplot string in single quotes, where only '' needs escaping.
std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'') q += '\'';
    q += c;
  }
  return q + "'";
}

bool printable(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

std::string title_time(const csv_table& table) {
  if (table.rows.empty() || table.rows.front().empty()) return "";
  // "2026-12-22T09:15:02.250+01:00" as "2026-12-22 09:15:02 +01:00".
  const std::string t = table.rows.front().front();
  if (t.size() < 25 || t[10] != 'T') return t;
  return t.substr(0, 10) + " " + t.substr(11, 8) + " " + t.substr(t.size() - 6);
}

std::string preamble(const std::string& terminal, const std::string& csv_path, const std::string& plot_path,
                     int width, int height) {
  std::string s;
  s += "# Drawn by acidline-log from " + csv_path + ".\n";
  s += "# Edit at will; redraw with: gnuplot " + script_path(csv_path) + "\n";
  s += "# (or acidline-log plot " + csv_path + " -o " + plot_path + ", which rewrites this file).\n";
  s += "set encoding utf8\n";
  s += "set datafile separator comma\n";
  if (terminal == "svg")
    s += "set terminal svg size " + std::to_string(width) + "," + std::to_string(height) + " dynamic font 'sans,11'\n";
  else if (terminal == "pdfcairo")
    s += "set terminal pdfcairo size " + fixed(width / 100.0, 1) + "in," + fixed(height / 100.0, 1) + "in font 'sans,9'\n";
  else
    s += "set terminal pngcairo size " + std::to_string(width) + "," + std::to_string(height) + " font 'sans,10'\n";
  s += "set output " + quoted(plot_path) + "\n";
  s += "data = " + quoted(csv_path) + "\n";
  s += "set grid\n";
  // Only rows whose status is ok are points: NaN breaks the line, so an
  // absent reading is a gap, not a zero.
  s += "reading(col, st) = strcol(st) eq 'ok' ? column(col) : NaN\n";
  return s;
}

// The rows gnuplot is to read. A log cut off by a crash or a power cut
// ends in a row cut short, whose missing status gnuplot would refuse, and
// the whole picture with it: its plots stop at the last whole row.
std::string rows_of(const csv_table& table) {
  // gnuplot's skip counts the comment lines above the header too.
  std::string rows = "skip " + std::to_string(table.comments.size() + 1);
  if (!table.rows.empty() && table.rows.back().size() < table.header.size()) {
    if (table.rows.size() < 2) return rows;
    rows += " every ::0::" + std::to_string(table.rows.size() - 2);
  }
  return rows;
}

std::string log_script(const csv_table& table, const std::string& terminal, const std::string& csv_path,
                       const std::string& plot_path) {
  const std::size_t channels = (table.header.size() - 3) / 2;
  double last = 0;
  for (const auto& row : table.rows)
    if (row.size() > 1) last = std::max(last, std::atof(row[1].c_str()));
  const bool minutes = last > 600;
  const std::string rows = rows_of(table);
  std::string s = preamble(terminal, csv_path, plot_path, 1000, 120 + 260 * static_cast<int>(channels));
  s += "set multiplot layout " + std::to_string(channels) + ",1 title " +
       quoted("acidline-log, " + title_time(table)) + "\n";
  s += std::string("set xlabel ") + (minutes ? "'time since the start (min)'" : "'time since the start (s)'") + "\n";
  s += "set key off\nset lmargin 12\nset xrange [0:*]\n";
  for (std::size_t i = 0; i < channels; ++i) {
    const std::size_t col = 3 + 2 * i;
    std::string unit = "?";
    for (const channel& c : all_channels())
      if (c.column == table.header[col - 1]) unit = std::string(c.unit);
    s += "set ylabel " + quoted(unit) + "\n";
    // gnuplot refuses a plot without a single point, and the whole picture
    // with it: a channel that never read (no temperature probe) is an
    // empty panel instead. Counted when drawn, so the script stays right for
    // a CSV that grows.
    s += "stats data " + rows + " using (strcol(" + std::to_string(col + 1) + ") eq 'ok') nooutput\n";
    s += "if (STATS_sum > 0) { set autoscale y; unset label 1 } else { set yrange [0:1]; "
         "set label 1 'no reading' at graph 0.5, graph 0.5 center }\n";
    s += "plot data " + rows + " using ($2" + std::string(minutes ? "/60" : "") + "):(reading(" + std::to_string(col) +
         ", " + std::to_string(col + 1) + ")) with linespoints pointtype 7 pointsize 0.5 linewidth 1.5\n";
  }
  s += "unset multiplot\n";
  return s;
}

std::string titration_script(const csv_table& table, const std::string& terminal, const std::string& csv_path,
                             const std::string& plot_path) {
  const titration_analysis analysis = analyse_titration(titration_points(table));
  const std::string rows = rows_of(table);
  std::string s = preamble(terminal, csv_path, plot_path, 1000, 650);
  s += "set title " + quoted("acidline-log titration, " + title_time(table)) + "\n";
  s += "set xlabel 'volume added (mL)'\nset ylabel 'pH'\nset y2label 'dpH/dV (per mL)'\n";
  s += "set ytics nomirror\nset y2tics\nset key top left box opaque\n";
  // The analysis' figures, as they were printed at the end of the run
  // (comma-separated: the separator holds for these blocks too).
  s += "$equivalence << EOD\n";
  for (const equivalence_point& e : analysis.equivalences) s += fixed(e.volume, 4) + "," + fixed(e.ph, 4) + "\n";
  s += "EOD\n$half << EOD\n";
  for (const equivalence_point& e : analysis.equivalences)
    s += fixed(e.half_volume, 4) + "," + fixed(e.half_ph, 4) + "\n";
  s += "EOD\n";
  int n = 0;
  for (const equivalence_point& e : analysis.equivalences) {
    ++n;
    s += "set arrow " + std::to_string(n) + " from " + fixed(e.volume, 4) + ", graph 0 to " + fixed(e.volume, 4) +
         ", graph 1 nohead dashtype 2 linecolor rgb 'red'\n";
    s += "set label " + std::to_string(2 * n - 1) + " " +
         quoted(" equivalence " + fixed(e.volume, 2) + " mL, pH " + fixed(e.ph, 2)) + " at " +
         fixed(e.volume, 4) + ", " + fixed(e.ph, 4) + " left offset 1,-1 textcolor rgb 'red'\n";
    s += "set label " + std::to_string(2 * n) + " " +
         quoted(" half " + fixed(e.half_volume, 2) + " mL, pH " + fixed(e.half_ph, 2)) + " at " +
         fixed(e.half_volume, 4) + ", " + fixed(e.half_ph, 4) + " left offset 1,-1 textcolor rgb 'dark-green'\n";
  }
  bool slopes = false;
  for (const auto& row : table.rows) slopes = slopes || (row.size() > 7 && !row[7].empty());
  s += "plot data " + rows + " using 3:(reading(4, 5)) with linespoints pointtype 7 pointsize 0.6 linewidth 1.5 "
       "linecolor rgb 'blue' title 'pH'";
  if (slopes)
    s += ", \\\n     data " + rows + " using 7:8 axes x1y2 with lines linewidth 1 linecolor rgb 'gray40' title 'dpH/dV'";
  if (!analysis.equivalences.empty()) {
    s += ", \\\n     $equivalence using 1:2 with points pointtype 6 pointsize 2.5 linewidth 2 "
         "linecolor rgb 'red' title 'equivalence', \\\n";
    s += "     $half using 1:2 with points pointtype 4 pointsize 2 linewidth 2 linecolor rgb 'dark-green' "
         "title 'half-equivalence'";
  }
  s += "\n";
  return s;
}

}  // namespace

std::optional<std::string> plot_terminal(const std::string& plot_path) {
  const std::string ext = extension(plot_path);
  if (ext == ".png") return "pngcairo";
  if (ext == ".svg") return "svg";
  if (ext == ".pdf") return "pdfcairo";
  return std::nullopt;
}

std::string script_path(const std::string& csv_path) { return stem(csv_path) + ".gp"; }

std::string csv_beside(const std::string& plot_path) { return stem(plot_path) + ".csv"; }

std::string png_beside(const std::string& csv_path) { return stem(csv_path) + ".png"; }

std::optional<std::string> gnuplot_script(const csv_table& table, const std::string& csv_path,
                                          const std::string& plot_path, std::string* why) {
  const auto terminal = plot_terminal(plot_path);
  if (!terminal) {
    *why = "cannot tell the picture's format from '" + plot_path + "': name it .png, .svg or .pdf";
    return std::nullopt;
  }
  if (!printable(csv_path) || !printable(plot_path)) {
    *why = "a file name with control characters cannot go into a gnuplot script";
    return std::nullopt;
  }
  if (is_titration_header(table.header)) return titration_script(table, *terminal, csv_path, plot_path);
  if (!is_log_header(table.header)) {
    *why = csv_path + " is not a CSV that acidline-log wrote (its header is not a log's or a titration's)";
    return std::nullopt;
  }
  return log_script(table, *terminal, csv_path, plot_path);
}

bool draw_plot(const std::string& csv_path, const std::string& plot_path, std::string* why) {
  const auto table = read_csv(csv_path, why);
  if (!table) return false;
  const auto script = gnuplot_script(*table, csv_path, plot_path, why);
  if (!script) return false;
  // gnuplot has no picture to make of a file without a single reading.
  bool any = false;
  if (is_titration_header(table->header))
    any = !titration_points(*table).empty();
  else
    for (const auto& row : table->rows)
      for (std::size_t i = 3; !any && i < row.size() && i < table->header.size(); i += 2)
        any = row[i] == "ok";
  if (!any) {
    *why = "no plot: " + csv_path + " holds no reading";
    return false;
  }
  const std::string gp = script_path(csv_path);
  {
    std::ofstream out(gp, std::ios::binary | std::ios::trunc);
    out << *script;
    out.flush();
    if (!out) {
      *why = "cannot write " + gp + ": " + std::strerror(errno);
      return false;
    }
  }
  std::string problem;
  const auto gnuplot = find_program("gnuplot", &problem);
  if (!gnuplot) {
    *why = "no plot: gnuplot is not installed (Debian package gnuplot-nox); the script " + gp +
           " draws it once it is: gnuplot " + gp;
    return false;
  }
  const finished run = run_bounded(*gnuplot, {gp}, std::chrono::seconds(60));
  if (!run.started || run.timed_out || !WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
    std::string detail = to_utf8_line(run.err);
    if (run.timed_out) detail = "no end within 60 s";
    *why = "gnuplot could not draw " + plot_path + " from " + gp + (detail.empty() ? "" : ": " + detail);
    return false;
  }
  return true;
}
