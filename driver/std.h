#pragma once

#include <cstdint>

// The std twins: each takes its operation's arguments, calls it and hands
// its answer back unchanged.
std::int32_t stdea(std::int32_t n);
const char* stdnea(std::int32_t n);
double stdead(std::int32_t n);
const char* stdnead(std::int32_t n);
std::int32_t stdsa(std::int32_t n, std::int32_t v);
const char* stdnsa(std::int32_t n);
std::int32_t stdrsa(std::int32_t n);
double stdsad(std::int32_t n, double d);
const char* stdnsad(std::int32_t n);
double stdrsad(std::int32_t n);
std::int32_t stdeb(std::int32_t n);
const char* stdneb(std::int32_t n);
std::int32_t stdsb(std::int32_t n, std::int32_t v);
const char* stdnsb(std::int32_t n);
std::int32_t stdrsb(std::int32_t n);
const char* stdtitre();
const char* stddetail();
