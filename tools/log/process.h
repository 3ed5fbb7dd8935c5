#pragma once

// Runs another program with a bound on its time: the driver for each
// question, gnuplot for each plot.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct finished {
  bool started = false;    // false: no process (why in err)
  bool timed_out = false;  // killed after the bound
  int status = 0;          // wait status
  std::string out, err;    // its standard output and error
};

// Runs PROGRAM (a path) with ARGS in the current working directory,
// standard input on /dev/null, in a process group of its own (so that
// Ctrl-C at the terminal reaches the logger, which then finishes cleanly,
// and not the program) with the signal dispositions any host would give
// it. After `bound`, kills the group.
finished run_bounded(const std::string& program, const std::vector<std::string>& args,
                     std::chrono::milliseconds bound);

// The file to run for NAME: NAME itself when it holds a '/', else the
// first executable NAME on PATH. Empty, with why set, when there is none or
// it cannot be run.
std::optional<std::string> find_program(const std::string& name, std::string* why);
