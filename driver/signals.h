#pragma once

// Handlers for SIGINT, SIGFPE, SIGSEGV, SIGILL, SIGBUS and SIGQUIT, in that
// order, on an alternate stack (a stack fault leaves no room on the usual
// one), with SIGINT and SIGQUIT blocked while one runs. The dispositions
// found at start-up are kept; every other signal keeps what the process
// inherited.
void install_signal_handlers();
// Puts back the dispositions found at start-up.
void restore_signal_dispositions();
