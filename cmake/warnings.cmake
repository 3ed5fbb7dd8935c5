# Flags shared by every target of the project.
add_library(acidline_flags INTERFACE)
target_compile_options(acidline_flags INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                       -Wno-sign-conversion)
if(ACIDLINE_WERROR)
  target_compile_options(acidline_flags INTERFACE -Werror)
endif()
if(ACIDLINE_SANITIZE)
  target_compile_options(acidline_flags INTERFACE -fsanitize=address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(acidline_flags INTERFACE -fsanitize=address,undefined)
endif()
