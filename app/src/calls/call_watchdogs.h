#pragma once

// The watchdogs of a running call: the quality read every 3 s (bitrate ladder, link levels
// sent to the peer and shown, samples logged, a stuck link restarted), the peer's reported
// level, this side's leg to the server, and the playout watched for stalls.

#include "calls/call_context.h"

namespace orlind::app::calls {

class CallWatchdogs {
 public:
  explicit CallWatchdogs(CallContext& c) : _c(c) {}

  void onPeerLink(const CallP& c, CallLinkLevel level, bool hold, bool leg);
  void checkQuality(const CallP& c);
  void refreshLeg(const CallP& c);
  void sendLink(const CallP& c, CallLinkLevel level, bool leg);
  void checkStuck(const CallP& c, const CallQuality& q);
  void logSample(const CallP& c, const CallQuality& q, CallLinkLevel our);
  void watchPlayout(const CallP& c);
  void armQualityTick(const CallP& c);
  void armPlayoutTick(const CallP& c);
  void pollPlayout(const CallP& c);
  void playoutRead(const CallP& c, const CallLiveStats& stats, std::optional<double> kbpsIn);
  void stallFix(const CallP& c, int fix);

 private:

  CallContext& _c;
};

}  // namespace orlind::app::calls
