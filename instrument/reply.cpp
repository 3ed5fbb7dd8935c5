#include "instrument/reply.h"

#include "instrument/reply_syntax.h"

namespace {

// Field lengths of the meter's three replies, by channel.
constexpr std::size_t field_length[] = {5, 4, 2};
constexpr std::size_t field_start = 4;  // position 5, 1-based

}  // namespace

std::string_view reply_field(std::string_view reply, std::int32_t channel) {
  if (channel < 0 || channel > 2) return reply;
  if (reply.size() <= field_start) return {};
  return reply.substr(field_start, field_length[channel]);
}

bool reply_number(std::string_view field, double* value) {
  return reply_syntax::read(field, value,
                            [](reply_fault fault, std::size_t) { return fault == reply_fault::none; });
}
