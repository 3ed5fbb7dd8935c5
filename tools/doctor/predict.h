#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What the driver writes for `ea N` and `ead N` when its one read returns
// `reply`, computed by the driver's own code: the field, the number syntax,
// the scaling and the answer forms, in the driver's floating-point
// environment.
struct driver_answers {
  double reading;       // what ead returns
  bool ea_answers;      // false: ea ends with an invalid-operation report
  std::string ea;       // the line ea writes, line feed included
  std::string ead;      // the line ead writes, line feed included
};

driver_answers predict(std::int32_t channel, std::string_view reply);
