#include "instrument/reply.h"

#include "instrument/reply_syntax.h"

std::string_view reply_field(std::string_view reply, std::int32_t channel) {
  if (channel < 0 || channel > 2) return reply;
  if (reply.size() <= reply_field_start) return {};
  return reply.substr(reply_field_start, reply_field_lengths[channel]);
}

bool reply_number(std::string_view field, double* value) {
  return reply_syntax::read(field, value,
                            [](reply_fault fault, std::size_t) { return fault == reply_fault::none; });
}
