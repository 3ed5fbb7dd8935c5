#pragma once

#include <string>
#include <vector>

#include "status.h"

// What one check found: one line with a verdict, the lines that back it, and
// for a problem the fix in one sentence.
enum class verdict { ok, problem, cannot_tell };

struct finding {
  std::string check;                 // short name: "path", "console", ...
  verdict result = verdict::ok;
  std::string summary;               // the one line
  std::vector<std::string> details;  // what was seen
  std::string fix;                   // for a problem: what to do
  exit_status status = status_ok;    // for a problem: what it stands for
};

inline const char* verdict_name(verdict v) {
  switch (v) {
    case verdict::ok: return "ok";
    case verdict::problem: return "problem";
    case verdict::cannot_tell: return "cannot tell";
  }
  return "";
}

inline finding problem(std::string check, std::string summary, std::string fix, exit_status status) {
  finding f;
  f.check = std::move(check);
  f.result = verdict::problem;
  f.summary = std::move(summary);
  f.fix = std::move(fix);
  f.status = status;
  return f;
}
