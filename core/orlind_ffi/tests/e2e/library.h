#pragma once

// The product library as the app meets it: loaded by name, reached only through its
// exported entry points, arguments written into buffers from its allocator and answers
// taken from the posting function it was given. The generated function structs give
// each call its id and its types, so a step is one line:
//
//   auto sent = lib().call<fn::Messenger_send_text>(alice.handle, bob_id, std::string("hi"),
//                                                   std::optional<std::string>{});
//
// (each argument in its interface type, as the generated struct holds it).
//
// Waits are bounded waits on posted frames; nothing sleeps.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "call/post.h"
#include "orlind_ffi_gen/functions.h"
#include "orlind_ffi_gen/wire_types.h"
#include "wire/codec.h"

namespace orlind::ffi::e2e {

using Frame = std::vector<std::uint8_t>;
inline constexpr auto kWait = std::chrono::seconds(30);

// What a call answered other than its value: its error record, or a panic's text.
template <typename E>
struct Failure {
  std::optional<E> error;
  std::string panic;
};

// A creating function answers the new handle's id.
template <typename A>
struct AnswerOf {
  using type = A;
};
template <typename T>
struct AnswerOf<NewHandle<T>> {
  using type = std::uint64_t;
};
template <typename F>
using Result =
    std::expected<typename AnswerOf<typename F::Answer>::type, Failure<typename F::Error>>;

class Library {
 public:
  static Library& get() {
    static Library library;
    return library;
  }

  std::int64_t new_port() {
    std::lock_guard lock(mutex_);
    return next_port_++;
  }

