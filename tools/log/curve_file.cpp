#include "curve_file.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "csv.h"
#include "files.h"
#include "rows.h"
#include "tools/common/escape.h"

namespace {

// Far beyond any curve: a 500-point titration is 40 kB.
constexpr std::size_t max_bytes = 64u << 20;
constexpr double max_volume = 1e5;  // mL
constexpr double min_ph = -2.0, max_ph = 16.0;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Fields split at sep, double quotes undone, blanks around them dropped.
std::vector<std::string> split(std::string_view line, char sep) {
  std::vector<std::string> fields = csv_split(line, sep);
  for (std::string& f : fields) f = std::string(trim(f));
  return fields;
}

// A plain decimal number: sign, digits, one decimal mark, an exponent.
// No infinities, no NaN, no hexadecimal, no thousands separators.
std::optional<double> number(std::string_view text, char decimal) {
  text = trim(text);
  std::string s;
  bool digits = false, mark = false, exponent = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits = true;
      s += c;
    } else if ((c == '+' || c == '-') && (i == 0 || (exponent && (s.back() == 'e')))) {
      s += c;
    } else if (c == decimal && !mark && !exponent) {
      mark = true;
      s += '.';
    } else if ((c == 'e' || c == 'E') && digits && !exponent) {
      exponent = true;
      s += 'e';
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  if (s.front() == '+') s.erase(0, 1);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string shown(std::string_view cell) {
  // A cell quoted back in the message, made safe to print: control bytes
  // and what else from outside could act on a terminal are escaped, and
  // past 40 bytes (cut where a character begins) the rest is left out.
  constexpr std::size_t longest = 40;
  if (cell.size() <= longest) return escape_for_terminal(cell);
  std::size_t cut = longest;
  while (cut > longest - 3 && (static_cast<unsigned char>(cell[cut]) & 0xC0) == 0x80) --cut;
  return escape_for_terminal(cell.substr(0, cut)) + "...";
}

struct line_reader {
  std::string_view text;
  std::size_t at = 0;
  int number = 0;
  bool next(std::string_view& line) {
    if (at >= text.size()) return false;
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    ++number;
    return true;
  }
};

}  // namespace

std::optional<std::vector<titration_point>> parse_curve(std::string_view text, const std::string& name,
                                                        std::string* why, curve_source* source) {
  curve_source local;
  curve_source& src = source ? *source : local;
  src = {};
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  auto fail = [&](int line, const std::string& what) {
    *why = name + (line > 0 ? ":" + std::to_string(line) : "") + ": " + what;
    return std::nullopt;
  };
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return fail(0, "the file is empty");

  line_reader lines{text};
  std::string_view line;
  // The first line with something on it: a header or the first point.
  while (lines.next(line) && (trim(line).empty() || trim(line).front() == '#')) {
  }
  if (trim(line).empty() || trim(line).front() == '#') return fail(0, "the file holds no numbers");

  const std::vector<std::string> own = split(line, ',');
  std::vector<titration_point> points;
  std::size_t vcol = 0, pcol = 1;
  char sep = ',', decimal = '.';
  int last_line = 0;
  auto add = [&](double v, double ph, int at) -> bool {
    if (v < 0 || v > max_volume) return fail(at, "volume " + shown(std::to_string(v)) + " mL is out of range"), false;
    if (ph < min_ph || ph > max_ph) return fail(at, "pH " + std::to_string(ph) + " is out of range"), false;
    if (!points.empty() && v < points.back().volume)
      return fail(at, "the volumes are not increasing (" + fixed(v, 3) + " mL after " +
                          fixed(points.back().volume, 3) + " mL)"),
             false;
    points.push_back({v, ph});
    last_line = at;
    return true;
  };

  if (own == titration_header()) {
    // Our own CSV: the pH where its status is ok, rows taken back (marked
    // undone) left out.
    src.ours = true;
    src.volume_column = own[2];
    src.ph_column = own[3];
    while (lines.next(line)) {
      if (trim(line).empty()) continue;
      const auto row = split(line, ',');
      if (row.size() < 6) return fail(lines.number, "a row cut short (" + std::to_string(row.size()) + " fields)");
      if (row[4] == "undone" || row[5] == "undone" || (row.size() > 8 && row[8] == "undone")) {
        ++src.undone;
        continue;
      }
      if (row[4] != "ok") {
        ++src.without_ph;
        continue;
      }
      const auto v = number(row[2], '.');
      const auto ph = number(row[3], '.');
      if (!v) return fail(lines.number, "'" + shown(row[2]) + "' in the volume column is not a number");
      if (!ph) return fail(lines.number, "'" + shown(row[3]) + "' in the pH column is not a number");
      if (!add(*v, *ph, lines.number)) return std::nullopt;
    }
  } else {
    // Someone else's: the separator from the first line.
    const std::string_view first = line;
    sep = first.find(';') != std::string_view::npos    ? ';'
          : first.find('\t') != std::string_view::npos ? '\t'
                                                        : ',';
    decimal = sep == ',' ? '.' : ',';
    const auto head = split(first, sep);
    bool numeric = head.size() >= 2;
    for (const std::string& f : head) numeric = numeric && number(f, decimal).has_value();
    bool have_first = false;
    if (!numeric) {
      // A header: the volume's column and the pH's, by their names.
      std::optional<std::size_t> v, p;
      for (std::size_t i = 0; i < head.size(); ++i) {
        const std::string h = lower(head[i]);
        if (!p && h.find("ph") != std::string::npos && h.find("dph") == std::string::npos) {
          p = i;
        } else if (!v && (h.find("vol") != std::string::npos || h.find("ml") != std::string::npos || h == "v")) {
          v = i;
        }
      }
      if (!v || !p) {
        // Two columns of which the first row is not all numbers: text in a
        // cell when it is a number and a word, else a header naming
        // neither column.
        return fail(lines.number, "the header names no volume and pH column (such as 'volume_mL' and 'pH'), "
                                  "and the line is no two numbers");
      }
      vcol = *v;
      pcol = *p;
      src.volume_column = head[vcol];
      src.ph_column = head[pcol];
    } else {
      have_first = true;
    }
    auto take = [&](const std::vector<std::string>& row, int at) -> bool {
      if (row.size() <= std::max(vcol, pcol))
        return fail(at, "expected " + std::to_string(std::max(vcol, pcol) + 1) + " columns, found " +
                            std::to_string(row.size())),
               false;
      const auto v = number(row[vcol], decimal);
      const auto ph = number(row[pcol], decimal);
      if (!v) return fail(at, "'" + shown(row[vcol]) + "' in the volume column is not a number"), false;
      if (!ph) return fail(at, "'" + shown(row[pcol]) + "' in the pH column is not a number"), false;
      return add(*v, *ph, at);
    };
    if (have_first && !take(head, lines.number)) return std::nullopt;
    while (lines.next(line)) {
      if (trim(line).empty() || trim(line).front() == '#') continue;
      if (!take(split(line, sep), lines.number)) return std::nullopt;
    }
  }
  if (points.empty()) return fail(0, "the file holds no points");
  if (points.size() == 1) return fail(last_line, "only one point: a curve needs at least two");
  return points;
}

std::optional<std::vector<titration_point>> read_curve(const std::string& path, std::string* why,
                                                       curve_source* source) {
  // A FIFO or a device would block or never end: only a regular file,
  // and none larger than any curve.
  const auto text = read_regular_file(path, max_bytes, why);
  if (!text) return std::nullopt;
  return parse_curve(*text, path, why, source);
}
