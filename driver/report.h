#pragma once

#include <cstdint>

// The kinds of error that end a run, spelled as the report writes them.
enum class error_kind {
  EConvertError,
  EOverflow,
  EInvalidOp,
  EInOutError,
  EControlC,
  EQuit,
  EDivByZero,
  EZeroDivide,
  EUnderflow,
  EPrivilege,
  EStackOverflow,
  EAccessViolation,
};

const char* kind_name(error_kind kind);

// Every error ends here: one two-line report on standard error, written in
// one call, then the end of the process. An error that did not come from a
// signal ends with exit status 1; one that did (or that stands for a
// floating-point trap) ends by that signal, unless it was inherited as
// ignored, and then with exit status 1.

// A number argument that is not a number.
[[noreturn]] void fail_conversion(const char* argument);
// Overflow or invalid operation, found where the run converts, stores or
// rounds: reported and ended exactly as the floating-point trap would be.
[[noreturn]] void fail_floating_point(error_kind kind);
// The answer line could not be written.
[[noreturn]] void fail_output(int error_number);
// A handled signal, from its handler: code and data addresses of the fault.
[[noreturn]] void fail_signal(int signal_number, error_kind kind, std::uintptr_t code,
                              std::uintptr_t data);

// The report's text, in its character set already: at most 1023 bytes
// (a longer report is cut, losing its final "." and line feed).
inline constexpr std::uint32_t report_max = 1023;
std::uint32_t compose_report(char* out, const char* format, const char* kind,
                             const char* module, std::uint32_t address, const char* text);
