# Run with `cmake -P`: each system CMake can build for gets the platform name the
# service knows it by.
include(${CMAKE_CURRENT_LIST_DIR}/../OrlindPlatform.cmake)
set(cases "Linux=linux" "Darwin=macos" "Windows=windows" "Android=android" "iOS=ios" "FreeBSD=freebsd")
foreach(c IN LISTS cases)
  string(REPLACE "=" ";" pair "${c}")
  list(GET pair 0 system)
  list(GET pair 1 expected)
  orlind_platform_name("${system}" got)
  if(NOT got STREQUAL expected)
    message(FATAL_ERROR "${system}: got \"${got}\", expected \"${expected}\"")
  endif()
endforeach()
message(STATUS "platform names: all ${cases}")
