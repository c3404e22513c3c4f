// The exported entry points of the call interface: the only symbols the shared
// library exports (the linker's version script names them; everything else is
// hidden). No exception crosses them.
//
// A function id outside the table or given to the wrong entry point, and a
// retain or release of an id that is not live, are programming errors of the
// app. Strict builds (debug and test builds) stop the process so the fault is
// found; other builds answer a panic frame (dispatch) or log and ignore
// (retain, release) so that one bad call does not end the person's session.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "call/buffers.h"
#include "call/executor.h"
#include "call/frames.h"
#include "call/log.h"
#include "call/post.h"
#include "call/table.h"
#include "orlind_ffi_gen/wire_types.h"

#define ORLIND_EXPORT extern "C" __attribute__((visibility("default")))

namespace orlind::ffi {
namespace {

#ifdef ORLIND_FFI_STRICT
constexpr bool strict = true;
#else
constexpr bool strict = false;
#endif

const TableEntry* entry_for(std::int32_t id, bool sync) {
  if (id < 1 || id > static_cast<std::int32_t>(function_count)) return nullptr;
  const auto& e = function_table[static_cast<std::size_t>(id)];
  if (sync != (e.mode == Mode::sync)) return nullptr;
  return &e;
}

std::string wrong_id_text(std::int32_t id, const char* entry) {
  return "function id " + std::to_string(id) + " is not a function of " + entry;
}

[[noreturn]] void stop_process(const std::string& text) {
  log::warn("internal error: " + text);
  std::abort();
}

template <typename T>
void retain(std::uint64_t id, const char* type) noexcept {
  try {
    if (pool_of<T>().retain(id)) return;
    std::string text =
        std::string("retain of ") + type + " handle " + std::to_string(id) + ", which is not live";
    if (strict) stop_process(text);
    log::warn(text);
  } catch (...) {
  }
}

template <typename T>
void release(std::uint64_t id, const char* type) noexcept {
  try {
    if (pool_of<T>().release(id)) return;
    std::string text =
        std::string("release of ") + type + " handle " + std::to_string(id) + ", which is not live";
    if (strict) stop_process(text);
    log::warn(text);
  } catch (...) {
  }
}

}  // namespace
}  // namespace orlind::ffi

using namespace orlind::ffi;

ORLIND_EXPORT void core_dispatch(std::int32_t function_id, std::int64_t port, std::uint8_t* data,
                                 std::int32_t capacity, std::int32_t length) {
  try {
    executor();
    ArgBuffer args{data, capacity, length};
    const auto* e = entry_for(function_id, false);
    if (e == nullptr) {
      auto text = wrong_id_text(function_id, "core_dispatch");
      if (strict) stop_process(text);
      log::warn(text);
      args.free();
      post_frame(port, encode_panic(text));
      return;
    }
    e->queue(port, args);
  } catch (...) {
    // Runners answer their own failures; nothing may unwind into the app.
  }
}

ORLIND_EXPORT SyncResultBuffer core_dispatch_sync(std::int32_t function_id, std::uint8_t* data,
                                                  std::int32_t capacity, std::int32_t length) {
  try {
    ArgBuffer args{data, capacity, length};
    const auto* e = entry_for(function_id, true);
    if (e == nullptr) {
      auto text = wrong_id_text(function_id, "core_dispatch_sync");
      if (strict) stop_process(text);
      log::warn(text);
      args.free();
      return to_sync_answer(encode_panic(text));
    }
    return e->run_now(args);
  } catch (...) {
    return {nullptr, 0};
  }
}

ORLIND_EXPORT std::int32_t core_content_hash() {
  return interface_fingerprint;
}

ORLIND_EXPORT void core_handle_retain_BackupHandoff(std::uint64_t id) {
  retain<objects::BackupHandoff>(id, "BackupHandoff");
}
ORLIND_EXPORT void core_handle_retain_LinkSession(std::uint64_t id) {
  retain<objects::LinkSession>(id, "LinkSession");
}
ORLIND_EXPORT void core_handle_retain_Messenger(std::uint64_t id) {
  retain<objects::Messenger>(id, "Messenger");
}
ORLIND_EXPORT void core_handle_retain_VoiceNoteRecorder(std::uint64_t id) {
  retain<objects::VoiceNoteRecorder>(id, "VoiceNoteRecorder");
}
ORLIND_EXPORT void core_handle_release_BackupHandoff(std::uint64_t id) {
  release<objects::BackupHandoff>(id, "BackupHandoff");
}
ORLIND_EXPORT void core_handle_release_LinkSession(std::uint64_t id) {
  release<objects::LinkSession>(id, "LinkSession");
}
ORLIND_EXPORT void core_handle_release_Messenger(std::uint64_t id) {
  release<objects::Messenger>(id, "Messenger");
}
ORLIND_EXPORT void core_handle_release_VoiceNoteRecorder(std::uint64_t id) {
  release<objects::VoiceNoteRecorder>(id, "VoiceNoteRecorder");
}

// No function of this interface passes a callback into the core, so nothing
// ever waits for an output: the buffer is freed and the call id noted.
ORLIND_EXPORT void core_deliver_output(std::int32_t call_id, std::uint8_t* data,
                                       std::int32_t capacity, std::int32_t length) {
  (void)length;
  try {
    buffer_free(data, capacity);
    log::warn("an output for callback id " + std::to_string(call_id) +
              " arrived, but no call waits for it");
  } catch (...) {
  }
}

ORLIND_EXPORT std::uint8_t* core_buffer_new(std::int32_t length) {
  return buffer_new(length);
}
ORLIND_EXPORT std::uint8_t* core_buffer_resize(std::uint8_t* data, std::int32_t old_length,
                                               std::int32_t new_length) {
  return buffer_resize(data, old_length, new_length);
}
ORLIND_EXPORT void core_buffer_free(std::uint8_t* data, std::int32_t length) {
  buffer_free(data, length);
}
ORLIND_EXPORT void core_answer_free(std::uint8_t* data, std::int32_t length) {
  answer_free(data, length);
}

ORLIND_EXPORT void core_register_post_function(OrlindPostFn fn) {
  register_post_function(fn);
}

// The app runtime's API table: its first field is the layout's version. The
// core needs nothing else of it today; a table of another version is refused.
struct OrlindRuntimeApi {
  std::int32_t version;
};
ORLIND_EXPORT int core_init_runtime_api(const OrlindRuntimeApi* api) {
  return api != nullptr && api->version == 1 ? 0 : -1;
}

ORLIND_EXPORT void (*core_shutdown_callback())() {
  return shutdown_callback();
}
