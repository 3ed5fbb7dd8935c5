#include "driver/origin.h"

#include <cstring>
#include <link.h>

namespace {

const char* module_name = "";

// The executable segments of the program and of the libraries it loaded.
struct code_range {
  std::uintptr_t start, end, base;
};
code_range ranges[32];
int range_count = 0;

int note_object(dl_phdr_info* info, std::size_t, void*) {
  for (int i = 0; i < info->dlpi_phnum && range_count < 32; ++i) {
    const ElfW(Phdr)& p = info->dlpi_phdr[i];
    if (p.p_type != PT_LOAD || !(p.p_flags & PF_X)) continue;
    const std::uintptr_t start = info->dlpi_addr + p.p_vaddr;
    ranges[range_count++] = {start, start + p.p_memsz, info->dlpi_addr};
  }
  return 0;
}

}  // namespace

void record_program(const char* argv0) {
  if (argv0) {
    const char* slash = std::strrchr(argv0, '/');
    module_name = slash ? slash + 1 : argv0;
  }
  dl_iterate_phdr(note_object, nullptr);
}

origin origin_of(std::uintptr_t code_address) {
  for (int i = 0; i < range_count; ++i) {
    if (code_address >= ranges[i].start && code_address < ranges[i].end)
      return {module_name, static_cast<std::uint32_t>(code_address - ranges[i].base)};
  }
  return {"<unknown>", static_cast<std::uint32_t>(code_address)};
}
