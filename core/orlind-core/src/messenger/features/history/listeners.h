#pragma once
// Who hears the history transfer's status: the call interface registers its listeners with
// the handle, which gives them to every part of the transfer that saves or starts a job.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "messenger/base/history_status.h"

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

}  // namespace orlind::messenger::history
