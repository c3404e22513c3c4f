#pragma once

// A way back from other threads to an object on its event loop that closes
// when the object goes: a call posted after that is dropped, and one posted
// before is dropped with the object's pending events. Copies share the door.
// The owner closes it first thing in its destructor; `post` is safe from any
// thread, `close` from the owner's.

#include <QMetaObject>
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

namespace orlind::app {

class ThreadDoor {
 public:
  explicit ThreadDoor(QObject* to) : _s(std::make_shared<State>()) { _s->to = to; }

  // Queues `call` to run on the object's thread; false once the door is closed.
  bool post(std::function<void()> call) const {
    std::lock_guard lock(_s->m);
    if (!_s->to) return false;
    QMetaObject::invokeMethod(_s->to, std::move(call), Qt::QueuedConnection);
    return true;
  }
  // Waits for a post under way, so the object may go right after.
  void close() {
    std::lock_guard lock(_s->m);
    _s->to = nullptr;
  }

 private:
  struct State {
    std::mutex m;
    QObject* to = nullptr;
  };
  std::shared_ptr<State> _s;
};

}  // namespace orlind::app
