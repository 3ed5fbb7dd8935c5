// acidline: one question to the pH meter, one answer line.
#include "driver/run.h"
#include "driver/startup.h"

int main(int argc, char** argv) {
  start_up(argc, argv);
  return run(argc, argv);
}
