#pragma once

// The call's peer connection: opened on the path the ladder picks with the relay credentials,
// the ICE candidates exchanged in batches, the peer's states followed, and ICE restarts (the
// caller restarts, the callee asks for one) after a drop, a network change or a stuck link.

#include "calls/call_context.h"

namespace orlind::app::calls {

class CallConnection {
 public:
  explicit CallConnection(CallContext& c) : _c(c) {}

  void openPeer(const CallP& c, bool listenOnly, bool blocked, std::function<void(std::shared_ptr<CallPeer>)> done);
  void iceServers(std::function<void(QList<IceServer>)> done);
  void wantedRung(const CallP& c, std::function<void(std::optional<CallRung>)> done);
  QList<IceServer> pickPath(const CallP& c, const QList<IceServer>& servers, std::optional<CallRung> wanted,
                            bool relayTcp);
  void openIce(const CallP& c);
  void scheduleIce(const CallP& c);
  void flushRemote(const CallP& c);
  void onRemoteCandidates(const CallP& c, const QStringList& candidates);
  void gather(const CallP& c, const QString& type, const QString& sdp, PeerReply<QString> done);
  void onPeerState(const CallP& c, CallPeerState s);
  void startReconnecting(const CallP& c, const QString& why);
  void afterRestart(const CallP& c);
  void armConnectTimer(const CallP& c);
  bool debounceRestart(const CallP& c, bool force);
  void iceRestart(const CallP& c, bool force = false, const QString& why = QStringLiteral("retry"));
  void requestRestart(const CallP& c, bool force = false, const QString& why = QStringLiteral("retry"));
  // The callee's side of a restart the caller offered.
  void answerRestart(const CallP& c, const QString& sdp);
  // A change of the device's set of networks (already reduced to real changes).
  void onNetworkChange();

 private:

  CallContext& _c;
};

}  // namespace orlind::app::calls
