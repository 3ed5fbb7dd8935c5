#pragma once

#include <cstdint>

#include "driver/profile.h"
#include "instrument/ead.h"

// The driver's vocabulary. n is a channel number, v an integer value, d a
// decimal value. Texts are static ISO-8859-1 strings that nobody frees.
// The meter has only analog inputs: outputs and binary lines answer the
// absent value, zero or an empty text.

// reading as a decimal, from the meter on the build's device
inline double ead(std::int32_t n) { return ead(profile_device, n); }
std::int32_t ea(std::int32_t n);      // reading as an integer: pH*100, mV, degrees C*10
const char* nea(std::int32_t n);      // name of ea's channel
const char* nead(std::int32_t n);     // name of ead's channel
std::int32_t sa(std::int32_t n, std::int32_t v);
const char* nsa(std::int32_t n);
std::int32_t rsa(std::int32_t n);
double sad(std::int32_t n, double d);
const char* nsad(std::int32_t n);
double rsad(std::int32_t n);
std::int32_t eb(std::int32_t n);
const char* neb(std::int32_t n);
std::int32_t sb(std::int32_t n, std::int32_t v);
const char* nsb(std::int32_t n);
std::int32_t rsb(std::int32_t n);
const char* titre();
const char* detail();
