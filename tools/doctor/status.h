#pragma once

// The doctor's exit statuses, one for each kind of problem, so that a script
// can tell them apart. When several problems are found, the status is that
// of the first one in the order of the checks: it is the likeliest cause of
// the others. The manual page lists them; keep it in step.
enum exit_status : int {
  status_ok = 0,            // every checked channel answers in time with a well-formed number
  status_failure = 1,       // the doctor itself could not work (out of resources, ...)
  status_usage = 2,         // bad command line
  status_no_device = 3,     // nothing at the path
  status_not_a_device = 4,  // a regular file, a directory, ...: not a character device
  status_console = 5,       // the system console: not opened
  status_no_access = 6,     // this process may not open the device
  status_in_use = 7,        // another process holds the line or its lock
  status_line_settings = 8, // the line's settings hold the query or the reply back
  status_silent = 9,        // no answer at all
  status_late = 10,         // an answer, but after the driver's read
  status_pieces = 11,       // part of the answer before the driver's read, part after
  status_malformed = 12,    // the reply field is not a number
  status_cut_short = 13,    // the field holds only part of a longer number
  status_no_integer = 14,   // a reading whose ea form cannot be made: ea ends with a report and SIGFPE
};
