#include "driver/startup.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>

#include "driver/fpenv.h"
#include "driver/origin.h"
#include "driver/signals.h"
#include "driver/texts.h"

void start_up(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  load_startup_texts();
  // The texts loaded before this switch keep the environment's character set.
  if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0) std::setlocale(LC_CTYPE, "en_US");
  load_late_texts();
  record_program(argc > 0 ? argv[0] : nullptr);
  set_floating_point_environment();
  install_signal_handlers();
}
