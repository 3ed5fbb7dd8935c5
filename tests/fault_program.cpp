// A test-only program: the driver's start-up, then a fault of the kind its
// first argument names, so that the report of faults that a sound driver
// never makes can be checked. Not installed, never shipped.
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

#include "driver/startup.h"

namespace {

volatile double zero = 0.0;
volatile double huge = DBL_MAX;
volatile int int_zero = 0;
volatile std::uintptr_t bad_address = 0x10;

[[gnu::noinline]] int deep(int n) {
  volatile char pad[512];
  pad[0] = static_cast<char>(n);
  if (n < 0) return 0;
  return deep(n + 1) + pad[0];
}

// In assembly, so that no sanitizer check stands in front of the trap.
int integer_division_by_zero() {
  int quotient = 7;
  const int divisor = int_zero;
  asm volatile("cltd\n\tidivl %1" : "+a"(quotient) : "r"(divisor) : "edx", "cc");
  return quotient;
}

int bus_error() {
  // Touching a page of a file mapping past the file's end raises SIGBUS.
  char path[] = "/tmp/acidline-fault-XXXXXX";
  const int fd = mkstemp(path);
  unlink(path);
  if (fd < 0 || ftruncate(fd, 4096) != 0) return 2;
  void* page = mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (page == MAP_FAILED) return 2;
  static_cast<volatile char*>(page)[4096] = 1;
  return 0;
}

// A call to address 0, which no loaded file holds; in assembly, so that no
// sanitizer looks at the target first.
void jump_nowhere() { asm volatile("xorl %%eax, %%eax\n\tcall *%%rax" ::: "rax", "memory"); }

}  // namespace

int main(int argc, char** argv) {
  start_up(argc, argv);
  const std::string_view what = argc > 1 ? argv[1] : "";
  if (what == "segv") *reinterpret_cast<volatile int*>(bad_address) = 1;
  if (what == "stack") return deep(argc);
  if (what == "ill") __builtin_trap();
  if (what == "privileged") asm volatile("hlt");
  if (what == "bus") return bus_error();
  if (what == "intdiv") return integer_division_by_zero();
  if (what == "zerodiv") return static_cast<int>(1.0 / zero);
  if (what == "overflow") return static_cast<int>(huge * 2.0 > 0);
  if (what == "invalid") return static_cast<int>(zero / zero > 0);
  if (what == "nowhere") jump_nowhere();
  if (what == "wait") pause();
  std::fprintf(stderr, "fault_program: unknown fault '%s'\n", argv[1] ? argv[1] : "");
  return 2;
}
