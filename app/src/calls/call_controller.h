#pragma once

// The one-to-one call: at most one call at a time, its published state, the intake of its
// signals, its peer connection with the ICE exchange, restarts and the ladder of paths,
// and the watchdogs that keep a running call healthy. Everything runs on the UI event loop;
// timers come from an injected clock, and every asynchronous step checks on its return
// that its call is still the present, unfinished one.

#include <QObject>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "calls/call_ladder.h"
#include "calls/call_peer.h"
#include "calls/call_platform.h"
#include "calls/call_quality.h"
#include "calls/call_transport.h"
#include "calls/call_types.h"
#include "calls/peer_identity.h"
#include "data/messaging/simulation_clock.h"

namespace orlind::app {
class L10n;
}

namespace orlind::app::calls {

// What the controller is built from. Missing optional parts mean: no path memory, no network
// key, no debug switch, no group call, granted permissions, the English catalogue.
struct CallControllerParts {
  CallTransport* transport = nullptr;
  std::shared_ptr<CallPlatform> platform;
  std::shared_ptr<CallSounds> sounds;
  std::shared_ptr<CallAudioRouter> audio;
  std::shared_ptr<CellularCalls> cellular;
  std::shared_ptr<SimulationClock> clock;
  CallPeerFactory peerFactory;
  CallPeerFactory listenOnlyFactory;
  std::function<void(const QString& purpose, std::function<void(MicPermission)>)> askMic;
  // Asks the person for the microphone (a prompt where the platform has one), and opens the
  // system's settings where only they can grant it. Missing: granted, and nothing to open.
  std::function<void(std::function<void(MicPermission)>)> requestMic;
  std::function<void()> openMicSettings;
  std::function<void(std::function<void(bool)>)> cameraGranted;
  std::shared_ptr<CallPathMemory> pathMemory;
  std::function<void(std::function<void(QString)>)> networkKey;
  std::function<QStringList(const QString& networkKey)> verdictClasses;
  std::function<bool()> relayOnly;
  std::function<bool()> relayTcp;
  std::function<bool()> callElsewhere;
  std::function<PeerIdentity(const QString& userId)> identity;
  std::function<void(const QString& event, const QVariantMap& fields)> connLog;
  std::shared_ptr<const L10n> l10n;
  std::function<CallVideoProfile()> videoProfile;
  // Asked as a call starts or is answered. Missing: both devices there.
  std::function<CallAudioDevices()> audioDevices;
};

class CallController : public QObject {
  Q_OBJECT
 public:
  // Timings of the calls, in milliseconds.
  static constexpr int kRingMs = 45000;
  static constexpr int kConnectMs = 30000;
  static constexpr int kReconnectMs = 120000;
  static constexpr int kDisconnectGraceMs = 3000;
  static constexpr int kRestartRetryMs = 10000;
  static constexpr int kRestartDebounceMs = 3000;
  static constexpr int kIceBatchMs = 150;
  static constexpr int kGatherMs = 3000;
  static constexpr int kTurnWaitMs = 500;
  static constexpr int kNetworkKeyWaitMs = 500;
  static constexpr int kQualityMs = 3000;
  static constexpr int kLingerMs = 2000;
  static constexpr int kLingerVoiceMs = 12000;
  static constexpr int kToneMs = 3500;
  static constexpr int kRungMs = 7000;
  static constexpr int kRungCalleeExtraMs = 2000;
  static constexpr int kLastRungMs = 12000;
  static constexpr int kPeerLevelMs = 13000;
  static constexpr int kProbeMs = 3000;
  static constexpr int kPlayoutPollMs = 250;
  static constexpr int kStuckQuietMs = 20000;
  static constexpr int kMaxLinkSignals = 1500;
  static constexpr int kHoldRepeatMs = 2000;
  static constexpr int kMicSilentMs = 6000;

  explicit CallController(CallControllerParts parts, QObject* parent = nullptr);
  ~CallController() override;

  const std::optional<CallState>& state() const { return _state; }
  // The present call's video renderers (preview and remote), for the call screen.
  std::shared_ptr<CallVideoRenderers> videoRenderers() const;
  const std::optional<BrokenCallRefusal>& brokenRefusal() const { return _broken; }
  void clearBrokenRefusal() { _broken.reset(); }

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
  struct Call;
  using CallP = std::shared_ptr<Call>;
  struct FinishOptions {
    bool busyTone = false;
    int callbackMinutes = 0;
    bool linger = true;
    bool offerVoice = false;
    std::optional<CallOutcome> outcome;
    std::optional<CallHangupReason> send;
    std::optional<CallEndCause> systemEnd;
    bool tone = false;
  };

