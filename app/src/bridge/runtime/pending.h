#pragma once

// The pending result of a normal call: completed once, on the UI thread, when
// the core's answer arrives. Copies share one state. Callbacks given to `then`
// run on the UI thread in the order they were added, only while their context
// object lives; one added after completion runs from the event loop, never
// inside `then` itself.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "bridge/runtime/result.h"

namespace orlind::app::bridge {

template <class T, class E>
class Pending {
 public:
  using Result = CallResult<T, E>;
  using Callback = std::function<void(const Result&)>;

  Pending() : _state(std::make_shared<State>()) {}

  static Pending ready(Result r) {
    Pending p;
    p.complete(std::move(r));
    return p;
  }

  bool isDone() const { return _state->result.has_value(); }
  // The result once done, else null.
  const Result* result() const { return _state->result ? &*_state->result : nullptr; }

  void then(QObject* context, Callback f) const {
    if (_state->result) {
      QMetaObject::invokeMethod(
          context, [s = _state, f = std::move(f)] { f(*s->result); }, Qt::QueuedConnection);
      return;
    }
    _state->callbacks.push_back({QPointer<QObject>(context), std::move(f)});
  }

  // Completes once; a second completion is ignored.
  void complete(Result r) const {
    if (_state->result) return;
    _state->result = std::move(r);
    auto callbacks = std::move(_state->callbacks);
    _state->callbacks.clear();
    for (auto& c : callbacks) {
      if (c.context) c.f(*_state->result);
    }
  }

  // Runs the event loop until done or `bound` passes (tests and benchmarks).
  bool wait(int boundMs = 5000) const {
    QDeadlineTimer deadline(boundMs);
    while (!isDone() && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return isDone();
  }

 private:
  struct Waiter {
    QPointer<QObject> context;
    Callback f;
  };
  struct State {
    std::optional<Result> result;
    std::vector<Waiter> callbacks;
  };
  std::shared_ptr<State> _state;
};

}  // namespace orlind::app::bridge
