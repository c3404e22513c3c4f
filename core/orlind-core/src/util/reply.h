#pragma once

// A one-shot reply: the answering side sends at most one value, the asking side
// waits for it with a bound. A ReplySender dropped without sending makes the
// wait end at once with `disconnected`, so an asker never hangs on a lost reply.

#include <chrono>
#include <expected>
#include <optional>
#include <utility>

#include "util/channel.h"

namespace orlind::util {

template <typename T>
class ReplySender;
template <typename T>
class ReplyReceiver;
template <typename T>
std::pair<ReplySender<T>, ReplyReceiver<T>> reply_channel();

template <typename T>
class ReplySender {
 public:
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&&) noexcept = default;
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;

  // Sends the reply; false when the asker stopped waiting or a reply was sent already.
  bool send(T value) {
    if (!sender_) return false;
    bool sent = sender_->send(std::move(value));
    sender_.reset();
    return sent;
  }

  // True while the asker still waits and nothing was sent.
  bool pending() const { return sender_ && sender_->connected(); }

 private:
  template <typename U>
  friend std::pair<ReplySender<U>, ReplyReceiver<U>> reply_channel();
  explicit ReplySender(Sender<T> sender) : sender_(std::move(sender)) {}

  std::optional<Sender<T>> sender_;
};

template <typename T>
class ReplyReceiver {
 public:
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ReplyReceiver& operator=(ReplyReceiver&&) noexcept = default;

  // Waits for the reply until the deadline: the value, timeout or disconnected.
  template <typename Clock, typename Duration>
  std::expected<T, RecvError> wait_until(std::chrono::time_point<Clock, Duration> deadline) {
    return receiver_.recv_until(deadline);
  }

  template <typename Rep, typename Period>
  std::expected<T, RecvError> wait_for(std::chrono::duration<Rep, Period> timeout) {
    return receiver_.recv_for(timeout);
  }

  // The reply if it has come: the value, empty or disconnected.
  std::expected<T, RecvError> try_get() { return receiver_.try_recv(); }

 private:
  template <typename U>
  friend std::pair<ReplySender<U>, ReplyReceiver<U>> reply_channel();
  explicit ReplyReceiver(Receiver<T> receiver) : receiver_(std::move(receiver)) {}

  Receiver<T> receiver_;
};

template <typename T>
std::pair<ReplySender<T>, ReplyReceiver<T>> reply_channel() {
  auto [tx, rx] = channel<T>();
  return {ReplySender<T>(std::move(tx)), ReplyReceiver<T>(std::move(rx))};
}

}  // namespace orlind::util
