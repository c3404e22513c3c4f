#pragma once
// Who hears the history transfer's status: the call interface registers its listeners with
// the handle, and every save of the job tells them through the shared record's port.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "messenger/base/history_status.h"

namespace orlind::messenger {
struct SharedPorts;
}

namespace orlind::messenger::history {

class Listeners {
 public:
  using Listener = std::function<void(const Status&)>;
  void listen(Listener listener);
  // Each listener in registration order, under the list's lock, with its own copy.
  void tell(const Status& status);

 private:
  std::mutex mutex_;
  std::vector<Listener> listeners_;
};

// Sets the ports of a record to be made so that every status the history transfer sends
// through it reaches `listeners`, which the record keeps alive.
void watch(SharedPorts& ports, std::shared_ptr<Listeners> listeners);

}  // namespace orlind::messenger::history
