#include "driver/signals.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ucontext.h>

#include "driver/fpenv.h"
#include "driver/report.h"

namespace {

constexpr int handled[] = {SIGINT, SIGFPE, SIGSEGV, SIGILL, SIGBUS, SIGQUIT};
constexpr int handled_count = sizeof handled / sizeof handled[0];
struct sigaction saved[handled_count];

alignas(64) char alternate_stack[64 * 1024];

// A fault this close to the stack pointer is the stack running out.
constexpr std::uintptr_t stack_fault_reach = 64 * 1024;

// x87 status word and SSE control/status share the layout of these flags.
constexpr unsigned flag_invalid = 0x01, flag_denormal = 0x02, flag_zero_divide = 0x04,
                   flag_overflow = 0x08, flag_underflow = 0x10;

error_kind floating_point_kind(const siginfo_t* info, const ucontext_t* uc) {
  if (info->si_code == FPE_INTDIV) return error_kind::EDivByZero;
  unsigned flags = 0;
  if (uc && uc->uc_mcontext.fpregs)
    flags = (uc->uc_mcontext.fpregs->swd | uc->uc_mcontext.fpregs->mxcsr) & 0x3F;
  // Examined in this order; the first flag set decides.
  if (flags & (flag_invalid | flag_denormal)) return error_kind::EInvalidOp;
  if (flags & flag_zero_divide) return error_kind::EZeroDivide;
  if (flags & flag_overflow) return error_kind::EOverflow;
  if (flags & flag_underflow) return error_kind::EUnderflow;
  // Inexact alone, or no flag at all: an invalid operation.
  return error_kind::EInvalidOp;
}

error_kind fault_kind(int signal_number, const siginfo_t* info, std::uintptr_t sp) {
  if (signal_number == SIGILL) return error_kind::EPrivilege;
  // A privileged instruction raises a general protection fault.
  if (signal_number == SIGSEGV && info->si_code == SI_KERNEL) return error_kind::EPrivilege;
  const auto data = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const std::uintptr_t distance = data > sp ? data - sp : sp - data;
  if (info->si_code > 0 && data != 0 && distance < stack_fault_reach)
    return error_kind::EStackOverflow;
  return error_kind::EAccessViolation;
}

void on_signal(int signal_number, siginfo_t* info, void* context) {
  set_floating_point_environment();
  const auto* uc = static_cast<const ucontext_t*>(context);
  const auto ip = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  const auto sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
  error_kind kind = error_kind::EAccessViolation;
  switch (signal_number) {
    case SIGINT: kind = error_kind::EControlC; break;
    case SIGQUIT: kind = error_kind::EQuit; break;
    case SIGFPE: kind = floating_point_kind(info, uc); break;
    default: kind = fault_kind(signal_number, info, sp); break;
  }
  fail_signal(signal_number, kind, ip, reinterpret_cast<std::uintptr_t>(info->si_addr));
}

}  // namespace

void install_signal_handlers() {
  stack_t stack{};
  stack.ss_sp = alternate_stack;
  stack.ss_size = sizeof alternate_stack;
  sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = on_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGQUIT);
  for (int i = 0; i < handled_count; ++i) sigaction(handled[i], &action, &saved[i]);
}

void restore_signal_dispositions() {
  for (int i = 0; i < handled_count; ++i) sigaction(handled[i], &saved[i], nullptr);
}
