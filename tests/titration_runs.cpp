#include "tests/titration_runs.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <thread>

#include "tests/harness.h"

double read_channel(const std::string& dir, int channel) {
  run_options options;
  options.cwd = dir;
  options.timeout_ms = 5000;
  outcome run = run_program(test_driver, {"ead", std::to_string(channel)}, options);
  double value = std::numeric_limits<double>::quiet_NaN();
  std::string text = run.out;
  while (!text.empty() && (text.front() == ' ')) text.erase(0, 1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (!run.exited(0) || ec != std::errc() || std::string_view(end) != "\n") {
    ADD_FAILURE() << "ead " << channel << " in " << dir << ": " << run.describe();
    return std::numeric_limits<double>::quiet_NaN();
  }
  return value;
}

namespace {

// The new total goes in under another name and is renamed over the file,
// so that the meter never reads it half written.
void set_volume(const temp_dir& dir, double ml) {
  const std::string next = dir / "added.next";
  if (std::FILE* file = std::fopen(next.c_str(), "w")) {
    std::fprintf(file, "%.4f\n", ml);
    std::fclose(file);
  }
  std::rename(next.c_str(), (dir / "added").c_str());
}

}  // namespace

std::vector<titration_point> titrate(const std::vector<std::string>& meter_options,
                                     const std::vector<double>& volumes, int workers,
                                     unsigned seed) {
  struct station {
    temp_dir dir;
    std::unique_ptr<meter> beaker;
  };
  std::vector<std::unique_ptr<station>> stations;
  for (int k = 0; k < workers; ++k) {
    auto s = std::make_unique<station>();
    std::vector<std::string> options = meter_options;
    options.insert(options.end(), {"--volume-file", s->dir / "added"});
    if (seed != 0) options.insert(options.end(), {"--seed", std::to_string(seed + k)});
    s->beaker = std::make_unique<meter>(s->dir, options);
    stations.push_back(std::move(s));
  }
  std::vector<titration_point> points(volumes.size());
  std::vector<std::thread> threads;
  for (int k = 0; k < workers; ++k) {
    threads.emplace_back([&, k] {
      const station& s = *stations[static_cast<std::size_t>(k)];
      for (std::size_t i = static_cast<std::size_t>(k); i < volumes.size();
           i += static_cast<std::size_t>(workers)) {
        set_volume(s.dir, volumes[i]);
        points[i] = {volumes[i], read_channel(s.dir.path, 0)};
      }
    });
  }
  for (std::thread& t : threads) t.join();
  return points;
}
