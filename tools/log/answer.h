#pragma once

// What one run of the driver said about one channel, as the log records it.

#include <string>
#include <string_view>

enum class reading_status { ok, absent, error };

std::string_view status_name(reading_status status);

struct reading {
  reading_status status = reading_status::error;
  double value = 0;   // when ok
  std::string text;   // when ok: the driver's number as it answered it ("7.01000")
  std::string note;   // when error: why, in one line of UTF-8
};

// The answer line of `ead`: a decimal right-aligned in 10 characters and a
// line feed. −777.00000 is the absent value; anything else that is not a
// finite decimal in that form is an error.
reading read_answer(std::string_view out);

// An error reading with this note.
reading error_reading(std::string note);

// How a run ended, from its wait status and what it wrote on standard
// error (a report of two lines, in the locale's character set or
// ISO-8859-1), as an error reading.
reading failed_run(int wait_status, std::string_view err);

// Text from the driver as UTF-8: kept when it already is, otherwise read as
// ISO-8859-1, the driver's own character set. Control characters become
// spaces so that a note stays on one line.
std::string to_utf8_line(std::string_view bytes);
