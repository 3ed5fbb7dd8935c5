# A build profile fixes, at build time, the serial device of one driver
# executable and the title and detail texts that name it.  The texts are
# ISO-8859-1 bytes; they are written as octal escapes so that no source file
# depends on its own encoding.

set(ACIDLINE_PROFILE_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/../driver/profile.cpp.in)

function(acidline_c_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# acidline_driver(NAME DEVICE [PORT com1:]) builds one driver executable.
function(acidline_driver name device)
  cmake_parse_arguments(P "" "PORT" "" ${ARGN})
  if(P_PORT)
    set(where "${device} (${P_PORT})")
  else()
    set(where "${device}")
  endif()
  acidline_c_string(PROFILE_DEVICE "${device}")
  acidline_c_string(PROFILE_WHERE "${where}")
  set(PROFILE_NAME "${name}")
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/profile-${name}.cpp)
  configure_file(${ACIDLINE_PROFILE_TEMPLATE} ${generated} @ONLY)
  add_executable(${name} ${PROJECT_SOURCE_DIR}/driver/main.cpp ${generated})
  target_link_libraries(${name} PRIVATE acidline_driver acidline_flags acidline_link)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # Tools that name a driver build by its executable (acidline-doctor
  # --driver) read the list of builds and their devices from here.
  set_property(GLOBAL APPEND PROPERTY ACIDLINE_PROFILES "${name}=${device}")
endfunction()
