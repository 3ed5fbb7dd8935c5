#include "exchange.h"

#include <cerrno>
#include <chrono>
#include <poll.h>

#include "instrument/query.h"
#include "instrument/ucommlinux.h"

exchange_record record_exchange(const std::string& device, std::int32_t channel, int listen_ms) {
  exchange_record r;
  errno = 0;
  const int fd = openport(device.c_str());
  if (fd < 0) {
    r.open_error = errno;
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
