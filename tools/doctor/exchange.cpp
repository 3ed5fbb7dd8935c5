#include "exchange.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace {

struct kept_so_far {
  std::size_t bytes = 0;
  std::size_t reads = 0;
};

// Keeps what one read returned while its side of the driver's read has
// room, and counts the rest.
void take(double ms, std::string_view got, std::size_t max_reads, kept_so_far* kept, not_kept* more,
          std::vector<arrival>* arrivals) {
  const std::size_t room = kept->reads < max_reads ? reply_capacity - std::min(kept->bytes, reply_capacity) : 0;
  const std::size_t n = std::min(room, got.size());
  if (n > 0) {
    arrivals->push_back({ms, std::string(got.substr(0, n))});
    kept->bytes += n;
    ++kept->reads;
  }
  if (n == got.size()) return;
  if (more->bytes == 0) more->first_ms = ms;
  more->bytes += got.size() - n;
  ++more->reads;
  more->last_ms = ms;
}

}  // namespace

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
  kept_so_far in_time{r.pending.size(), 0};
  kept_so_far late;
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
      // Every read the driver's one read could take is kept, however
      // small: its bytes are the driver's reply.
      if (ms <= driver_read_ms) take(ms, got, reply_capacity, &in_time, &r.more_in_time, &r.arrivals);
      else take(ms, got, kept_late_reads, &late, &r.more_late, &r.arrivals);
    } else if (p.revents & (POLLHUP | POLLERR)) {
      r.hung_up = true;
      break;
    }
  }
  closeport(fd);
  return r;
}
