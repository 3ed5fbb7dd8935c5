#include "reading.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double period_s = 60.0;

double swing(Channel channel) {
  switch (channel) {
    case Channel::ph: return 0.05;
    case Channel::mv: return 5.0;
    case Channel::temp: return 0.5;
  }
  return 0.0;
}

double phase(Channel channel) {
  switch (channel) {
    case Channel::ph: return 0.0;
    case Channel::mv: return 2.0;
    case Channel::temp: return 4.0;
  }
  return 0.0;
}

}  // namespace

double reading(Channel channel, double set_value, bool drift, double seconds) {
  if (!drift) return set_value;
  return set_value +
         swing(channel) * std::sin(2.0 * std::numbers::pi * seconds / period_s + phase(channel));
}
