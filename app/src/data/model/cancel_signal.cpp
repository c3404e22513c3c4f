/*
 * Keeps the fired flag and the waiting listeners in one state that all copies share.
 */
#include "data/model/cancel_signal.h"

#include <map>
#include <utility>

namespace orlind::app {

struct CancelSignal::State {
  bool fired = false;
  int next = 0;
  std::map<int, std::function<void()>> listeners;
};

CancelSignal::CancelSignal() : _state(std::make_shared<State>()) {}

void CancelSignal::fire() const {
  if (_state->fired) return;
  // Set before the listeners run, so a listener that fires again returns at once and one added
  // meanwhile runs immediately.
  _state->fired = true;
  // A listener may forget others or add new ones; take them out first.
  auto listeners = std::exchange(_state->listeners, {});
  for (auto& [id, f] : listeners) f();
}

bool CancelSignal::fired() const { return _state->fired; }

int CancelSignal::listen(std::function<void()> f) const {
  // Ids only grow, so the map's key order is the order of adding.
  const int id = ++_state->next;
  if (_state->fired) {
    f();
    return id;
  }
  _state->listeners.emplace(id, std::move(f));
  return id;
}

void CancelSignal::forget(int id) const { _state->listeners.erase(id); }

}  // namespace orlind::app