  // The next frame posted to `port`, waiting at most `limit`.
  std::optional<Frame> take(std::int64_t port, std::chrono::milliseconds limit = kWait) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return !frames_[port].empty(); }))
      return std::nullopt;
    Frame f = std::move(frames_[port].front());
    frames_[port].pop_front();
    return f;
  }

  // Sends `args` (the encoded arguments, handle first) to function `id` and waits for
  // its answer on a port of its own.
  Frame dispatch(std::int32_t id, const Frame& args) {
    const auto port = new_port();
    auto* buffer = buffer_new_(static_cast<std::int32_t>(args.size()) + 1);
    if (!args.empty()) std::memcpy(buffer, args.data(), args.size());
    dispatch_(id, port, buffer, static_cast<std::int32_t>(args.size()) + 1,
              static_cast<std::int32_t>(args.size()));
    auto answer = take(port);
    EXPECT_TRUE(answer.has_value()) << "no answer to function " << id;
    return answer.value_or(Frame{});
  }

  // One call; `self` is the handle of a method (the app takes a reference for the call,
  // which the call gives back). Synchronous functions answer on this thread, the others
  // on a port of the call's own.
  template <typename F, typename... A>
  Result<F> call(std::optional<std::uint64_t> self, const A&... args) {
    wire::Encoder out;
    if (self) {
      if constexpr (requires(F f) {
                      { f.self } -> std::same_as<Borrowed<objects::LinkSession>&>;
                    }) {
        retain_link_(*self);
      } else if constexpr (requires(F f) {
                             { f.self } -> std::same_as<Borrowed<objects::BackupHandoff>&>;
                           }) {
        retain_handoff_(*self);
      } else {
        retain_(*self);
      }
      out.raw(*self);
    }
    (wire::put(out, args), ...);
    if constexpr (F::mode == Mode::sync) return answer<F>(dispatch_now(F::id, out.take()));
    return answer<F>(dispatch(F::id, out.take()));
  }

  Frame dispatch_now(std::int32_t id, const Frame& args) {
    auto* buffer = buffer_new_(static_cast<std::int32_t>(args.size()) + 1);
    if (!args.empty()) std::memcpy(buffer, args.data(), args.size());
    auto answer = dispatch_sync_(id, buffer, static_cast<std::int32_t>(args.size()) + 1,
                                 static_cast<std::int32_t>(args.size()));
    Frame frame(answer.data, answer.data + answer.length);
    answer_free_(answer.data, answer.length);
    return frame;
  }

  void release_messenger(std::uint64_t id) { release_(id); }
  void release_link_session(std::uint64_t id) { release_link_(id); }
  void release_handoff(std::uint64_t id) { release_handoff_(id); }

  void shutdown() {
    if (shutdown_) std::exchange(shutdown_, nullptr)();
  }

 private:
  Library() {
    instance_ = this;  // posts may come before the constructor returns
    handle_ = ::dlopen(ORLIND_FFI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      ADD_FAILURE() << "cannot load " << ORLIND_FFI_LIBRARY << ": " << ::dlerror();
      std::abort();
    }
    need(dispatch_, "core_dispatch");
    need(dispatch_sync_, "core_dispatch_sync");
    need(answer_free_, "core_answer_free");
    need(buffer_new_, "core_buffer_new");
    need(retain_, "core_handle_retain_Messenger");
    need(release_, "core_handle_release_Messenger");
    need(retain_link_, "core_handle_retain_LinkSession");
    need(release_link_, "core_handle_release_LinkSession");
    need(retain_handoff_, "core_handle_retain_BackupHandoff");
    need(release_handoff_, "core_handle_release_BackupHandoff");
    void (*register_post)(OrlindPostFn) = nullptr;
    int (*init_runtime)(const std::int32_t*) = nullptr;
    void (*(*shutdown_callback)())() = nullptr;
    need(register_post, "core_register_post_function");
    need(init_runtime, "core_init_runtime_api");
    need(shutdown_callback, "core_shutdown_callback");
    register_post(&Library::post);
    const std::int32_t version = 1;
    EXPECT_EQ(init_runtime(&version), 0);
    shutdown_ = shutdown_callback();
    auto init = answer<fn::core_init_app>(dispatch(fn::core_init_app::id, {}));
    EXPECT_TRUE(init.has_value());
  }

  template <typename P>
  void need(P& p, const char* name) {
    p = reinterpret_cast<P>(::dlsym(handle_, name));
    if (!p) {
      ADD_FAILURE() << "missing symbol " << name;
      std::abort();
    }
  }

  static bool post(std::int64_t port, OrlindByteMessage* m) {
    Frame bytes(m->data, m->data + m->length);
    m->release(m->peer);
    auto& self = *instance_;
    {
      std::lock_guard lock(self.mutex_);
      self.frames_[port].push_back(std::move(bytes));
    }
    self.changed_.notify_all();
    return true;
  }

  template <typename F>
  static Result<F> answer(const Frame& frame) {
    using Out = Result<F>;
    if (frame.empty()) return Out(std::unexpect, Failure<typename F::Error>{{}, "no answer"});
    try {
      wire::Decoder in(frame.data() + 1, frame.size() - 1, frame.size() - 1);
      switch (frame[0]) {
        case 0: {
          typename AnswerOf<typename F::Answer>::type value{};
          if constexpr (std::is_same_v<typename F::Answer, Unit>) {
          } else if constexpr (std::is_same_v<decltype(value), std::uint64_t> &&
                               !std::is_same_v<typename F::Answer, std::uint64_t>) {
            value = in.raw<std::uint64_t>();
            (void)in.raw<std::int32_t>();  // the size hint
          } else {
            wire::get(in, value);
          }
          in.end();
          return value;
        }
        case 1: {
          Failure<typename F::Error> failure;
          if constexpr (!std::is_same_v<typename F::Error, NoError>) {
            typename F::Error e;
            wire::get(in, e);
            failure.error = std::move(e);
          }
          return Out(std::unexpect, std::move(failure));
        }
        case 3: {
          std::string text;
          wire::get(in, text);
          return Out(std::unexpect, Failure<typename F::Error>{{}, std::move(text)});
        }
        default:
          break;
      }
    } catch (const wire::DecodeFailure& e) {
      return Out(std::unexpect, Failure<typename F::Error>{{}, e.what()});
    }
    return Out(std::unexpect, Failure<typename F::Error>{{}, "unknown action"});
  }

  static inline Library* instance_ = nullptr;
  void* handle_ = nullptr;
  void (*dispatch_)(std::int32_t, std::int64_t, std::uint8_t*, std::int32_t,
                    std::int32_t) = nullptr;
  struct SyncAnswer {
    std::uint8_t* data;
    std::int32_t length;
  };
  SyncAnswer (*dispatch_sync_)(std::int32_t, std::uint8_t*, std::int32_t, std::int32_t) = nullptr;
  void (*answer_free_)(std::uint8_t*, std::int32_t) = nullptr;
  std::uint8_t* (*buffer_new_)(std::int32_t) = nullptr;
  void (*retain_)(std::uint64_t) = nullptr;
  void (*release_)(std::uint64_t) = nullptr;
  void (*retain_link_)(std::uint64_t) = nullptr;
  void (*release_link_)(std::uint64_t) = nullptr;
  void (*retain_handoff_)(std::uint64_t) = nullptr;
  void (*release_handoff_)(std::uint64_t) = nullptr;
  void (*shutdown_)() = nullptr;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::int64_t, std::deque<Frame>> frames_;
  std::int64_t next_port_ = 1000;
};

