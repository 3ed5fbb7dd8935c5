#include "message.h"

#include <cstdio>

#include "tools/common/escape.h"

void tell(const std::string& text) {
  const std::string line = "acidline-log: " + escape_for_terminal(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void tell_warning(const std::string& text) { tell("warning: " + text); }
