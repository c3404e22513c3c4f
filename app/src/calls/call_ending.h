#pragma once

// How a one-to-one call ends: the hang-up sent to the peer, the call recorded in the chat,
// the tone, the system's notices withdrawn, the peer closed, and the ended call lingering on
// the screen for a moment (longer when it offers a voice message instead).

#include "calls/call_context.h"

namespace orlind::app::calls {

class CallEnding {
 public:
  explicit CallEnding(CallContext& c) : _c(c) {}

  void finish(const CallP& c, CallEndReason reason, CallFinish o);
  // A transport error ends the call by its kind; a broken verification is kept for the host's
  // question whether to call anyway.
  void finishForError(const CallP& c, const CallTransportError& e);
  CallEndCause endCause(const CallP& c, CallEndReason reason) const;
  void record(const CallP& c, CallOutcome outcome);
  void cancelTimers(CallSession& c);
  void stopLinger() { _c.stop(_lingerTimer); }
  // The busy tone of an ended call, cut short.
  void stopTone();

 private:
  CallContext::Timer _lingerTimer, _toneTimer;
  CallContext& _c;
};

}  // namespace orlind::app::calls
