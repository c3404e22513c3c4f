# Installs the build into a folder of its own and checks that the program and its core
# library land where the App's loader looks: the library in ../lib from the program.
#   cmake -DBUILD=<build folder> -DOUT=<scratch folder> -P install_check.cmake
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${OUT}"
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed (${rc})")
endif()
foreach(f bin/orlind lib/liborlind_ffi.so)
  if(NOT EXISTS "${OUT}/${f}")
    message(FATAL_ERROR "the installed tree lacks ${f}")
  endif()
endforeach()
# The library found there must be the core itself, with its entry points.
execute_process(COMMAND nm -D --defined-only "${OUT}/lib/liborlind_ffi.so"
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT symbols MATCHES "core_content_hash" OR NOT symbols MATCHES "core_dispatch")
  message(FATAL_ERROR "lib/liborlind_ffi.so is not the core library")
endif()
file(REMOVE_RECURSE "${OUT}")
