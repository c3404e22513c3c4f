#pragma once

// The system's notices of a call: the incoming alert (a secretary's card, or who calls and
// how) and the ongoing notice while the call runs.

#include "calls/call_context.h"

namespace orlind::app::calls {

class CallNotifications {
 public:
  explicit CallNotifications(CallContext& c) : _c(c) {}

  void showIncoming(const CallP& c);
  void startOngoing(const CallP& c);

 private:

  CallContext& _c;
};

}  // namespace orlind::app::calls
