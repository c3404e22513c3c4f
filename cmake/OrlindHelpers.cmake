# Shared build helpers.

# Warnings for the project's own targets only.
function(orlind_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Under the sanitizers, test code (the test programs and their support libraries) is
# compiled without optimisation: it is about half of what a fresh build compiles, and
# optimising it costs more time than it saves when the tests run. The code under test keeps
# the build's own flags. Other builds keep them for test code too: the benchmarks link the
# test support library, and its unoptimised copies of inline library functions (a string's
# copy, say) would be the ones the linker keeps for the product's code as well.
function(orlind_test_code target)
  orlind_warnings(${target})
  if(ORLIND_SANITIZE OR ORLIND_TSAN)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# A sanitized test process is large: an app test holds about 500 MB of its own, an end-to-end
# test of three apps and their service about 1.9 GB. ctest's -j counts processes, so at a few
# times the cores those added up past the machine's memory and everything stalled. Under the
# sanitizers ctest gets this machine's memory as a resource: the tests that name their share
# (orlind_test_memory) start only as far as ORLIND_TEST_MEMORY_MB holds them, whatever -j asks.
# Half the machine: the figures leave out the small tests and the services they start, and a
# machine shared with builds has little more to spare.
set(ORLIND_TEST_MEMORY_MB "" CACHE STRING
    "Memory in MB that the sanitized tests running at once may hold together (empty: half the machine's)")
if(ORLIND_SANITIZE)
  set(_orlind_test_mb ${ORLIND_TEST_MEMORY_MB})
  if(NOT _orlind_test_mb)
    cmake_host_system_information(RESULT _orlind_host_mb QUERY TOTAL_PHYSICAL_MEMORY)
    math(EXPR _orlind_test_mb "${_orlind_host_mb} / 2")
    # Never less than the largest test names, which ctest would otherwise refuse to run at all.
    if(_orlind_test_mb LESS 2000)
      set(_orlind_test_mb 2000)
    endif()
  endif()
  set(CTEST_RESOURCE_SPEC_FILE ${CMAKE_BINARY_DIR}/test_memory.json)
  file(WRITE ${CTEST_RESOURCE_SPEC_FILE}
       "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"memory\": "
       "[{\"id\": \"0\", \"slots\": ${_orlind_test_mb}}]}]}\n")
endif()

# Sets OUT to the test properties that count MB of memory (its peak under the sanitizers)
# against ORLIND_TEST_MEMORY_MB; empty in other builds.
function(orlind_test_memory mb out)
  if(ORLIND_SANITIZE)
    set(${out} RESOURCE_GROUPS "memory:${mb}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Every subfolder of DIR holds one area's tests: all its .cpp files become one
# GoogleTest program named <PREFIX>_<area>_tests, labelled LABEL, linked to LIBS and to
# the area's own libraries: those AREA_LIBS names for it (entries "<area>=<lib>[,<lib>...]"),
# else DEFAULT_LIBS. New areas need no CMake change. MEMORY_MB: what each test holds at its
# peak (orlind_test_memory).
function(orlind_test_dirs dir prefix label)
  cmake_parse_arguments(ARG "OWN_MAIN" "MEMORY_MB" "LIBS;SKIP;AREA_LIBS;DEFAULT_LIBS" ${ARGN})
  set(memory "")
  if(ARG_MEMORY_MB)
    orlind_test_memory(${ARG_MEMORY_MB} memory)
  endif()
  file(GLOB areas LIST_DIRECTORIES true RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}/*)
  foreach(area IN LISTS areas)
    if(NOT IS_DIRECTORY ${dir}/${area} OR area IN_LIST ARG_SKIP)
      continue()
    endif()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/${area}/*.cpp)
    if(NOT srcs)
      continue()
    endif()
    string(REPLACE "-" "_" area_id ${area})
    set(exe ${prefix}_${area_id}_tests)
    set(area_libs ${ARG_DEFAULT_LIBS})
    foreach(entry IN LISTS ARG_AREA_LIBS)
      if(entry MATCHES "^${area}=(.+)$")
        string(REPLACE "," ";" area_libs "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    add_executable(${exe} ${srcs})
    orlind_test_code(${exe})
    if(ARG_OWN_MAIN)
      target_link_libraries(${exe} PRIVATE ${area_libs} ${ARG_LIBS} GTest::gmock GTest::gtest)
    else()
      target_link_libraries(${exe} PRIVATE ${area_libs} ${ARG_LIBS} GTest::gmock GTest::gtest_main)
    endif()
    target_include_directories(${exe} PRIVATE ${dir})
    target_compile_definitions(${exe} PRIVATE ORLIND_TEST_DATA_DIR="${dir}/${area}/data"
                               ORLIND_TEST_DIR="${dir}")
    gtest_discover_tests(${exe}
      DISCOVERY_TIMEOUT 60
      PROPERTIES LABELS "${label}" TIMEOUT 300 ${memory})
  endforeach()
endfunction()

# A library made of every .cpp under SRC_DIR. Until a module has sources it is an
# interface target, so the layout's targets exist from the start.
function(orlind_module target kind src_dir)
  cmake_parse_arguments(ARG "" "EXCLUDE" "PUBLIC_LIBS;PRIVATE_LIBS;EXTRA_SOURCES" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${src_dir}/*.cpp)
  if(ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  list(APPEND srcs ${ARG_EXTRA_SOURCES})
  if(srcs)
    add_library(${target} ${kind} ${srcs})
    orlind_warnings(${target})
    target_include_directories(${target} PUBLIC ${src_dir})
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${src_dir})
    target_link_libraries(${target} INTERFACE ${ARG_PUBLIC_LIBS})
  endif()
endfunction()

# An include root in the build tree that shows one source folder under one name:
# <build>/include/<name>/<name> links to DIR. A target that adds the root sees
# "<name>/file.h" and nothing beside it. Sets <name>_INCLUDE_ROOT in the caller.
function(orlind_include_root name dir)
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${dir} ${root}/${name} SYMBOLIC)
  set(${name}_INCLUDE_ROOT ${root} PARENT_SCOPE)
endfunction()

# One core layer: every .cpp under SRC_ROOT/<layer> as the library orlind_<layer>,
# whose public include root shows only that folder. LAYERS are the lower layers it
# builds on; only their headers are visible, so an include of a higher layer fails
# to build. A layer without sources is an interface target.
function(orlind_layer layer src_root)
  cmake_parse_arguments(ARG "" "" "LAYERS;PUBLIC_LIBS;EXTRA_SOURCES;INCLUDES" ${ARGN})
  orlind_include_root(${layer} ${src_root}/${layer})
  set(target orlind_${layer})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${src_root}/${layer}/*.cpp)
  list(APPEND srcs ${ARG_EXTRA_SOURCES})
  set(deps)
  foreach(l IN LISTS ARG_LAYERS)
    list(APPEND deps orlind_${l})
  endforeach()
  if(srcs)
    add_library(${target} STATIC ${srcs})
    orlind_warnings(${target})
    target_include_directories(${target} PUBLIC ${${layer}_INCLUDE_ROOT} ${ARG_INCLUDES})
    target_link_libraries(${target} PUBLIC ${deps} ${ARG_PUBLIC_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${${layer}_INCLUDE_ROOT} ${ARG_INCLUDES})
    target_link_libraries(${target} INTERFACE ${deps} ${ARG_PUBLIC_LIBS})
  endif()
endfunction()

# A layer cut into tiers: the files under SRC_ROOT/<layer> as one library per tier,
# orlind_<layer>_<tier>, lowest tier first. Each tier names its members in the variable
# <tier>_MEMBERS: a folder ("engine": every file under it that no tier names one by
# one) or one file by its path without extension ("media/files": media/files.h and
# media/files.cpp). A tier's include root shows "<layer>/..." for its own headers
# only, and each tier builds on the one below it (the lowest on LAYERS), so a header of
# a higher tier does not build below it. A file no tier names stops the configuration.
# orlind_<layer> is the top tier, with everything below it.
function(orlind_tiers layer src_root)
  cmake_parse_arguments(ARG "" "" "TIERS;LAYERS;PUBLIC_LIBS;INCLUDES" ${ARGN})
  set(dir ${src_root}/${layer})
  file(GLOB_RECURSE files RELATIVE ${dir} CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.cpp)
  set(unnamed)
  foreach(f IN LISTS files)
    string(REGEX REPLACE "\\.(h|cpp)$" "" stem ${f})
    string(REGEX MATCH "^[^/]+" top ${f})
    # The file by name first, then its folder.
    set(keys ${stem})
    if(f MATCHES "/")
      list(APPEND keys ${top})
    endif()
    set(owner)
    foreach(key IN LISTS keys)
      foreach(t IN LISTS ARG_TIERS)
        if(key IN_LIST ${t}_MEMBERS)
          set(owner ${t})
          break()
        endif()
      endforeach()
      if(owner)
        break()
      endif()
    endforeach()
    if(owner)
      list(APPEND files_${owner} ${f})
    else()
      list(APPEND unnamed ${f})
    endif()
  endforeach()
  if(unnamed)
    list(JOIN unnamed "\n  " shown)
    message(FATAL_ERROR "no tier of ${layer} names these files:\n  ${shown}")
  endif()
  set(below)
  foreach(l IN LISTS ARG_LAYERS)
    list(APPEND below orlind_${l})
  endforeach()
  list(APPEND below ${ARG_PUBLIC_LIBS})
  foreach(t IN LISTS ARG_TIERS)
    set(target orlind_${layer}_${t})
    set(root ${CMAKE_BINARY_DIR}/include/${layer}_${t})
    # Made anew each time, so a header that moved to another tier leaves no link behind.
    file(REMOVE_RECURSE ${root})
    set(srcs)
    foreach(f IN LISTS files_${t})
      if(f MATCHES "\\.h$")
        get_filename_component(sub ${root}/${layer}/${f} DIRECTORY)
        file(MAKE_DIRECTORY ${sub})
        file(CREATE_LINK ${dir}/${f} ${root}/${layer}/${f} SYMBOLIC)
      else()
        list(APPEND srcs ${dir}/${f})
      endif()
    endforeach()
    file(MAKE_DIRECTORY ${root}/${layer})
    add_library(${target} STATIC ${srcs})
    orlind_warnings(${target})
    target_include_directories(${target} PUBLIC ${root} ${ARG_INCLUDES})
    target_link_libraries(${target} PUBLIC ${below})
    set(below ${target})
  endforeach()
  add_library(orlind_${layer} INTERFACE)
  target_link_libraries(orlind_${layer} INTERFACE ${below})
endfunction()

# libFuzzer targets: one program per file under fuzz/ of the calling folder, named
# <PREFIX><file>, built with clang, linked with LIBS and seeing the folders INCLUDES. New inputs go into the build's
# corpus folder (libFuzzer writes to the first); the repository's seeds in
# fuzz/corpus/<file> are read after it.
function(orlind_fuzz_targets prefix)
  cmake_parse_arguments(ARG "" "" "LIBS;INCLUDES" ${ARGN})
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
  foreach(f IN LISTS fuzzers)
    get_filename_component(name ${f} NAME_WE)
    set(target ${prefix}${name})
    add_executable(${target} ${f})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
    target_include_directories(${target} PRIVATE ${ARG_INCLUDES})
    add_test(NAME ${target} COMMAND ${target} -max_total_time=20 -rss_limit_mb=2048
             ${CMAKE_CURRENT_BINARY_DIR}/corpus_${name}
             ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
    set_tests_properties(${target} PROPERTIES LABELS fuzz TIMEOUT 120)
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/corpus_${name})
  endforeach()
endfunction()
