#include "exchange.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "instrument/query.h"
#include "instrument/ucommlinux.h"

exchange_record record_exchange(const std::string& device, std::int32_t channel, int listen_ms) {
  exchange_record r;
  const int fd = openport(device.c_str());
  if (fd < 0) {
    // openport goes on to configure the invalid descriptor, which leaves
    // EBADF in errno: ask the open itself why, without a controlling
    // terminal, and let go at once if it works this time.
    const int again = open(device.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    r.open_error = again < 0 ? errno : 0;
    if (again >= 0) close(again);
    return r;
  }
  r.opened = true;
  // Whatever already waits is in the driver's one read too, ahead of the
  // reply: taking it now changes nothing the driver would see.
  r.pending = std::string(receivetext());
  r.query = std::string(meter_query(channel));
  sendtext(r.query);
  using clock = std::chrono::steady_clock;
  const auto sent = clock::now();
  const auto end = sent + std::chrono::milliseconds(listen_ms);
  for (;;) {
    const auto now = clock::now();
    if (now >= end) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count() + 1;
    pollfd p{porthandle, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const std::string_view got = receivetext();
    const double ms = std::chrono::duration<double, std::milli>(clock::now() - sent).count();
    if (!got.empty()) {
      r.arrivals.push_back({ms, std::string(got)});
    } else if (p.revents & (POLLHUP | POLLERR)) {
      r.hung_up = true;
      break;
    }
  }
  closeport(fd);
  return r;
}
