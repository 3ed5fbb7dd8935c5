#pragma once

// acidline-log record list|show|export|amend|reject|verify: the lab's
// record looked up, exported, annotated and checked.

#include <memory>

namespace CLI {
class App;
}

struct record_request;

struct record_command {
  CLI::App* app = nullptr;                  // parsed() when it was given
  std::shared_ptr<record_request> request;  // what it asked, once parsed
};

// Adds `record` and its subcommands to the command line.
record_command add_record_command(CLI::App& app);

// Runs what was asked; returns the exit status: 0, 1 when the record
// cannot be read or verify finds a problem, 2 for bad input.
int run_record_command(const record_request& request);
