#include "call/post.h"

#include <sodium.h>

#include <atomic>
#include <memory>
#include <string>

#include "call/log.h"

namespace orlind::ffi {
namespace {

std::atomic<OrlindPostFn> g_post{nullptr};
std::atomic<std::int64_t> g_instances{0};
std::atomic<bool> g_shut_down{false};

void release_frame(void* peer) {
  delete static_cast<std::vector<std::uint8_t>*>(peer);
}

void on_instance_shutdown() {
  if (g_instances.fetch_sub(1) == 1) g_shut_down.store(true);
}

}  // namespace

// A runtime that starts again registers its posting function again.
void register_post_function(OrlindPostFn fn) {
  g_post.store(fn);
  g_shut_down.store(false);
}

void (*shutdown_callback())() {
  g_instances.fetch_add(1);
  return &on_instance_shutdown;
}

void post_frame(std::int64_t port, std::vector<std::uint8_t> frame) {
  try {
    if (g_shut_down.load()) return;  // the app runtime is gone: discard silently
    auto post = g_post.load();
    if (!post) {
      log::warn("no posting function is registered: an answer for port " + std::to_string(port) +
                " is dropped");
      return;
    }
    auto owned = std::make_unique<std::vector<std::uint8_t>>(std::move(frame));
    OrlindByteMessage message{owned->data(), static_cast<std::int32_t>(owned->size()), owned.get(),
                              &release_frame};
    if (post(port, &message)) {
      owned.release();  // the receiver releases it
    } else {
      log::warn("the posting function refused an answer for port " + std::to_string(port));
    }
  } catch (...) {
    // Reporting must never fail the caller; the call then goes unanswered.
  }
}

}  // namespace orlind::ffi
