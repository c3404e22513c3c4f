#pragma once

// The ladder of paths a call climbs (direct, then the relays) while it fails to connect, and
// the path memory: a rung that connected on a network is where the next call there starts.

#include "calls/call_context.h"

namespace orlind::app::calls {

class CallRungs {
 public:
  explicit CallRungs(CallContext& c) : _c(c) {}

  CallRung rung(const CallSession& c) const;
  bool lastRung(const CallSession& c) const;
  void armRung(const CallP& c);
  void rungTimedOut(const CallP& c);
  void advanceRung(const CallP& c, const QString& why);
  void rememberPath(const CallP& c);
  void forgetPath(const CallP& c);

 private:

  CallContext& _c;
};

}  // namespace orlind::app::calls
