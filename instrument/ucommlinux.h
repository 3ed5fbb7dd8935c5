#pragma once

#include <cstddef>
#include <string_view>

// The serial line. Every terminal attribute the driver touches is set here
// and nowhere else. No result of the system is examined: a line that cannot
// be opened or read simply yields an empty reply.

// Descriptor of the most recently opened device; kept after closeport.
extern int porthandle;

// Opens the device for reading and writing, non-blocking, and sets it to raw
// mode at 9600 baud in and out, at once. Returns the descriptor.
int openport(const char* path);
void closeport(int handle);

// One write of the whole text to porthandle.
void sendtext(std::string_view text);

// The most that one read takes.
inline constexpr std::size_t reply_capacity = 4096;

// One read of at most reply_capacity bytes from porthandle; empty when
// nothing came.
std::string_view receivetext();
