/*
 * Finds out who else uses a serial device and turns that into one finding. check_holders first
 * walks /proc through scan_processes, which sorts processes into holders, the far end of a
 * pseudo-terminal, known services and those it may not look into. It then looks for a lock file
 * under the device's resolved name. Only holders and a lock whose pid is alive become causes, and
 * a cause makes the verdict a problem; the rest is added as details. The root argument moves the
 * lock folders only, while processes are read from the real /proc.
 */
#include "holders.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "system_root.h"

namespace {

struct process {
  pid_t pid;
  std::string command;
};

// Picks the process directories out of /proc, where names such as "self" or "meminfo" stand beside
// the pids. An empty name counts as no number.
bool all_digits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  return true;
}

// Enough of a command line to tell the program: any process may make its
// own as long as it likes.
constexpr std::size_t command_shown = 512;

// The kernel separates arguments with NUL bytes: trailing ones are dropped and inner ones become
// spaces, so "cat\0/dev/ttyUSB0\0" reads "cat /dev/ttyUSB0". Kernel threads have an empty cmdline,
// so comm stands in, and "?" if that can't be read either.
std::string command_of(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  if (auto cmdline = read_small_file(base + "/cmdline"); cmdline && !cmdline->empty()) {
    while (!cmdline->empty() && cmdline->back() == '\0') cmdline->pop_back();
    for (char& c : *cmdline)
      if (c == '\0') c = ' ';
    if (cmdline->size() > command_shown) {
      cmdline->resize(command_shown);
      *cmdline += " ... (cut at " + std::to_string(command_shown) + " bytes)";
    }
    return *cmdline;
  }
  return read_line(base + "/comm").value_or("?");
}

// For a pseudo-terminal: its number, which the master side's fdinfo names
// as tty-index.
std::optional<unsigned> pty_number(dev_t number) {
  const unsigned m = major(number);
  // Majors 136 to 143 are the Unix98 pseudo-terminal slaves, 256 minors to each: major 137, minor
  // 4 is number 260. Any other device gives no number, which turns off the search for a master
  // side.
  if (m < 136 || m > 143) return std::nullopt;
  return (m - 136) * 256 + minor(number);
}

// Whether a descriptor is the master side of pseudo-terminal n.
bool holds_master(const std::string& base, const char* fd, unsigned n) {
  char target[64];
  // readlink adds no terminating NUL, so the length it returns bounds the view. A target cut at 63
  // bytes can't equal either short name below.
  const ssize_t len = readlink((base + "/fd/" + fd).c_str(), target, sizeof target - 1);
  if (len <= 0) return false;
  const std::string_view t(target, static_cast<std::size_t>(len));
  if (t != "/dev/ptmx" && t != "/dev/pts/ptmx") return false;
  const auto info = read_small_file(base + "/fdinfo/" + fd);
  if (!info) return false;
  const auto at = info->find("tty-index:");
  // The 10 skips "tty-index:" itself, and strtoul passes over the blank after it.
  return at != std::string::npos && std::strtoul(info->c_str() + at + 10, nullptr, 10) == n;
}

struct scan {
  std::vector<process> holders;
  std::vector<process> far_end;  // hold the master side of this pseudo-terminal
  std::vector<std::string> services;  // ModemManager, brltty
  int unseen = 0;                     // processes whose descriptors this user may not read
};

