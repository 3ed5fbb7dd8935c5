#pragma once

// One run: converts the number arguments, answers the keyword with one line
// on standard output and returns the exit status. Errors do not return.
int run(int argc, char** argv);
