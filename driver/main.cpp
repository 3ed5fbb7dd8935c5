// acidline: one question to the pH meter, one answer line.
#include <clocale>
#include <cstring>
#include <langinfo.h>

#include "driver/fpenv.h"
#include "driver/origin.h"
#include "driver/run.h"
#include "driver/signals.h"
#include "driver/texts.h"

int main(int argc, char** argv) {
  // The order matters: the texts loaded before the switch to "en_US" keep
  // the environment's character set.
  std::setlocale(LC_ALL, "");
  load_startup_texts();
  if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0) std::setlocale(LC_CTYPE, "en_US");
  load_late_texts();
  record_program(argc > 0 ? argv[0] : nullptr);
  set_floating_point_environment();
  install_signal_handlers();
  return run(argc, argv);
}
