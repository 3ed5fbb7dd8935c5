#include "predict.h"

#include "driver/fpenv.h"
#include "driver/layout.h"
#include "driver/scale.h"
#include "instrument/fpguard.h"
#include "instrument/reply.h"

driver_answers predict(std::int32_t channel, std::string_view reply) {
  // The driver computes with a 64-bit mantissa and rounding to nearest, and
  // with traps enabled. Take its environment, then hold the traps: the code
  // below guards every step that could raise one (an ea product that cannot
  // be rounded is reported through ea_integer's result, not a trap), so the
  // bytes are the driver's and the doctor never dies of a trap. The outer
  // hold gives the doctor its own environment back.
  fp_hold doctor;
  set_floating_point_environment();
  fp_hold held;

  driver_answers a;
  a.reading = reply_value(reply, channel);
  char line[decimal_layout_max + 1];
  std::size_t n = decimal_layout(a.reading, line);
  line[n++] = '\n';
  a.ead.assign(line, n);
  std::int32_t integer = 0;
  a.ea_answers = ea_integer(channel, a.reading, &integer);
  if (a.ea_answers) {
    n = integer_layout(integer, line);
    line[n++] = '\n';
    a.ea.assign(line, n);
  }
  return a;
}