  // Intake.
  void onSignal(const CallSignalIn& s);
  void onCallSignal(const CallP& c, const CallSignalIn& s);
  void onOffer(const CallSignalIn& s, bool cellularChecked = false);
  void ringOrBusy(const CallSignalIn& s, CellularState state);
  void sendBusy(const CallSignalIn& s);
  void recordMissed(const CallSignalIn& s);
  void onAnswer(const CallP& c, const CallSignalIn& s);
  void answerRestart(const CallP& c, const QString& sdp);
  void onHangup(const CallP& c, const CallSignalIn& s);
  void onRemoteCandidates(const CallP& c, const QStringList& candidates);
  void onPeerLink(const CallP& c, CallLinkLevel level, bool hold, bool leg);
  void onPeerMedia(const CallP& c, bool camera);
  void onPeerVideoAnswer(const CallP& c, const CallSignalIn& s);
  void onAction(CallAction a);
  void onSystemMute(bool muted);
  void onCellular(CellularState s);

  // Placing and ringing.
  void placeCall(const CallP& c);
  void ring(const CallSignalIn& s, bool autoAccept = false, bool video = false);
  void showIncoming(const CallP& c);

  // Ending.
  void finish(const CallP& c, CallEndReason reason, FinishOptions o);
  void finishForError(const CallP& c, const CallTransportError& e);
  CallEndCause endCause(const CallP& c, CallEndReason reason) const;
  void record(const CallP& c, CallOutcome outcome);
  void cancelTimers(Call& c);

  // Media set-up.
  void startAudio(const CallP& c, std::function<void()> done);
  void showRoutes(const CallP& c);
  void openPeer(const CallP& c, bool listenOnly, bool blocked, std::function<void(std::shared_ptr<CallPeer>)> done);
  void iceServers(std::function<void(QList<IceServer>)> done);
  void wantedRung(const CallP& c, std::function<void(std::optional<CallRung>)> done);
  QList<IceServer> pickPath(const CallP& c, const QList<IceServer>& servers, std::optional<CallRung> wanted,
                            bool relayTcp);
  void startOngoing(const CallP& c);
  void openIce(const CallP& c);
  void scheduleIce(const CallP& c);
  void flushRemote(const CallP& c);
  void gather(const CallP& c, const QString& type, const QString& sdp, PeerReply<QString> done);
  void onPeerState(const CallP& c, CallPeerState s);
  void startReconnecting(const CallP& c, const QString& why);
  void afterRestart(const CallP& c);
  void armConnectTimer(const CallP& c);
  bool debounceRestart(const CallP& c, bool force);
  void iceRestart(const CallP& c, bool force = false, const QString& why = QStringLiteral("retry"));
  void requestRestart(const CallP& c, bool force = false, const QString& why = QStringLiteral("retry"));
  void applyHold(const CallP& c, bool held, bool tell = true);
  void sendHold(const CallP& c);
  void offerMic(const CallP& c);
  void attachMic(const CallP& c);
  void checkMicLevel(const CallP& c);
  void requestMic(std::function<void(MicPermission)> done);

  // Ladder.
  CallRung rung(const Call& c) const;
  bool lastRung(const Call& c) const;
  void armRung(const CallP& c);
  void rungTimedOut(const CallP& c);
  void advanceRung(const CallP& c, const QString& why);
  void rememberPath(const CallP& c);
  void forgetPath(const CallP& c);

  // Watchdogs.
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

  // Video.
  void openCamera(const CallP& c, std::function<void()> done = {});
  void closeCamera(const CallP& c, std::function<void()> done = {});
  void syncVideo(const CallP& c);
  CallVideoProfile videoProfile() const;

  // Helpers.
  bool live(const CallP& c) const;
  void set(const CallP& c, const std::function<void(CallState&)>& change);
  // Says on the call screen and in the start-up log which sound device the computer lacks.
  void checkAudioDevices(const CallP& c);
  void publish(std::optional<CallState> s);
  void send(const CallP& c, CallSignalOut out, std::function<void(std::optional<CallTransportError>)> done = {});
  void log(const QString& event, const CallP& c, QVariantMap fields = {});
  void arm(std::optional<SimulationClock::TimerId>& slot, int ms, std::function<void()> fn);
  void stop(std::optional<SimulationClock::TimerId>& slot);
  QDateTime now() const { return _parts.clock->now(); }
  template <class F>
  auto whileLive(const CallP& c, F f);

  CallControllerParts _parts;
  std::shared_ptr<int> _life = std::make_shared<int>(0);
  std::optional<CallState> _state;
  CallP _current;
  std::optional<SimulationClock::TimerId> _lingerTimer, _toneTimer;
  bool _disposed = false;
  std::optional<BrokenCallRefusal> _broken;
  std::vector<QMetaObject::Connection> _connections;
};

}  // namespace orlind::app::calls
