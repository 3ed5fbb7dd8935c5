#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "instrument/query.h"
#include "instrument/ucommlinux.h"

// One exchange as the driver makes it, watched byte by byte: the line is
// opened and set up by the driver's own openport, the driver's query is sent
// with its sendtext, and then every read (the driver's receivetext) is
// recorded with its time after the query, for up to listen_ms.
struct arrival {
  double ms;          // after the query was written
  std::string bytes;  // what one read returned
};

// When the driver's one read takes what has arrived: after its fixed wait.
inline constexpr double driver_read_ms = answer_wait_us / 1000.0;

// A line may send without end (a flooding device, /dev/zero): the record
// keeps what can matter and counts the rest. The driver's one read takes at
// most reply_capacity bytes, so the bytes that come by its read are kept up
// to that; of those after it, as many bytes and at most kept_late_reads
// reads, enough to show what the late part was.
inline constexpr std::size_t kept_late_reads = 256;

// Bytes that came but were not kept.
struct not_kept {
  std::uint64_t bytes = 0;
  std::uint64_t reads = 0;
  double first_ms = 0;
  double last_ms = 0;
};

struct exchange_record {
  bool opened = false;
  int open_error = 0;     // errno of a failed open
  std::string query;      // the bytes sent
  std::string pending;    // bytes already waiting before the query
  std::vector<arrival> arrivals;  // what was kept of each read
  not_kept more_in_time;  // came by the driver's read, past what it takes
  not_kept more_late;     // came after the driver's read, past what was kept
  bool hung_up = false;   // the other end of the line went away
};

exchange_record record_exchange(const std::string& device, std::int32_t channel, int listen_ms);
