#include "driver_run.h"

#include <sys/wait.h>

#include "process.h"
#include "quantity.h"

reading ask_driver(const std::string& driver, int channel, std::chrono::milliseconds bound) {
  const finished run = run_bounded(driver, {"ead", std::to_string(channel)}, bound);
  if (!run.started) return error_reading(run.err);
  if (run.timed_out) return error_reading("no answer within " + format_duration(bound) + ", killed");
  if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0 && run.err.empty()) return read_answer(run.out);
  return failed_run(run.status, run.err);
}
