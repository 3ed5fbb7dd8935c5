#include "answer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <sys/wait.h>

std::string_view status_name(reading_status status) {
  switch (status) {
    case reading_status::ok: return "ok";
    case reading_status::absent: return "absent";
    case reading_status::error: return "error";
  }
  return "error";
}

reading error_reading(std::string note) {
  reading r;
  r.status = reading_status::error;
  r.note = std::move(note);
  return r;
}

namespace {

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 4;
    if (extra == 4 || i + extra >= s.size() + (extra == 0 ? 1 : 0)) return false;
    for (std::size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::string to_utf8_line(std::string_view bytes) {
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.remove_suffix(1);
  const bool utf8 = valid_utf8(bytes);
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) out += ' ';
    else if (c < 0x80 || utf8) out += ch;
    else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

reading read_answer(std::string_view out) {
  if (out.empty()) return error_reading("no answer");
  if (out.back() != '\n' || out.find('\n') != out.size() - 1)
    return error_reading("not one answer line: '" + to_utf8_line(out) + "'");
  std::string_view text = out.substr(0, out.size() - 1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // Only the fixed-point form is a reading; the exponent form (beyond 2^120),
  // Nan and Inf are not values a pH meter gives.
  const std::size_t point = text.find('.');
  bool shape = !text.empty() && point != std::string_view::npos && text.size() - point == 6;
  for (std::size_t i = 0; shape && i < text.size(); ++i) {
    const char c = text[i];
    shape = (c >= '0' && c <= '9') || i == point || (i == 0 && c == '-');
  }
  double value = 0;
  if (shape) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    shape = ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
  }
  if (!shape) return error_reading("not a decimal answer: '" + to_utf8_line(text) + "'");
  reading r;
  if (text == "-777.00000") {
    r.status = reading_status::absent;
    return r;
  }
  r.status = reading_status::ok;
  r.value = value;
  r.text = std::string(text);
  return r;
}

reading failed_run(int wait_status, std::string_view err) {
  std::string how;
  if (WIFSIGNALED(wait_status)) {
    const int s = WTERMSIG(wait_status);
    const char* name = sigabbrev_np(s);
    how = std::string("ended by SIG") + (name ? name : std::to_string(s).c_str());
  } else if (WIFEXITED(wait_status)) {
    how = "exit status " + std::to_string(WEXITSTATUS(wait_status));
  } else {
    how = "ended oddly";
  }
  const std::string report = to_utf8_line(err);
  return error_reading(report.empty() ? how : how + ": " + report);
}
