#pragma once

// The one-to-one call: at most one call at a time, its published state, and the intake of its
// signals as a state machine (placing, ringing, answering, the peer's answer and hang-up,
// glare, calls taken on another device). The pieces it wires together do the rest: the end of
// a call (CallEnding), sound and microphone (CallMedia), video (CallVideoControl), the peer
// connection and its restarts (CallConnection), the ladder of paths (CallRungs), the watchdogs
// of a running call (CallWatchdogs) and the system's notices (CallNotifications). Everything
// runs on the UI event loop; timers come from an injected clock, and every asynchronous step
// checks on its return that its call is still the present, unfinished one.

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

#include "calls/call_context.h"

namespace orlind::app::calls {

class CallController : public QObject {
  Q_OBJECT
 public:
  explicit CallController(CallControllerParts parts, QObject* parent = nullptr);
  ~CallController() override;

  const std::optional<CallState>& state() const { return _c.state; }
  // The present call's video renderers (preview and remote), for the call screen.
  std::shared_ptr<CallVideoRenderers> videoRenderers() const;
  const std::optional<BrokenCallRefusal>& brokenRefusal() const { return _c.broken; }
  void clearBrokenRefusal() { _c.broken.reset(); }

  bool startCall(const QString& peerUserId, bool video);
  void accept(bool video = false);
  void hangUp();
  void decline();
  void dismiss();
  void toggleMute();
  // The missing-microphone banner's action: asks for the microphone and puts it on the call.
  void allowMicrophone();
  std::optional<QString> sendVoiceInstead();
  void callbackLater(int minutes);
  void setCamera(bool on);
  void cameraBlocked();
  void selectAudioRoute(CallAudioRoute route);
  void endForBrokenVerification(const QString& userId);
  // A change of the device's set of networks (already reduced to real changes).
  void onNetworkChange();
  void dispose();

 signals:
  void stateChanged();

 private:
  // Intake.
  void onSignal(const CallSignalIn& s);
  void onCallSignal(const CallP& c, const CallSignalIn& s);
  void onOffer(const CallSignalIn& s, bool cellularChecked = false);
  void ringOrBusy(const CallSignalIn& s, CellularState state);
  void sendBusy(const CallSignalIn& s);
  void recordMissed(const CallSignalIn& s);
  void onAnswer(const CallP& c, const CallSignalIn& s);
  void onHangup(const CallP& c, const CallSignalIn& s);
  void onAction(CallAction a);

  // Placing and ringing.
  void placeCall(const CallP& c);
  void ring(const CallSignalIn& s, bool autoAccept = false, bool video = false);

  CallContext _c;
  std::unique_ptr<CallEnding> _ending;
  std::unique_ptr<CallMedia> _media;
  std::unique_ptr<CallVideoControl> _video;
  std::unique_ptr<CallConnection> _connection;
  std::unique_ptr<CallRungs> _rungs;
  std::unique_ptr<CallWatchdogs> _watchdogs;
  std::unique_ptr<CallNotifications> _notifications;
  std::vector<QMetaObject::Connection> _connections;
};

}  // namespace orlind::app::calls
