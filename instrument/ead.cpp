#include "instrument/ead.h"

#include <string_view>
#include <unistd.h>

#include "driver/profile.h"
#include "instrument/absent.h"
#include "instrument/reply.h"
#include "instrument/ucommlinux.h"

int ead_handle = -1;

namespace {

// The meter's queries, by channel; each ends with a carriage return.
constexpr std::string_view query[] = {"?RD pH\r", "?RD mV\r", "?RD t\r"};

// The meter needs 80 ms to answer; the wait is not cut short.
constexpr useconds_t answer_wait_us = 80000;

}  // namespace

double ead(std::int32_t n) {
  ead_handle = openport(profile_device);
  if (n >= 0 && n <= 2) sendtext(query[n]);
  usleep(answer_wait_us);
  const std::string_view reply = receivetext();
  double value = ABSENT_DECIMAL;
  if (!reply_number(reply_field(reply, n), &value)) value = ABSENT_DECIMAL;
  closeport(ead_handle);
  return value;
}
