#include "driver/std.h"

#include "driver/operations.h"

std::int32_t stdea(std::int32_t n) { return ea(n); }
const char* stdnea(std::int32_t n) { return nea(n); }
double stdead(std::int32_t n) { return ead(n); }
const char* stdnead(std::int32_t n) { return nead(n); }
std::int32_t stdsa(std::int32_t n, std::int32_t v) { return sa(n, v); }
const char* stdnsa(std::int32_t n) { return nsa(n); }
std::int32_t stdrsa(std::int32_t n) { return rsa(n); }
double stdsad(std::int32_t n, double d) { return sad(n, d); }
const char* stdnsad(std::int32_t n) { return nsad(n); }
double stdrsad(std::int32_t n) { return rsad(n); }
std::int32_t stdeb(std::int32_t n) { return eb(n); }
const char* stdneb(std::int32_t n) { return neb(n); }
std::int32_t stdsb(std::int32_t n, std::int32_t v) { return sb(n, v); }
const char* stdnsb(std::int32_t n) { return nsb(n); }
std::int32_t stdrsb(std::int32_t n) { return rsb(n); }
const char* stdtitre() { return titre(); }
const char* stddetail() { return detail(); }
