#include "instrument/ucommlinux.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

int porthandle = -1;

namespace {

char reply[reply_capacity];

// Raw 8N1 at 9600 baud; stop bits, flow control, receiver enable and the
// modem lines stay as the device has them.
void configure(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetospeed(&t, B9600);
  cfsetispeed(&t, B9600);
  tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

int openport(const char* path) {
  // Exactly read-write and non-blocking: the read after the wait must return
  // at once with whatever the meter has sent.
  porthandle = open(path, O_RDWR | O_NONBLOCK);
  configure(porthandle);
  return porthandle;
}

void closeport(int handle) {
  // A real port waits at close until its output has left, up to 30 s when
  // flow control holds it back (a meter unplugged with RTS/CTS on). After
  // the 80 ms wait the query is long gone on a working line, so whatever is
  // still queued is dropped rather than waited for.
  tcflush(handle, TCOFLUSH);
  close(handle);
}

void sendtext(std::string_view text) {
  [[maybe_unused]] ssize_t written = write(porthandle, text.data(), text.size());
}

std::string_view receivetext() {
  const ssize_t got = read(porthandle, reply, reply_capacity);
  if (got <= 0) return {};
  return {reply, static_cast<std::size_t>(got)};
}
