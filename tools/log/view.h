#pragma once

// The live view on a terminal (ncurses): the latest values with their
// units, the elapsed time, the counts, and a chart of the recent values or
// the titration curve so far. It redraws from this state on every change
// and on a resize, and shrinks to what fits; on a terminal too small for a
// chart it shows the latest values on one line.

#include <string>
#include <vector>

#include "answer.h"
#include "channels.h"

struct view_state {
  bool titration = false;
  std::vector<channel> channels;
  std::vector<reading> latest;                // one per channel
  std::vector<std::vector<double>> history;   // per channel, oldest first; NaN: no value
  std::vector<std::pair<double, double>> curve;  // titration: (mL, pH)
  double volume = 0;                          // titration: mL so far
  double elapsed = 0;                         // seconds
  long samples = 0, absent = 0, errors = 0;
  std::string status;                         // "settling", "waiting for the volume", ...
  std::string prompt;                         // the line the user is typing, with its question
  std::string message;                        // the last thing worth saying
  std::string keys;                           // "q quit", ...
};

// Counts a reading that is absent or an error, and shows why the error is
// one.
void tally(view_state& state, const reading& r);

// Takes over the terminal on standard input and output. False when it
// cannot (no terminal, an unknown TERM): the caller falls back to plain
// lines.
bool view_open();
void view_draw(const view_state& state);
// The next key, without waiting; -1 when there is none. A resize redraws
// by itself.
int view_key(const view_state& state);
void view_close();

// The erase and enter keys as view_key returns them.
bool is_enter_key(int key);
bool is_erase_key(int key);

// A row of text `width` columns wide with a value's chart mark placed in
// it: the pure part of the chart, so that it can be tested without a
// terminal. Rows are counted from the top; NaN values leave gaps.
std::vector<std::string> chart_rows(const std::vector<double>& values, int width, int height, double low,
                                    double high);
