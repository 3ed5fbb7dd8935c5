#include "driver/operations.h"

#include "driver/profile.h"
#include "driver/report.h"
#include "driver/scale.h"
#include "instrument/absent.h"

namespace {

// The analog input channels; their scales are in scale.h. "\260" is the
// degree sign in ISO-8859-1.
struct channel {
  const char* integer_name;
  const char* decimal_name;
};
constexpr channel channels[] = {
    {"pH*100", "pH"},
    {"mV", "mV"},
    {"T\260C *10", "T\260C"},
};

const channel* find_channel(std::int32_t n) {
  return n >= 0 && n <= 2 ? &channels[n] : nullptr;
}

}  // namespace

std::int32_t ea(std::int32_t n) {
  if (!find_channel(n)) return ABSENT;  // the serial port is not touched
  std::int32_t answer = ABSENT;
  if (!ea_integer(n, ead(n), &answer)) fail_floating_point(error_kind::EInvalidOp);
  return answer;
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
