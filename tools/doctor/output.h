#pragma once

#include <string>
#include <vector>

#include "doctor.h"
#include "serial_list.h"

// The report for people: one line per check with its verdict, what backs
// it, the fix for a problem, the bytes of each exchange with their times,
// the driver's answers, and one summary at the end.
std::string text_report(const doctor_report& report);

// The same findings as one JSON object, for scripts.
std::string json_report(const doctor_report& report);

// --list, for people and as JSON.
std::string text_list(const std::vector<serial_device>& devices);
std::string json_list(const std::vector<serial_device>& devices);
