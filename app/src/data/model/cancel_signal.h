#pragma once

// A one-shot cancel signal shared between a caller and the request it started.
// Copies share one state: firing any copy fires them all, once. Listeners run
// on the thread that fires (the app's event loop), in the order they were added;
// a listener added after the signal fired runs at once.

#include <functional>
#include <memory>

namespace orlind::app {

class CancelSignal {
 public:
  CancelSignal();
  // Fires the signal; later calls do nothing.
  void fire() const;
  bool fired() const;
  // Runs `f` when the signal fires. The id lets a finished request stop listening.
  int listen(std::function<void()> f) const;
  void forget(int id) const;

 private:
  struct State;
  std::shared_ptr<State> _state;
};

}  // namespace orlind::app
