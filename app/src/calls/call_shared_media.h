#pragma once

// One microphone and one camera for many peers (a mesh group call holds a connection per
// participant): the first holder opens the device, later ones share what was opened, and
// the last one to let go closes it. Everything runs on the application's event loop.

#include <expected>
#include <functional>
#include <memory>
#include <vector>

#include "calls/call_types.h"

namespace orlind::app::calls {

// A reference-counted capture of type T whose open fails with E.
template <class T, class E>
class SharedMicrophone {
 public:
  using Result = std::expected<T, E>;
  using Opener = std::function<void(std::function<void(Result)>)>;
  using Closer = std::function<void(T, std::function<void()>)>;

  SharedMicrophone(Opener opener, Closer closer) : _s(std::make_shared<State>()) {
    _s->opener = std::move(opener);
    _s->closer = std::move(closer);
  }

  // Gives the capture once it is open; the caller is a holder until its release. Holders
  // arriving while an open runs share it; after a failed open the next acquire opens again.
  void acquire(std::function<void(Result)> done) {
    auto s = _s;
    s->holders += 1;
    if (!s->pending) {
      auto open = std::make_shared<Open>();
      s->pending = open;
      s->opener([open](Result r) { open->complete(std::move(r)); });
    }
    auto open = s->pending;
    // The waiter holds neither the state nor the open: both hold it, and an open that never
    // completes would otherwise keep all three alive for good.
    std::weak_ptr<State> weak = s;
    const Open* which = open.get();
    open->then([weak, which, done](const Result& r) {
      if (!r) {
        if (auto held = weak.lock()) {
          held->holders -= 1;
          if (held->pending.get() == which) held->pending.reset();
        }
      }
      if (done) done(r);
    });
  }

  // The caller lets go; the last holder's release closes the capture (and waits for that).
  void release(std::function<void()> done = {}) {
    auto s = _s;
    auto finish = [done] {
      if (done) done();
    };
    if (s->holders == 0) return finish();
    s->holders -= 1;
    if (s->holders > 0 || !s->pending) return finish();
    auto open = std::exchange(s->pending, nullptr);
    open->then([s, finish](const Result& r) {
      if (!r) return finish();
      s->closer(*r, finish);
    });
  }

  int holders() const { return _s->holders; }
  bool open() const { return _s->pending != nullptr; }

 private:
  // An open in progress or done: its waiters are called once it completes.
  class Open {
   public:
    void complete(Result r) {
      if (_value) return;
      _value = std::move(r);
      auto waiting = std::move(_waiting);
      for (auto& f : waiting) f(*_value);
    }
    void then(std::function<void(const Result&)> f) {
      if (_value)
        f(*_value);
      else
        _waiting.push_back(std::move(f));
    }

   private:
    std::optional<Result> _value;
    std::vector<std::function<void(const Result&)>> _waiting;
  };
  struct State {
    Opener opener;
    Closer closer;
    std::shared_ptr<Open> pending;
    int holders = 0;
  };
  std::shared_ptr<State> _s;
};

// The shared camera: the same counting, and the profile and facing used by the next open
// (an open already made keeps what it was opened with).
template <class T, class E>
class SharedCamera {
 public:
  using Result = std::expected<T, E>;
  using Open =
      std::function<void(const CallVideoProfile&, CallCamera, std::function<void(Result)>)>;
  using Close = typename SharedMicrophone<T, E>::Closer;

  SharedCamera(Open open, Close close)
      : _settings(std::make_shared<Settings>()),
        _capture(
            [open = std::move(open), settings = _settings](std::function<void(Result)> done) {
              open(settings->profile, settings->facing, std::move(done));
            },
            std::move(close)) {}

  void acquire(std::function<void(Result)> done) { _capture.acquire(std::move(done)); }
  void release(std::function<void()> done = {}) { _capture.release(std::move(done)); }
  int holders() const { return _capture.holders(); }

  CallVideoProfile& profile() { return _settings->profile; }
  CallCamera& facing() { return _settings->facing; }

 private:
  struct Settings {
    CallVideoProfile profile;
    CallCamera facing = CallCamera::front;
  };
  std::shared_ptr<Settings> _settings;
  SharedMicrophone<T, E> _capture;
};

}  // namespace orlind::app::calls
