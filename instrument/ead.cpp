#include "instrument/ead.h"

#include <string_view>
#include <unistd.h>

#include "instrument/query.h"
#include "instrument/reply.h"
#include "instrument/ucommlinux.h"

int ead_handle = -1;

double ead(const char* device, std::int32_t n) {
  ead_handle = openport(device);
  // A channel outside the table sends nothing.
  if (const std::string_view query = meter_query(n); !query.empty()) sendtext(query);
  usleep(answer_wait_us);
  const double value = reply_value(receivetext(), n);
  closeport(ead_handle);
  return value;
}