inline Library& lib() {
  return Library::get();
}

// The test program loads the library before its first test and runs the app side's
// shutdown after its last: one environment for every file that includes this header.
class LibraryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { (void)lib(); }
  void TearDown() override { lib().shutdown(); }
};
inline const auto* const library_environment =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// One messenger's event stream: its records in order and whether it has ended.
class EventStream {
 public:
  explicit EventStream(std::int64_t port) : port_(port) {}
  std::int64_t port() const { return port_; }

  // Reads posted items until one satisfies `pred` (kept ones included); false when the
  // stream ended or the wait ran out first.
  bool wait_for(const std::function<bool(const MessengerEvent&)>& pred) {
    for (const auto& e : seen_)
      if (pred(e)) return true;
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!ended_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      auto frame = lib().take(port_, left);
      if (!frame) return false;
      if (!read(*frame)) continue;
      if (pred(seen_.back())) return true;
    }
    return false;
  }

  // Waits for the end-of-stream frame, reading any items before it.
  bool wait_end() {
    wait_for([](const MessengerEvent&) { return false; });
    return ended_;
  }

  const std::vector<MessengerEvent>& seen() const { return seen_; }
  bool ended() const { return ended_; }

 private:
  // True when the frame was an item.
  bool read(const Frame& frame) {
    if (frame.size() == 1 && frame[0] == 2) {
      ended_ = true;
      return false;
    }
    EXPECT_FALSE(ended_) << "an item after the end of the stream";
    EXPECT_FALSE(frame.empty() || frame[0] != 0) << "not a stream item";
    if (frame.empty() || frame[0] != 0) return false;
    MessengerEvent e;
    wire::Decoder in(frame.data() + 1, frame.size() - 1, frame.size() - 1);
    wire::get(in, e);
    in.end();
    seen_.push_back(std::move(e));
    return true;
  }

  std::int64_t port_;
  std::vector<MessengerEvent> seen_;
  bool ended_ = false;
};

// Whether the messenger came online: its live state, else the event that announces it.
// A stream subscribed after the open can miss an early event; asking the state once the
// stream exists closes that gap.
inline bool wait_connected(std::uint64_t handle, EventStream& events) {
  if (lib().call<fn::Messenger_is_connected>(handle).value_or(false)) return true;
  return events.wait_for([](const MessengerEvent& e) {
    return e.kind == MessengerEventKind::connection_changed && e.connected;
  });
}

// A failed call's reason: its error's message, or the panic's text; empty for a success.
template <typename R>
std::string why(const R& r) {
  if (r) return {};
  using Error = std::remove_cvref_t<decltype(*r.error().error)>;
  if constexpr (std::is_same_v<Error, NoError>) {
    return "panic: " + r.error().panic;
  } else {
    return r.error().error ? r.error().error->message : "panic: " + r.error().panic;
  }
}

// A file sent as it is, in its original quality, under its own name.
inline OutgoingMedia file_media(const std::string& path, const std::string& mime_type,
                                const std::string& name) {
  return OutgoingMedia{
      .kind = AttachmentKind::file,
      .mime_type = mime_type,
      .variants = {OutgoingVariant{.quality = MediaQuality::original, .path = path}},
      .file_name = name,
      .width = std::nullopt,
      .height = std::nullopt,
      .duration_ms = std::nullopt,
      .thumbnail = std::nullopt,
      .waveform = std::nullopt,
      .video_note = false};
}

// Opens a messenger on `config` and streams its events to a fresh port; with `connected`,
// also waits until it is online. Fails the running test (fatally) when a step fails.
inline void open_messenger(const MessengerConfig& config, std::uint64_t& handle,
                           std::unique_ptr<EventStream>& events, bool connected = true) {
  auto opened = lib().call<fn::Messenger_open>(std::nullopt, config);
  ASSERT_TRUE(opened.has_value()) << why(opened);
  handle = *opened;
  events = std::make_unique<EventStream>(lib().new_port());
  auto streaming = lib().call<fn::Messenger_events>(handle, std::to_string(events->port()));
  ASSERT_TRUE(streaming.has_value()) << why(streaming);
  if (connected) {
    ASSERT_TRUE(wait_connected(handle, *events));
  }
}

}  // namespace orlind::ffi::e2e
