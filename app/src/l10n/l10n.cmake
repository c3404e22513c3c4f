# The message catalogue: orlind_l10n_gen turns the language files under catalogue/ into the
# C++ catalogue at build time. A fault in the files (a key missing from a language, an
# argument a text leaves out or invents, a repeated key, a text left in English that its file
# does not list under "@sameAsEnglish") stops the build.
# Include after orlind_app_l10n is defined.
set(ORLIND_L10N_CATALOGUE_DIR ${CMAKE_CURRENT_LIST_DIR}/catalogue)
# ON: every language file must have every key of en.json. OFF lets a file marked
# "@untranslated" read English for the keys it lacks, for a build while translations are
# still being written; a release build keeps it ON.
option(ORLIND_L10N_REQUIRE_COMPLETE "Refuse a language file that lacks a key of en.json" ON)
set(_orlind_l10n_gen_flags)
if(NOT ORLIND_L10N_REQUIRE_COMPLETE)
  set(_orlind_l10n_gen_flags --allow-untranslated)
endif()

file(GLOB _orlind_l10n_gen_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/l10n-gen/*.cpp)
add_executable(orlind_l10n_gen ${_orlind_l10n_gen_srcs})
orlind_warnings(orlind_l10n_gen)
target_link_libraries(orlind_l10n_gen PRIVATE nlohmann_json::nlohmann_json)

file(GLOB _orlind_l10n_files CONFIGURE_DEPENDS ${ORLIND_L10N_CATALOGUE_DIR}/*.json)
set(_orlind_l10n_out ${CMAKE_CURRENT_BINARY_DIR}/l10n_generated)
add_custom_command(
  OUTPUT ${_orlind_l10n_out}/l10n_catalogue.h ${_orlind_l10n_out}/l10n_catalogue.cpp
  COMMAND orlind_l10n_gen ${_orlind_l10n_gen_flags} ${ORLIND_L10N_CATALOGUE_DIR} ${_orlind_l10n_out}
  DEPENDS orlind_l10n_gen ${_orlind_l10n_files}
  COMMENT "Generating the message catalogue"
  VERBATIM)
set_source_files_properties(${_orlind_l10n_out}/l10n_catalogue.h
  ${_orlind_l10n_out}/l10n_catalogue.cpp PROPERTIES SKIP_AUTOGEN ON)
target_sources(orlind_app_l10n PRIVATE ${_orlind_l10n_out}/l10n_catalogue.h
  ${_orlind_l10n_out}/l10n_catalogue.cpp)
target_include_directories(orlind_app_l10n PUBLIC ${_orlind_l10n_out})

# The catalogue tests run the generator on fixtures and read the language files; the test
# target exists only once the app's test folders are set up, hence the deferred call.
function(_orlind_l10n_test_hook)
  if(TARGET orlind_app_l10n_tests)
    target_compile_definitions(orlind_app_l10n_tests PRIVATE
      ORLIND_L10N_GEN="$<TARGET_FILE:orlind_l10n_gen>"
      ORLIND_L10N_CATALOGUE_DIR="${ORLIND_L10N_CATALOGUE_DIR}"
      ORLIND_L10N_REQUIRE_COMPLETE=$<BOOL:${ORLIND_L10N_REQUIRE_COMPLETE}>)
    add_dependencies(orlind_app_l10n_tests orlind_l10n_gen)
  endif()
endfunction()
cmake_language(DEFER CALL _orlind_l10n_test_hook)
