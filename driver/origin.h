#pragma once

#include <cstdint>

// Where an error arose, for the report: the module name (the name the
// program was invoked by, after its last "/"; "<unknown>" when the code
// address lies in no loaded file) and an address that stays the same from
// run to run (the offset into the file that holds it).
struct origin {
  const char* module;
  std::uint32_t address;
};

// Taken at start-up: a signal handler must find everything ready.
void record_program(const char* argv0);
origin origin_of(std::uintptr_t code_address);