scan scan_processes(dev_t number) {
  scan s;
  const auto pty = pty_number(number);
  const pid_t self = getpid();
  DIR* proc = opendir("/proc");
  if (!proc) return s;
  while (const dirent* e = readdir(proc)) {
    if (!all_digits(e->d_name)) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
    const std::string base = std::string("/proc/") + e->d_name;
    const std::string comm = read_line(base + "/comm").value_or("");
    // Tested before the descriptors are opened, so a service running as another user is still
    // noticed when its fd directory is closed to this one.
    if (comm == "ModemManager" || comm == "brltty") s.services.push_back(comm + " (pid " + e->d_name + ")");
    if (pid == self) continue;
    DIR* fds = opendir((base + "/fd").c_str());
    if (!fds) {
      // Only a refusal counts as unseen; a process that ended since readdir named it fails with
      // another error and is passed over.
      if (errno == EACCES) ++s.unseen;
      continue;
    }
    bool holds = false, master = false;
    while (const dirent* fd = readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      struct stat st {};
      if (stat((base + "/fd/" + fd->d_name).c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
      // Compares device numbers, not paths, so a holder that opened the device through a symlink
      // is found too. stat follows the fd link to the open file itself.
      holds |= st.st_rdev == number;
      master |= pty && holds_master(base, fd->d_name, *pty);
    }
    closedir(fds);
    // The program at the other end of a pseudo-terminal (a simulated meter,
    // a terminal window) may hold this side too: it is the line's far end,
    // not a second user of it.
    if (master) s.far_end.push_back({pid, command_of(pid)});
    else if (holds) s.holders.push_back({pid, command_of(pid)});
  }
  closedir(proc);
  return s;
}

// A UUCP-style lock file, LCK..NAME, holding the pid as text (or, in old
// programs, as a binary int).
std::optional<pid_t> lock_owner(const std::string& path) {
  const auto text = read_small_file(path);
  if (!text || text->empty()) return std::nullopt;
  const char* p = text->c_str();
  while (*p == ' ') ++p;
  // Text is tried first, so a four-character "1234" is pid 1234 and not the bytes of an int. atol
  // stops at the first non-digit, such as a line end.
  if (std::isdigit(static_cast<unsigned char>(*p))) return static_cast<pid_t>(std::atol(p));
  if (text->size() == sizeof(int)) {
    int pid = 0;
    std::memcpy(&pid, text->data(), sizeof pid);
    return static_cast<pid_t>(pid);
  }
  return std::nullopt;
}

// Signal 0 delivers nothing and only tests that the pid exists; EPERM means it does, under another
// user. The pid > 0 test comes first because kill takes zero and negative values as process
// groups.
bool alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

// Found pids are appended to *holders, which must not be null; neither the far end nor a lock's
// owner goes in.
finding check_holders(const std::string& device, dev_t number, const std::string& root,
                      std::vector<pid_t>* holders) {
  finding f;
  f.check = "users";
  const scan s = scan_processes(number);
  std::vector<std::string> causes;
  for (const auto& p : s.far_end)
    f.details.push_back("the other end of this pseudo-terminal is pid " + std::to_string(p.pid) + ": " + p.command);
  for (const auto& p : s.holders) {
    f.details.push_back("held open by pid " + std::to_string(p.pid) + ": " + p.command);
    causes.push_back("pid " + std::to_string(p.pid));
    holders->push_back(p.pid);
  }

  char resolved[PATH_MAX];
  // Lock files carry the real device name, so a link under /dev/serial/by-id is followed first:
  // one to /dev/ttyUSB0 gives "ttyUSB0". If realpath fails, the path is used as given.
  std::string name = realpath(device.c_str(), resolved) ? resolved : device;
  if (name.rfind("/dev/", 0) == 0) name = name.substr(5);
  for (char& c : name)
    if (c == '/') c = '_';  // pts/3 -> pts_3, as lock files spell it
  for (const char* folder : {"/run/lock", "/var/lock"}) {
    const std::string lock = rooted(root, std::string(folder) + "/LCK.." + name);
    if (const auto pid = lock_owner(lock)) {
      if (alive(*pid)) {
        f.details.push_back("lock file " + std::string(folder) + "/LCK.." + name + " names pid " +
                            std::to_string(*pid) + ", which runs: " + command_of(*pid));
        causes.push_back("the lock's pid " + std::to_string(*pid));
      } else {
        f.details.push_back("stale lock file " + std::string(folder) + "/LCK.." + name + " names pid " +
                            std::to_string(*pid) + ", which has ended (the driver ignores locks)");
      }
      // One lock that yields a pid is enough: on many systems /var/lock leads to /run/lock, and
      // the same file would be reported twice.
      break;
    }
  }

  for (const auto& service : s.services) {
    if (service.rfind("ModemManager", 0) == 0)
      f.details.push_back(service + " is running: it probes new serial ports for modems and writes to "
                          "them; tell it to leave the meter's port alone (udev ENV{ID_MM_DEVICE_IGNORE}=\"1\") "
                          "or stop it");
    else
      f.details.push_back(service + " is running: it claims some USB serial adapters as braille displays; "
                          "if no braille display is used, remove it (sudo apt remove brltty)");
  }
  if (s.unseen > 0)
    f.details.push_back(std::to_string(s.unseen) + " processes of other users could not be examined "
                        "(run as root to see them)");
  f.details.push_back("two programs on one line take each other's replies");

  if (!causes.empty()) {
    f.result = verdict::problem;
    f.status = status_in_use;
    std::string list;
    for (const auto& c : causes) list += (list.empty() ? "" : ", ") + c;
    f.summary = "another program uses the line (" + list + ")";
    f.fix = "stop that program, or point it at another line, before the driver runs";
    return f;
  }
  // The verdict stays ok even with unseen processes; the summary then limits its claim to those
  // examined.
  f.summary = s.unseen > 0 ? "no other process holds it open, among those this user may examine"
                           : "no other process holds it open";
  return f;
}
