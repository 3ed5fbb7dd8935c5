#pragma once

#include <cstdint>

// One exchange with the meter on the serial device at `device`: the reading
// of channel n (0 pH, 1 mV, 2 temperature in degrees C), or -777.0 when it
// failed. The device is opened and closed within the call; the wait is a
// fixed 80 ms. The caller names the device (the driver: its build profile's).
double ead(const char* device, std::int32_t n);

// Descriptor of the last exchange; kept after the call.
extern int ead_handle;
