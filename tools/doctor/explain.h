#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exchange.h"
#include "finding.h"
#include "instrument/query.h"
#include "instrument/reply.h"
#include "predict.h"

// What an exchange means for the driver: which bytes its one read at 80 ms
// takes, its field, what the number syntax makes of it and why, what the
// driver answers, and the verdict. Pure: it takes a record and computes.
struct reading_explained {
  std::int32_t channel = 0;
  exchange_record record;     // what was seen on the line
  std::string driver_read;    // the bytes of the driver's one read
  std::uint64_t late_bytes = 0;   // bytes that came after it
  std::string late_part;          // what was kept of them
  std::uint64_t unread_bytes = 0; // bytes in time, but past what its one read takes
  std::string field;          // as the driver cuts it
  reply_reading syntax{reply_fault::none, 0};
  std::string why;            // for a field that is not a number: which byte breaks which rule
  std::string cut;            // for a number longer than the field: what was cut away
  driver_answers answers;
  finding verdict_line;       // check "pH", "mV" or "temperature"
};

// The name of a channel, as the doctor prints it.
const char* channel_name(std::int32_t channel);

// The explanation of why a field is not a number, or an empty text.
std::string explain_fault(std::string_view reply, std::int32_t channel, const reply_reading& syntax);

// The channel whose unit a reply names after its number, or -1.
int channel_of_unit(std::string_view reply);

// The explanation of a number that goes on past the field, or an empty
// text: "the field keeps 10 of 100.5: ...".
std::string explain_cut(std::string_view reply, std::int32_t channel);

reading_explained explain(std::int32_t channel, const exchange_record& record, int listen_ms);
