/*
 * Keeps the status callbacks and runs them on the telling thread under a non-recursive mutex, so a
 * callback must not re-enter this object.
 */
#include "messenger/features/history/listeners.h"

namespace orlind::messenger::history {

void Listeners::listen(Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::move(listener));
}

void Listeners::tell(const Status& status) {
  std::lock_guard lock(mutex_);
  for (const auto& listener : listeners_) {
    Status copy = status;
    listener(copy);
  }
}

}  // namespace orlind::messenger::history
