#include "driver/report.h"

#include <csignal>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "driver/origin.h"
#include "driver/signals.h"
#include "driver/texts.h"

// Texts are compiled as UTF-8 and converted when the program starts.
static_assert(sizeof("\u00e9") == 3, "the texts must be compiled as UTF-8");

namespace {

constexpr const char* kind_names[] = {
    "EConvertError", "EOverflow",  "EInvalidOp",  "EInOutError",
    "EControlC",     "EQuit",      "EDivByZero",  "EZeroDivide",
    "EUnderflow",    "EPrivilege", "EStackOverflow", "EAccessViolation",
};

// Text that stops growing at its capacity; nothing here allocates, so a
// signal handler may use it.
struct writer {
  char* data;
  std::uint32_t capacity;
  std::uint32_t length = 0;

  void put(std::string_view s) {
    for (char c : s) {
      if (length == capacity) return;
      data[length++] = c;
    }
  }
};

// Replaces the %s, %p and %d of a format with the pieces, in order.
void fill(writer& w, const char* format, std::initializer_list<std::string_view> pieces) {
  const std::string_view* next = pieces.begin();
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'p' || p[1] == 'd')) {
      if (next != pieces.end()) w.put(*next++);
      ++p;
    } else {
      w.put(std::string_view(p, 1));
    }
  }
}

// Upper-case hexadecimal, at least `digits` digits.
std::string_view hex(std::uint64_t value, int digits, char (&out)[17]) {
  int n = 0;
  for (std::uint64_t v = value; v; v >>= 4) ++n;
  if (n < digits) n = digits;
  for (int i = n - 1; i >= 0; --i, value >>= 4) out[i] = "0123456789ABCDEF"[value & 0xF];
  return {out, static_cast<std::size_t>(n)};
}

std::string_view decimal(int value, char (&out)[16]) {
  char digits[16];
  int n = 0;
  unsigned v = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do { digits[n++] = static_cast<char>('0' + v % 10); v /= 10; } while (v);
  int k = 0;
  if (value < 0) out[k++] = '-';
  while (n) out[k++] = digits[--n];
  return {out, static_cast<std::size_t>(k)};
}

// Writes the report in one call and ends the process: by the signal, when
// the error stands for one, or with exit status 1.
[[noreturn]] void report(error_kind kind, const char* text, std::uintptr_t code, int signal_number) {
  // One report per run: an interrupt that comes now waits, and is lost with
  // the process unless it is the error being reported.
  sigset_t interrupts;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGQUIT);
  sigprocmask(SIG_BLOCK, &interrupts, nullptr);
  static char out[report_max + 1];
  const origin where = origin_of(code);
  const std::uint32_t n =
      compose_report(out, report_format(), kind_name(kind), where.module, where.address, text);
  [[maybe_unused]] ssize_t ignored = write(STDERR_FILENO, out, n);
  if (signal_number) {
    restore_signal_dispositions();
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    kill(getpid(), signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
  }
  _exit(1);
}

std::uintptr_t caller(void* return_address) {
  return reinterpret_cast<std::uintptr_t>(return_address);
}

}  // namespace

const char* kind_name(error_kind kind) { return kind_names[static_cast<int>(kind)]; }

std::uint32_t compose_report(char* out, const char* format, const char* kind,
                             const char* module, std::uint32_t address, const char* text) {
  char digits[17];
  const std::size_t t = std::strlen(text);
  const bool dot = t > 0 && text[t - 1] != '.';
  writer w{out, report_max};
  fill(w, format, {kind, module, hex(address, 8, digits), text, dot ? "." : ""});
  return w.length;
}

void fail_conversion(const char* argument) {
  static char text[report_max + 1];
  writer w{text, report_max};
  fill(w, conversion_format(), {argument});
  text[w.length] = '\0';
  report(error_kind::EConvertError, text, caller(__builtin_return_address(0)), 0);
}

void fail_floating_point(error_kind kind) {
  report(kind, kind_text(kind), caller(__builtin_return_address(0)), SIGFPE);
}

void fail_output(int error_number) {
  const char* fixed = output_error_text(error_number);
  static char text[64];
  if (!fixed) {
    char digits[16];
    writer w{text, sizeof text - 1};
    fill(w, output_error_format(), {decimal(error_number, digits)});
    text[w.length] = '\0';
  }
  report(error_kind::EInOutError, fixed ? fixed : text, caller(__builtin_return_address(0)), 0);
}

void fail_signal(int signal_number, error_kind kind, std::uintptr_t code, std::uintptr_t data) {
  const char* text = kind_text(kind);
  static char violation[256];
  if (kind == error_kind::EAccessViolation) {
    // The instruction as the first line gives it, so that the two agree and
    // stay the same from run to run; the data address as it was.
    char at[17], to[17];
    writer w{violation, sizeof violation - 1};
    fill(w, access_violation_format(), {hex(origin_of(code).address, 8, at), hex(data, 8, to)});
    violation[w.length] = '\0';
    text = violation;
  }
  report(kind, text, code, signal_number);
}
