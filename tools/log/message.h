#pragma once

// acidline-log's messages on standard error, one line each:
// "acidline-log: TEXT". A message names files, quotes cells and carries
// ids and what other programs said, any of which can hold any bytes: the
// whole line is shown through escape_for_terminal, so that none of it can
// drive the terminal or start a line of its own. Text already escaped
// where it was put together is shown unchanged.

#include <string>

void tell(const std::string& text);

// "acidline-log: warning: TEXT".
void tell_warning(const std::string& text);
