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

# acidline_extra_profiles() builds the drivers of ACIDLINE_EXTRA_PROFILES,
# NAME=DEVICE each, beside the others in driver/. Called at the end of the
# configuration, so that a name the build already uses, one that CMake
# reserves, or one given twice is refused with a message of its own.
function(acidline_extra_profiles)
  set(reserved all clean help install test package package_source edit_cache rebuild_cache)
  set(taken)
  foreach(extra IN LISTS ACIDLINE_EXTRA_PROFILES)
    if(NOT extra MATCHES "^([A-Za-z0-9_.+-]+)=(.+)$")
      message(FATAL_ERROR "ACIDLINE_EXTRA_PROFILES: '${extra}' is not NAME=DEVICE")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(device ${CMAKE_MATCH_2})
    if(name IN_LIST taken)
      message(FATAL_ERROR "ACIDLINE_EXTRA_PROFILES: '${name}' is given twice")
    endif()
    if(name IN_LIST reserved OR TARGET ${name})
      message(FATAL_ERROR "ACIDLINE_EXTRA_PROFILES: '${name}' is a name the build already uses; "
                          "give the extra driver another name (for example acidline-usb0)")
    endif()
    list(APPEND taken ${name})
    acidline_driver(${name} ${device})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/driver)
  endforeach()
endfunction()
