#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One exchange as the driver makes it, watched byte by byte: the line is
// opened and set up by the driver's own openport, the driver's query is sent
// with its sendtext, and then every read (the driver's receivetext) is
// recorded with its time after the query, for up to listen_ms.
struct arrival {
  double ms;          // after the query was written
  std::string bytes;  // what one read returned
};

struct exchange_record {
  bool opened = false;
  int open_error = 0;     // errno of a failed open
  std::string query;      // the bytes sent
  std::string pending;    // bytes already waiting before the query
  std::vector<arrival> arrivals;
  bool hung_up = false;   // the other end of the line went away
};

exchange_record record_exchange(const std::string& device, std::int32_t channel, int listen_ms);
