#include "process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using steady = std::chrono::steady_clock;

bool runnable(const std::string& path, std::string* why) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    *why = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = path + ": not a regular file";
    return false;
  }
  if (access(path.c_str(), X_OK) != 0) {
    *why = path + ": not executable";
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> find_program(const std::string& name, std::string* why) {
  if (name.empty()) {
    *why = "an empty program name";
    return std::nullopt;
  }
  if (name.find('/') != std::string::npos) {
    if (!runnable(name, why)) return std::nullopt;
    return name;
  }
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::string first_problem;
  std::size_t begin = 0;
  while (begin <= dirs.size()) {
    std::size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(begin, end - begin);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    std::string problem;
    if (runnable(candidate, &problem)) return candidate;
    if (first_problem.empty() && access(candidate.c_str(), F_OK) == 0) first_problem = problem;
    begin = end + 1;
  }
  *why = first_problem.empty() ? "'" + name + "' is not on PATH" : first_problem;
  return std::nullopt;
}

finished run_bounded(const std::string& program, const std::vector<std::string>& args,
                     std::chrono::milliseconds bound) {
  finished result;
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    result.err = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.err = std::string("pipe: ") + std::strerror(errno);
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  std::vector<std::string> strings = {program};
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const auto start = steady::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGWINCH, SIGTSTP, SIGTTOU, SIGTTIN})
      signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    execv(argv[0], argv.data());
    const char* why = std::strerror(errno);
    (void)!write(2, why, std::strlen(why));
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    result.err = std::string("fork: ") + std::strerror(errno);
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }
  result.started = true;
  // Both sides set the group, so that a kill right after the fork finds it.
  setpgid(pid, pid);

  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + bound - steady::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      break;
    }
    // In steps that an int of milliseconds holds, whatever the bound.
    const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 3600000)) + 1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (pollfd& f : fds)
    if (f.fd >= 0) close(f.fd);

  // The pipes are closed, so the program is ending; still bounded, since
  // closing them is not exiting.
  while (!result.timed_out) {
    const pid_t done = waitpid(pid, &result.status, WNOHANG);
    if (done == pid) return result;
    if (done < 0 && errno != EINTR) return result;
    if (steady::now() > start + bound) result.timed_out = true;
    else usleep(1000);
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  while (waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
  }
  return result;
}
