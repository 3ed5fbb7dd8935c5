#include "instrument/ead.h"

#include <string_view>
#include <unistd.h>

#include "instrument/absent.h"
#include "instrument/query.h"
#include "instrument/reply.h"
#include "instrument/ucommlinux.h"

int ead_handle = -1;

double ead(const char* device, std::int32_t n) {
  ead_handle = openport(device);
  if (n >= 0 && n <= 2) sendtext(meter_queries[n]);
  usleep(answer_wait_us);
  const std::string_view reply = receivetext();
  double value = ABSENT_DECIMAL;
  if (!reply_number(reply_field(reply, n), &value)) value = ABSENT_DECIMAL;
  closeport(ead_handle);
  return value;
}
