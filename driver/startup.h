#pragma once

// Everything the process does before the run, in its fixed order: take the
// locale from the environment, convert the report's start-up texts, switch a
// plain-ASCII locale's character type to "en_US", convert the texts that
// follow that switch, note where the program's code lies, set the
// floating-point environment and install the signal handlers.
void start_up(int argc, char** argv);
