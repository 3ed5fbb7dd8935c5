#include "serial_list.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "system_root.h"

namespace {

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string link_target(const std::string& path) {
  char target[PATH_MAX];
  const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// The USB device above a tty in sysfs: the nearest folder with an idVendor.
void find_usb(const std::string& root, const std::string& device_link, serial_device* d) {
  char resolved[PATH_MAX];
  if (!realpath(device_link.c_str(), resolved)) return;
  std::string folder = resolved;
  const std::string top = rooted(root, "/sys/devices");
  while (folder.size() > top.size() && folder.compare(0, top.size(), top) == 0) {
    if (const auto vendor = read_line(folder + "/idVendor")) {
      d->usb_id = *vendor + ":" + read_line(folder + "/idProduct").value_or("?");
      d->serial = read_line(folder + "/serial").value_or("");
      return;
    }
    folder.resize(folder.rfind('/'));
  }
}

// The kernel driver of a tty's device. Recent kernels put the generic port
// and controller devices of the serial-base bus between a UART and its
// driver: the name that helps is above them.
std::string driver_of(const std::string& device_link) {
  char resolved[PATH_MAX];
  if (!realpath(device_link.c_str(), resolved)) return {};
  std::string folder = resolved;
  for (int up = 0; up < 4 && folder.size() > 1; ++up) {
    const std::string target = link_target(folder + "/driver");
    if (!target.empty() && target.find("/serial-base/") == std::string::npos) return base_name(target);
    folder.resize(folder.rfind('/'));
  }
  return {};
}

}  // namespace

std::vector<serial_device> list_serial_devices(const std::string& root, const console_list& consoles) {
  // by-id names, keyed by the device they point to.
  std::vector<std::pair<std::string, std::string>> by_id;
  const std::string by_id_folder = rooted(root, "/dev/serial/by-id");
  for (const auto& name : entries(by_id_folder))
    by_id.emplace_back(base_name(link_target(by_id_folder + "/" + name)), "/dev/serial/by-id/" + name);

  std::vector<serial_device> found;
  const std::string class_folder = rooted(root, "/sys/class/tty");
  for (const auto& name : entries(class_folder)) {
    const std::string entry = class_folder + "/" + name;
    const std::string device_link = entry + "/device";
    if (access(device_link.c_str(), F_OK) != 0) continue;  // virtual: consoles, ptys, VTs
    // The legacy ports ttyS0 to ttyS31 all exist; type 0 means no UART.
    if (const auto type = read_line(entry + "/type"); type && *type == "0") continue;
    serial_device d;
    d.name = name;
    d.path = "/dev/" + name;
    for (const auto& [target, link] : by_id)
      if (target == name && d.by_id.empty()) d.by_id = link;
    d.driver = driver_of(device_link);
    find_usb(root, device_link, &d);
    if (const auto dev = read_line(entry + "/dev"))
      if (const auto number = parse_device_number(*dev)) d.number = static_cast<dev_t>(*number);
    d.console = is_console(consoles, d.number);
    const std::string dev_path = rooted(root, d.path);
    d.may_open = faccessat(AT_FDCWD, dev_path.c_str(), R_OK | W_OK, AT_EACCESS) == 0;
    if (!d.may_open) d.open_note = errno == ENOENT ? "no device node at " + d.path : std::strerror(errno);
    found.push_back(std::move(d));
  }
  std::stable_sort(found.begin(), found.end(), [](const serial_device& a, const serial_device& b) {
    return !a.by_id.empty() && b.by_id.empty();
  });
  return found;
}

std::string describe(const serial_device& d) {
  std::string line = d.by_id.empty() ? d.path : d.by_id + " -> " + d.path;
  std::string facts;
  auto add = [&facts](const std::string& fact) { facts += (facts.empty() ? "" : ", ") + fact; };
  if (!d.driver.empty()) add("driver " + d.driver);
  if (!d.usb_id.empty()) add("USB " + d.usb_id);
  if (!d.serial.empty()) add("serial number " + d.serial);
  if (d.console) add("the system console");
  if (d.may_open) add("this user may open it");
  else if (d.open_note.starts_with("no device node")) add(d.open_note);
  else add("this user may not open it (" + d.open_note + ")");
  return line + " (" + facts + ")";
}
