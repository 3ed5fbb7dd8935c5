#include "driver/operations.h"

#include "driver/numbers.h"
#include "driver/profile.h"
#include "driver/report.h"
#include "instrument/absent.h"

namespace {

// The analog input channels. "\260" is the degree sign in ISO-8859-1.
struct channel {
  long double scale;    // integer form = reading * scale
  const char* integer_name;
  const char* decimal_name;
};
constexpr channel channels[] = {
    {100.0L, "pH*100", "pH"},
    {1.0L, "mV", "mV"},
    {10.0L, "T\260C *10", "T\260C"},
};

const channel* find_channel(std::int32_t n) {
  return n >= 0 && n <= 2 ? &channels[n] : nullptr;
}

}  // namespace

std::int32_t ea(std::int32_t n) {
  const channel* c = find_channel(n);
  if (!c) return ABSENT;  // the serial port is not touched
  // The product of a double and 100 or 10 is exact with a 64-bit mantissa,
  // so the answer is the integer nearest the exact product: 7.015 (stored
  // just below) gives 701, where a product rounded to double would give 702.
  const long double product = static_cast<long double>(ead(n)) * c->scale;
  std::int64_t rounded = 0;
  if (!round_to_int64(product, &rounded)) fail_floating_point(error_kind::EInvalidOp);
  return low_32_bits(rounded);
}

const char* nea(std::int32_t n) {
  const channel* c = find_channel(n);
  return c ? c->integer_name : "";
}

const char* nead(std::int32_t n) {
  const channel* c = find_channel(n);
  return c ? c->decimal_name : "";
}

std::int32_t sa(std::int32_t, std::int32_t) { return ABSENT; }
const char* nsa(std::int32_t) { return ""; }
std::int32_t rsa(std::int32_t) { return ABSENT; }
double sad(std::int32_t, double) { return ABSENT_DECIMAL; }
const char* nsad(std::int32_t) { return ""; }
double rsad(std::int32_t) { return ABSENT_DECIMAL; }
std::int32_t eb(std::int32_t) { return ABSENT; }
const char* neb(std::int32_t) { return ""; }
std::int32_t sb(std::int32_t, std::int32_t) { return ABSENT; }
const char* nsb(std::int32_t) { return ""; }
std::int32_t rsb(std::int32_t) { return 0; }
const char* titre() { return profile_titre; }
const char* detail() { return profile_detail; }
