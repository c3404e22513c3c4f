#include "call/post.h"

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "call/log.h"
#include "wire/codec.h"

namespace orlind::ffi {
namespace {

std::atomic<std::int64_t> g_instances{0};

// Guards the posting function, the shut-down flag and the count of posts running.
std::mutex g_mutex;
std::condition_variable g_posts_done;
OrlindPostFn g_post = nullptr;
bool g_shut_down = false;
int g_in_flight = 0;
void (*g_wait_hook)() = nullptr;
// Posts running on this thread: the posting function may end its own runtime,
// and the shutdown cannot wait for the post it is called from.
thread_local int t_posting = 0;

void release_frame(void* peer) {
  delete static_cast<std::vector<std::uint8_t>*>(peer);
}

void on_instance_shutdown() {
  if (g_instances.fetch_sub(1) != 1) return;
  std::unique_lock lock(g_mutex);
  g_shut_down = true;
  if (g_in_flight == t_posting) return;
  if (g_wait_hook != nullptr) g_wait_hook();
  g_posts_done.wait(lock, [] { return g_in_flight == t_posting; });
}

// One running post: counted while the posting function runs.
class InFlight {
 public:
  explicit InFlight(OrlindPostFn& post) {
    std::lock_guard lock(g_mutex);
    if (g_shut_down) return;  // the app runtime is gone: discard silently
    post = g_post;
    ++g_in_flight;
    ++t_posting;
    counted_ = true;
  }
  ~InFlight() {
    if (!counted_) return;
    std::lock_guard lock(g_mutex);
    --t_posting;
    --g_in_flight;
    if (g_shut_down) g_posts_done.notify_all();  // only a shutdown waits
  }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  bool counted() const { return counted_; }

 private:
  bool counted_ = false;
};

}  // namespace

// A runtime that starts again registers its posting function again.
void register_post_function(OrlindPostFn fn) {
  std::lock_guard lock(g_mutex);
  g_post = fn;
  g_shut_down = false;
}

void (*shutdown_callback())() {
  g_instances.fetch_add(1);
  return &on_instance_shutdown;
}

void set_shutdown_wait_hook_for_test(void (*hook)()) {
  std::lock_guard lock(g_mutex);
  g_wait_hook = hook;
}

void post_frame(std::int64_t port, std::vector<std::uint8_t> frame) {
  try {
    OrlindPostFn post = nullptr;
    InFlight running(post);
    if (!running.counted()) return;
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

std::int64_t sink_port(std::string_view sink, std::string_view what) {
  std::int64_t port = 0;
  const char* first = sink.data();
  const char* last = sink.data() + sink.size();
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, port);
  if (sink.empty() || ec != std::errc{} || end != last)
    throw wire::DecodeFailure("the " + std::string(what) + " sink is not a decimal port number");
  return port;
}

}  // namespace orlind::ffi
