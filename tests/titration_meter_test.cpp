// The simulated meter's titration, end to end: the meter on a
// pseudo-terminal, read through the test driver as a host reads it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"
#include "tests/titration_runs.h"
#include "chemistry/charge_balance.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct VolumeCase {
  const char* file;  // what the control file holds; nullptr: no file
  double ph;         // the pH the driver must answer
};

// 0.100 M acetic acid, 25.00 mL, titrated by 0.100 M NaOH, by hand.
TEST(TitrationMeter, AnswersThePhOfTheVolumeInTheControlFile) {
  temp_dir dir;
  meter m(dir, {"--titration", "--pka", "4.76", "--volume-file", dir / "added"});
  const VolumeCase steps[] = {
      {nullptr, 2.883},   // nothing added yet
      {"12.5\n", 4.760},  // half equivalence: the pKa
      {"", 4.760},        // caught half written: the last good volume
      {"25,0", 4.760},    // malformed: likewise
      {"25.00", 8.729},   // equivalence
      {"50", 12.52},      // excess of base: two decimals fit
      {"0", 2.883},       // started over
  };
  for (const VolumeCase& step : steps) {
    SCOPED_TRACE(step.file ? step.file : "(no file)");
    if (step.file) std::ofstream(dir / "added") << step.file;
    EXPECT_NEAR(read_channel(dir.path, 0), step.ph, 0.0015);
    // The potential follows, to the whole mV its field holds at this size.
    EXPECT_NEAR(read_channel(dir.path, 1), (7.0 - step.ph) * 59.16, 0.6);
    EXPECT_EQ(read_channel(dir.path, 2), 25.0);
  }
}

// A pump at a fixed flow, started with the run of the program that reads
// the meter: the first reading is the sample's own pH, however long the
// meter waited, and each reading is the pH of the volume at some moment of
// its driver run, counted from some moment of the first run.
TEST(TitrationMeter, FollowsTheFlowFromTheFirstQuery) {
  const double flow = 30.0;  // mL/min: the jump after some 50 s, the slope at its steepest at first
  Titration model;
  model.pka = {4.76};
  temp_dir dir;
  meter m(dir, {"--titration", "--pka", "4.76", "--flow", "30"});
  // Half a second of a pump started with the meter would be 0.25 mL.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto seconds = [](clock_type::duration d) {
    return std::max(std::chrono::duration<double>(d).count(), 0.0);
  };
  clock_type::time_point first_before, first_after;
  double previous = 0.0;
  for (int i = 0; i < 4; ++i) {
    const auto before = clock_type::now();
    double ph = read_channel(dir.path, 0);
    const auto after = clock_type::now();
    if (i == 0) first_before = before, first_after = after;
    double low = titration_ph(model, flow / 60.0 * seconds(before - first_after));
    double high = titration_ph(model, flow / 60.0 * seconds(after - first_before));
    EXPECT_GE(ph, low - 0.001) << "reading " << i;
    EXPECT_LE(ph, high + 0.001) << "reading " << i;
    if (i == 0) {
      EXPECT_NEAR(ph, titration_ph(model, 0.0), 0.001);
    } else {
      EXPECT_GT(ph, previous) << "reading " << i;
    }
    previous = ph;
  }
}

// The same seed, the same noise; around the model's pH, and not constant.
TEST(TitrationMeter, NoiseIsRepeatableWithASeed) {
  std::vector<std::vector<double>> series;
  for (int run = 0; run < 2; ++run) {
    temp_dir dir;
    std::ofstream(dir / "added") << "12.5";
    meter m(dir, {"--titration", "--pka", "4.76", "--volume-file", dir / "added", "--noise",
                  "0.01", "--seed", "7"});
    series.emplace_back();
    for (int i = 0; i < 5; ++i) series.back().push_back(read_channel(dir.path, 0));
  }
  EXPECT_EQ(series[0], series[1]);
  double lowest = 99, highest = -99;
  for (double ph : series[0]) {
    EXPECT_NEAR(ph, 4.760, 0.06);
    lowest = std::min(lowest, ph);
    highest = std::max(highest, ph);
  }
  EXPECT_GT(highest - lowest, 0.002);
}

}  // namespace
