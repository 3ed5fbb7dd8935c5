# How the driver executables are linked.
#
# A host program runs the driver once for every question, so a run is mostly
# process start-up. A statically linked executable spares the dynamic loader
# its work (mapping libstdc++, libm, libgcc_s and libc, relocating them and
# resolving their symbols), which is most of what a dynamic driver spends
# before main, and it needs about a third of the resident memory. The figures
# are in the README, under Benchmark. --gc-sections drops the unreferenced
# parts of the C and C++ libraries from the file.
#
# The executable is a static PIE where the toolchain can make one, so that its
# code is still loaded at a random address; otherwise a plain static one.
#
# A statically linked C library still reads the locale files at run time, and
# loads the system's character-set converters (gconv modules) when the
# locale's character set is neither UTF-8 nor ASCII: those have to come from
# the same C library release, which holds when the package is built on the
# release it is installed on.
#
# The sanitizer build keeps the dynamic link: the sanitizer run-times need it.

include(CheckLinkerFlag)

option(ACIDLINE_STATIC "Link the driver executables statically" ON)

add_library(acidline_link INTERFACE)
if(ACIDLINE_STATIC AND NOT ACIDLINE_SANITIZE)
  check_linker_flag(CXX -static-pie ACIDLINE_HAVE_STATIC_PIE)
  if(ACIDLINE_HAVE_STATIC_PIE)
    target_link_options(acidline_link INTERFACE -static-pie)
  else()
    target_link_options(acidline_link INTERFACE -static)
  endif()
  target_link_options(acidline_link INTERFACE -Wl,--gc-sections)
endif()
