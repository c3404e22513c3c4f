#pragma once

// How one numbered function runs. Queued functions (pool, async): on the
// caller's thread the arguments are decoded in a guard, the buffer must be
// consumed exactly, the buffer is freed and the task queued; a worker then
// borrows the handle, runs the body and posts the frame. Synchronous functions
// do the same on the caller's thread and return the frame. Malformed arguments
// never reach a body.
//
// A function whose body is not built yet answers one fixed error naming it
// ("not available yet: <name>") in its error type, or a panic frame with that
// text when it has none, never a success.
//
// Only the generated function table includes this file; the templates live in
// an unnamed namespace so that the table alone decides which bodies exist.

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "call/executor.h"
#include "call/frames.h"
#include "call/function.h"
#include "call/guard.h"
#include "call/post.h"
#include "call/table.h"
#include "orlind_ffi_gen/wire_types.h"

namespace orlind::ffi {

namespace {

template <typename F>
using Outcome = std::expected<typename F::Answer, typename F::Error>;

// A body is an overload `body(fn::X&)` next to the function's struct.
template <typename F>
concept Built = requires(F& call) {
  body(call);
};

class NotAvailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

template <typename F>
Outcome<F> not_available() {
  std::string text = "not available yet: " + std::string(F::name);
  using E = typename F::Error;
  if constexpr (std::is_same_v<E, MessengerError>) {
    return std::unexpected(
        MessengerError{.kind = MessengerErrorKind::not_available, .retry_after_s = 0, .message = text});
  } else if constexpr (std::is_same_v<E, AccountError>) {
    AccountError e;
    e.kind = AccountErrorKind::invalid;
    e.message = text;
    return std::unexpected(std::move(e));
  } else if constexpr (std::is_same_v<E, LinkError>) {
    return std::unexpected(
        LinkError{.kind = LinkErrorKind::server, .retry_after_s = 0, .message = text});
  } else if constexpr (std::is_same_v<E, PlainError>) {
    return std::unexpected(PlainError{text});
  } else {
    throw NotAvailable(text);
  }
}

template <typename F>
Outcome<F> run_body(F& call) {
  if constexpr (Built<F>) {
    static_assert(std::is_same_v<decltype(body(call)), Outcome<F>>,
                  "a body answers the function's outcome");
    return body(call);
  } else {
    (void)call;
    return not_available<F>();
  }
}

// Decodes the arguments; the buffer is freed on every path. None on success,
// else the panic frame.
template <typename F>
std::optional<std::vector<std::uint8_t>> decode_call(ArgBuffer& args, std::optional<F>& call) {
  auto panic = guarded([&] {
    args.check();
    wire::Decoder in(args.data, static_cast<std::size_t>(args.capacity),
                     static_cast<std::size_t>(args.length));
    call.emplace();
    decode(in, *call);
    in.end();
  });
  args.free();
  if (panic) call.reset();  // gives back a handle reference taken before the failure
  return panic;
}

// Borrows the handle, runs the body and builds the frame; the borrow ends
// before the frame leaves, on every path.
template <typename F>
std::vector<std::uint8_t> run_call(F& call) {
  std::vector<std::uint8_t> frame;
  auto panic = guarded([&] {
    if constexpr (requires { call.self.lock(); }) call.self.lock();
    frame = encode_result(run_body(call));
  });
  if constexpr (requires { call.self.reset(); }) call.self.reset();
  return panic ? std::move(*panic) : std::move(frame);
}

template <typename F>
void queue_call(std::int64_t port, ArgBuffer args) {
  std::optional<F> call;
  if (auto panic = decode_call(args, call)) {
    post_frame(port, std::move(*panic));
    return;
  }
  auto task = [call = std::move(*call), port]() mutable { post_frame(port, run_call(call)); };
  auto queued = guarded([&] {
    auto& queue = F::mode == Mode::pool ? executor().pool : executor().async;
    queue.push(std::move(task));
  });
  if (queued) post_frame(port, std::move(*queued));
}

template <typename F>
SyncAnswer run_now(ArgBuffer args) {
  std::optional<F> call;
  if (auto panic = decode_call(args, call)) return to_sync_answer(std::move(*panic));
  return to_sync_answer(run_call(*call));
}

}  // namespace

template <typename F>
constexpr TableEntry table_entry() {
  if constexpr (F::mode == Mode::sync) {
    return TableEntry{F::mode, F::name, nullptr, &run_now<F>};
  } else {
    return TableEntry{F::mode, F::name, &queue_call<F>, nullptr};
  }
}

}  // namespace orlind::ffi
