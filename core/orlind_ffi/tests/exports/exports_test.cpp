// The shared library exports its entry points and nothing else: whatever the
// core's static libraries inside it define stays hidden.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

std::set<std::string> defined_dynamic_symbols(const std::string& library) {
  std::set<std::string> names;
  std::string command = "nm -D --defined-only --format=posix '" + std::string(library) + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string entry(line);
    names.insert(entry.substr(0, entry.find(' ')));
  }
  ::pclose(pipe);
  return names;
}

TEST(Exports, OnlyTheEntryPointsLeaveTheLibrary) {
  const std::set<std::string> allowed{
      "core_answer_free",
      "core_buffer_free",
      "core_buffer_new",
      "core_buffer_resize",
      "core_content_hash",
      "core_deliver_output",
      "core_dispatch",
      "core_dispatch_sync",
      "core_handle_release_BackupHandoff",
      "core_handle_release_LinkSession",
      "core_handle_release_Messenger",
      "core_handle_release_VoiceNoteRecorder",
      "core_handle_retain_BackupHandoff",
      "core_handle_retain_LinkSession",
      "core_handle_retain_Messenger",
      "core_handle_retain_VoiceNoteRecorder",
      "core_init_runtime_api",
      "core_register_post_function",
      "core_shutdown_callback",
  };
  auto found = defined_dynamic_symbols(ORLIND_FFI_LIBRARY);
  // the linker's version node, if any, is not a symbol of ours
  std::erase_if(found, [](const std::string& s) {
    return s.empty() || s.starts_with("VERS_") || s == "_init" || s == "_fini";
  });
  EXPECT_EQ(found, allowed);
}

}  // namespace
