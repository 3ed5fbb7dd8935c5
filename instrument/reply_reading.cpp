#include "instrument/reply.h"

#include "instrument/reply_syntax.h"

// Apart from reply_number so that the driver, which never explains a reply,
// does not carry it.
reply_reading read_reply_number(std::string_view field, double* value) {
  return reply_syntax::read(field, value, [](reply_fault fault, std::size_t position) {
    return reply_reading{fault, position};
  });
}
