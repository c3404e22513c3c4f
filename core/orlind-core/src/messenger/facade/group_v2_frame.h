// The frame of every v2 group operation: the body runs as a job on the engine thread, which
// alone owns the group engine's caches, queues and connection, and the caller waits for its
// one answer for at most 30 seconds on the messenger's clock.
#pragma once

#include <algorithm>
#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "messenger/base/group_error.h"
#include "messenger/base/shared.h"
#include "messenger/facade/messenger.h"
#include "util/reply.h"

namespace orlind::messenger {

inline constexpr std::chrono::seconds kGroupV2CallLimit{30};

template <class T>
std::expected<T, MessengerError> Messenger::gv2_call(
    std::function<std::expected<T, GroupError>(Engine&)> body) {
  if (closed()) return std::unexpected(MessengerError::closed());
  auto [reply, answer] = util::reply_channel<std::expected<T, GroupError>>();
  // The job owns the sending end: a job destroyed unrun closes the wait at once, and an
  // answer that comes after the caller gave up is dropped.
  auto job = [body = std::move(body),
              reply = std::make_shared<decltype(reply)>(std::move(reply))](Engine& engine) mutable {
    auto result = body(engine);
    (void)reply->send(std::move(result));
  };
  if (!post(commands::RunJob{std::move(job)})) return std::unexpected(MessengerError::closed());
  // Cut into short slices so that a clock moved by hand is followed.
  constexpr std::chrono::milliseconds kSlice{50};
  const auto& clock = shared()->clock();
  const auto deadline = clock.monotonic() + kGroupV2CallLimit;
  while (true) {
    const auto now = clock.monotonic();
    auto got = now >= deadline
                   ? answer.try_get()
                   : answer.wait_for(std::min<util::MonoTime::duration>(deadline - now, kSlice));
    if (got) {
      if (*got) {
        if constexpr (std::is_void_v<T>)
          return {};
        else
          return std::move(**got);
      }
      return std::unexpected(MessengerError::group(std::move(got->error().message)));
    }
    if (got.error() == util::RecvError::disconnected || now >= deadline)
      return std::unexpected(MessengerError::group("not connected"));
  }
}

// A job body run with the engine's group state; a messenger assembled without groups
// answers "groups are not available". The engine is taken generically so that this header
// needs no more of it than its callers already include.
template <class T, class F>
std::function<std::expected<T, GroupError>(Engine&)> with_groups(F body) {
  return [body = std::move(body)](auto& engine) -> std::expected<T, GroupError> {
    auto* gv2 = engine.gv2();
    if (!gv2)
      return std::unexpected(
          GroupError::of(GroupErrorKind::unavailable, "groups are not available"));
    return body(engine, *gv2);
  };
}

}  // namespace orlind::messenger
