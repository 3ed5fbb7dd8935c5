#pragma once

#include <cfenv>

// The driver runs with the invalid, division-by-zero and overflow traps
// enabled. Code that converts untrusted bytes must not rely on those traps:
// an x87 exception is delivered late (at the next x87 instruction), and a
// value stored while one is pending can be garbage. Such code computes inside
// an fp_hold, which masks every trap and starts with clear flags, examines
// the result itself, and leaves the environment exactly as it found it.
struct fp_hold {
  fenv_t saved;
  fp_hold() { feholdexcept(&saved); }
  ~fp_hold() { fesetenv(&saved); }
  fp_hold(const fp_hold&) = delete;
  fp_hold& operator=(const fp_hold&) = delete;
};
