#pragma once

// A multi-producer, single-consumer queue between threads. Copies of a Sender
// share one channel; when the last Sender is gone, the Receiver sees the
// channel disconnected once the queued values are drained. When the Receiver
// is gone, send() fails and the value is dropped. A receiver that waits on
// something else besides the channel (a socket) sets a notice, which every
// send runs after queuing, on the sending thread, so that wait ends at once.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace orlind::util {

enum class RecvError {
  timeout,       // the deadline passed with nothing queued
  empty,         // try_recv found nothing queued
  disconnected,  // nothing queued and every sender is gone
};

const char* recv_error_text(RecvError e);

template <typename T>
class Sender;
template <typename T>
class Receiver;

namespace detail {

template <typename T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
  std::shared_ptr<const std::function<void()>> notice;
};

}  // namespace detail

template <typename T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) { add_ref(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      release();
      state_ = other.state_;
      add_ref();
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { release(); }

  // Queues the value; false (value dropped) when the receiver is gone.
  bool send(T value) const {
    if (!state_) return false;
    std::shared_ptr<const std::function<void()>> notice;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
      notice = state_->notice;
    }
    state_->ready.notify_one();
    // Outside the lock: the notice may take locks of its own.
    if (notice && *notice) (*notice)();
    return true;
  }

  // True while the receiver still exists.
  bool connected() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> channel();

  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  void add_ref() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void release() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->ready.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver(Receiver&& other) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Blocks until a value arrives or the channel is disconnected.
  std::expected<T, RecvError> recv() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(lock);
  }

  // Blocks until a value arrives, the channel is disconnected or the deadline passes.
  template <typename Clock, typename Duration>
  std::expected<T, RecvError> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
    std::unique_lock lock(state_->mutex);
    bool woke = state_->ready.wait_until(
        lock, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (!woke) return std::unexpected(RecvError::timeout);
    return take(lock);
  }

  // As recv_until(now + timeout); a timeout beyond a century counts as a century.
  template <typename Rep, typename Period>
  std::expected<T, RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
    constexpr std::chrono::hours kLongest(24 * 365 * 100);
    const auto bounded = timeout > kLongest
                             ? std::chrono::steady_clock::duration(kLongest)
                             : std::chrono::ceil<std::chrono::steady_clock::duration>(timeout);
    return recv_until(std::chrono::steady_clock::now() + bounded);
  }

  // Replaces the notice every later send runs (none when empty). It must be
  // safe to run from any thread, and may still run once just after being
  // replaced.
  void set_notice(std::function<void()> notice) {
    auto next = notice ? std::make_shared<const std::function<void()>>(std::move(notice)) : nullptr;
    std::lock_guard lock(state_->mutex);
    state_->notice = std::move(next);
  }

  // Never blocks: a queued value, or empty / disconnected.
  std::expected<T, RecvError> try_recv() {
    std::unique_lock lock(state_->mutex);
    if (state_->queue.empty() && state_->senders != 0) return std::unexpected(RecvError::empty);
    return take(lock);
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> channel();

  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  std::expected<T, RecvError> take(std::unique_lock<std::mutex>&) {
    if (state_->queue.empty()) return std::unexpected(RecvError::disconnected);
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }

  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    std::shared_ptr<const std::function<void()>> notice;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
      notice.swap(state_->notice);
    }
    state_.reset();
    // `dropped` is destroyed outside the lock: a queued value may own a Sender of this channel.
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A new channel: one sender (copy it for more) and its receiver.
template <typename T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace orlind::util
