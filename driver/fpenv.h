#pragma once

// The program's floating-point environment: 64-bit mantissa, round to
// nearest even, traps on invalid operation, division by zero and overflow;
// underflow and inexact results are silent. Set at start-up, and again in a
// signal handler before it reports.
void set_floating_point_environment();
