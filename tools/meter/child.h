#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts command (looked up in PATH). A command that cannot be run ends with
// status 127 (not found) or 126 (found but not runnable), as in a shell.
// Returns the child's pid, or -1 with *error set if it could not fork.
pid_t start_command(const std::vector<std::string>& command, std::string& error);

// The status a shell would report for a wait() status: the exit code, or
// 128 plus the signal that killed it.
int shell_status(int wait_status);
