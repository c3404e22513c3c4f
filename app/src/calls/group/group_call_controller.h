#pragma once

// The group call of this device: at most one at a time, in a group chat, as a full mesh
// (one peer connection per other participant device). The controller takes the group call
// signals, keeps the phase, the roster and one pair per remote participant, sends this
// device's signals, runs the call's timers on the injected clock, ends the call and writes
// its line into the chat. Screens read its properties and call its operations; `changed`
// is emitted after every change they can see. Everything runs on the UI event loop; every
// step that waited checks on its return that its call (and its pair) is still the current one.
//
// A device whose microphone cannot be opened still joins and listens: its peers are made
// listen-only and the others are told, by the microphone marker, that it is muted.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

#include "calls/call_peer.h"
#include "calls/call_platform.h"
#include "calls/call_timings.h"
#include "calls/call_transport.h"
#include "calls/group/group_call_media.h"
#include "calls/group/group_call_quality.h"
#include "calls/group/group_call_roster.h"
#include "calls/group/group_call_transport.h"
#include "calls/group/group_call_tiles.h"
#include "shell/simulation_clock.h"

namespace orlind::app::calls {

struct GroupCallTimings {
  static constexpr int kRingMs = 45'000;
  static constexpr int kAloneMs = 60'000;
  static constexpr int kPromptMs = 5'000;
  static constexpr int kLiveMs = 300;
  static constexpr int kSampleMs = 2'000;
  static constexpr int kTellMs = 30'000;
  static constexpr int kAnnounceMs = 300'000;
  // At most one own list per this time when the others' lists keep leaving this device out.
  static constexpr int kReannounceMs = 2'000;
  // One member's lists that leave this device out are answered at most once per this time:
  // soon enough that those outside keep counting this device (they drop a member left out
  // of a list only once it was silent for `GroupCallRoster::kFreshMs`), and seldom enough
  // that one member sending such lists without end does not have every device in the call
  // send to the whole group every `kReannounceMs`.
  static constexpr int kAnswerListMs = 7'000;
  static constexpr qint64 kTroubleMs = 20'000;
  // A pair in trouble from which no audio packet came for this long is dropped before
  // `kTroubleMs`: its far end is gone, not slow (a slow one's packets still trickle in).
  static constexpr qint64 kSilentTroubleMs = 10'000;
  // How long the notice of a camera that did not open stays.
  static constexpr int kCameraNoticeMs = 8'000;
  // A pair's peer is the one-to-one call's peer, and gets as long as that to first connect:
  // a participant whose device never answers (one a member made up) leaves the roster.
  static constexpr qint64 kConnectMs = CallTimings::kConnectMs;
  // A pair not connected after this long is named on its tile as not answering: half the
  // time it has to connect, so the words come before the tile goes and comes back.
  static constexpr qint64 kUnansweredMs = kConnectMs / 2;
};

// A call heard of in a chat, for joining it later.
struct GroupCallHeard {
  QString chatId;
  QByteArray callId;
  int count = 0;
  bool video = false;
};

struct GroupCallControllerParts {
  GroupCallTransport* transport = nullptr;
  // Relay credentials and the call line in the chat.
  CallTransport* calls = nullptr;
  // Peers that send the shared microphone; peers that only listen, while it has failed.
  CallPeerFactory peerFactory;
  CallPeerFactory listenOnlyFactory;
  std::shared_ptr<CallAudioRouter> audio;
  std::shared_ptr<GroupCallMedia> media;
  // Which sound devices the computer has, asked each time the microphone is opened; without
  // it both are taken to be there. A computer without a microphone fails the microphone as
  // missing, whatever the media would open in its place.
  std::function<CallAudioDevices()> audioDevices;
  bool relayOnly = false;
  std::shared_ptr<SimulationClock> clock;
  // The group's member list names the user as an owner (false while it is not loaded).
  std::function<bool(const QString& chatId, const QString& userId)> isOwner;
  // A ring was not shown (busy, stale or own user already in the call).
  std::function<void()> ringSkipped;
  std::function<bool()> inOneToOneCall;
  std::function<bool()> onMobile;
  std::function<bool()> saveTraffic;
  // The diagnostic log; the start-up log when not given.
  std::function<void(const QString&)> log;
};

struct GroupCallPair;

class GroupCallController : public QObject {
  Q_OBJECT
  Q_PROPERTY(Phase phase READ phase NOTIFY changed)
  Q_PROPERTY(QString chatId READ chatId NOTIFY changed)
  Q_PROPERTY(bool outgoing READ outgoing NOTIFY changed)
  Q_PROPERTY(bool video READ video NOTIFY changed)
  Q_PROPERTY(QString ringerId READ ringerId NOTIFY changed)
  Q_PROPERTY(QString meId READ meId NOTIFY changed)
  Q_PROPERTY(QStringList participantIds READ participantIds NOTIFY changed)
  Q_PROPERTY(bool connected READ connected NOTIFY changed)
  Q_PROPERTY(bool micOn READ micOn NOTIFY changed)
  Q_PROPERTY(bool micFailed READ micFailed NOTIFY changed)
  Q_PROPERTY(bool noSpeaker READ noSpeaker NOTIFY changed)
  Q_PROPERTY(bool cameraOn READ cameraOn NOTIFY changed)
  Q_PROPERTY(bool cameraBusy READ cameraBusy NOTIFY changed)
  // "", "denied" or "unavailable".
  Q_PROPERTY(QString cameraError READ cameraErrorName NOTIFY changed)
  // The id of the active speaker; empty for none.
  Q_PROPERTY(QString speakerId READ speakerId NOTIFY changed)

 public:
  enum class Phase { idle, ringing, active };
  Q_ENUM(Phase)

  explicit GroupCallController(GroupCallControllerParts parts, QObject* parent = nullptr);
  ~GroupCallController() override;

  Phase phase() const { return _phase; }
  QString chatId() const { return _chatId.value_or(QString()); }
  const std::optional<QByteArray>& callId() const { return _callId; }
  bool outgoing() const { return _outgoing; }
  bool video() const { return _video; }
  const std::optional<GroupCallParticipant>& me() const { return _me; }
  QString meId() const { return _me ? _me->id() : QString(); }
  const std::optional<GroupCallParticipant>& ringer() const { return _ringer; }
  QString ringerId() const { return _ringer ? _ringer->id() : QString(); }
  // Who started the current call: the ringer, or for a call joined from what was heard of it,
  // the sender of the ring it was first heard by; none when this device never heard that ring.
  std::optional<GroupCallParticipant> starter() const;
  // The roster's members (this device included while it is in the call).
  QList<GroupCallParticipant> participants() const;
  QStringList participantIds() const;
  const GroupCallRoster* roster() const { return _roster ? &*_roster : nullptr; }
  bool connected() const { return _connectedAt.has_value(); }
  // The peers gather relayed candidates only (the relay-only call setting when it was made).
  bool relayOnly() const { return _p.relayOnly; }
  std::optional<QDateTime> startedAt() const { return _startedAt; }
  std::optional<QDateTime> connectedAt() const { return _connectedAt; }
  bool micOn() const { return _micOn; }
  bool micFailed() const { return _micFailed; }
  // No speaker or headphones were found as the microphone was last opened.
  bool noSpeaker() const { return _noSpeaker; }
  // Why the microphone did not open: "refused", "missing" or "failing"; empty while it is fine.
  QString micFailure() const { return _micFailed ? callMicrophoneErrorName(_micFailure) : QString(); }
  bool cameraOn() const { return _cameraOn; }
  bool cameraBusy() const { return _cameraBusy; }
  std::optional<CallCameraErrorKind> cameraError() const { return _cameraError; }
  QString cameraErrorName() const;
  bool videoOn(const GroupCallParticipant& p) const { return _videoOn.value(p, false); }
  bool muted(const GroupCallParticipant& p) const { return _muted.value(p, false); }
  // The connection state of the pair with p; none without a pair.
  std::optional<CallPeerState> pairState(const GroupCallParticipant& p) const;
  // The remote video of the pair with p, for its tile; none without a peer.
  std::shared_ptr<CallVideoRenderers> pairRenderers(const GroupCallParticipant& p) const;
  std::shared_ptr<CallVideoRenderers> ownRenderers() const;
  QString speakerId() const { return _tracker && _tracker->speaker() ? *_tracker->speaker() : QString(); }
  const ActiveSpeakerTracker* tracker() const { return _tracker ? &*_tracker : nullptr; }
  // What the tiles of a remote participant show.
  std::optional<RemoteVideoState> remoteVideo(const GroupCallParticipant& p) const;
  std::optional<QByteArray> still(const GroupCallParticipant& p) const;
  // The video step sent to p, for diagnostics and tests.
  std::optional<GroupVideoStep> videoStep(const GroupCallParticipant& p) const;
  // The step of the audio bitrate ladder of the link to p (0 the best, 4 the worst); the
  // tiles call a link weak from it. None without a pair.
  std::optional<int> audioStep(const GroupCallParticipant& p) const;
  // The live call heard of in a chat (not the chat of the call this device is in).
  std::optional<GroupCallHeard> heardIn(const QString& chatId) const;
  // The AI assistants' tiles, as the meeting assistant last gave them; emptied when the call ends.
  const std::vector<MeetingTile>& assistants() const { return _assistants; }
  // The tiles of the present call: oneself while active, the others by user id then device,
  // then the assistants; `nameOf` gives a user id's display name.
  std::vector<MeetingTile> tiles(const std::function<QString(const QString&)>& nameOf) const;
  // Replaces the assistants' tiles with a copy and notifies. Only assistant tiles are taken,
  // each id once (the first): a tile id names one tile of the call.
  void setAssistants(const std::vector<MeetingTile>& assistants);
  // This device's own voice as the call sends it to the others (GroupCallMedia::listenOwnVoice):
  // 16 kHz mono 16-bit pieces on the UI loop, nothing while the microphone is off or muted.
  // The returned function ends the subscription; it may be called after the controller is gone.
  std::function<void()> listenOwnVoice(CallVoiceListener listener) {
    return _p.media->listenOwnVoice(std::move(listener));
  }

  Q_INVOKABLE void start(const QString& chatId, const QString& notice, bool video);
  // Joins the ringing call, or from idle the heard call `heard`.
  void join(bool video, const std::optional<GroupCallHeard>& heard);
  Q_INVOKABLE void join(bool video) { join(video, std::nullopt); }
  // Joins the call heard of in a chat; nothing when none is alive there.
  Q_INVOKABLE void joinHeard(const QString& chatId, bool video);
  Q_INVOKABLE void leave();
  // Leaves as `leave` does; `said` runs once the leave has been handed to the transport (at
  // once when there is no call to leave). What an app that quits waits for.
  void leave(std::function<void()> said);
  Q_INVOKABLE void decline();
  Q_INVOKABLE void setMic(bool on);
  Q_INVOKABLE void setCamera(bool on);
  // Tries the microphone again; `done` gets whether it now works.
  void retryMic(std::function<void(bool)> done);
  Q_INVOKABLE void retryMic() { retryMic({}); }
  Q_INVOKABLE void cameraNotAllowed();
  // Members new to the group of the active call: each is sent this device's join, so that
  // they hear of the call they missed the ring of. Nothing outside an active call.
  void tellOfCall(const QStringList& userIds);
  void dispose();

 signals:
  void changed();
  // Someone starts or stops speaking.
  void speech(const orlind::app::calls::CallSpeechEvent& event);

 private:
  using Timer = std::optional<SimulationClock::TimerId>;
  using PairP = std::shared_ptr<GroupCallPair>;

  // Intake and the call's life.
  void onSignal(const GroupCallSignalIn& s);
  void onCurrent(const GroupCallSignalIn& s, const QDateTime& now);
  void onLeaveSignal(const GroupCallSignalIn& s, const QDateTime& now);
  void ring(const GroupCallSignalIn& s);
  void enter(const QString& chatId, const QByteArray& callId, bool outgoing, bool video);
  void joinNow(bool video);
  void end(CallOutcome outcome, bool announceLeave = true, std::function<void()> said = {});
  void checkAlone();
  void startTimers();
  void stopTimers();
  void remember(const GroupCallSignalIn& s, const QDateTime& now);
  void send(const QStringList& recipients, const GroupCallSignalOut& signal,
            std::function<void()> answered = {});
  void sendTo(const GroupCallParticipant& p, GroupCallSignalOut signal);
  void sendJoin(std::optional<GroupCallParticipant> to = std::nullopt);
  // Sends this device's list to everyone now, or once the last one is `kReannounceMs` old.
  void reannounce();
  // A list from `from` left this device out: answered unless one of its lists was lately.
  void answerList(const GroupCallParticipant& from, const QDateTime& t);
  void every(Timer& slot, int ms, std::function<void()> tick);
  void arm(Timer& slot, int ms, std::function<void()> fn);
  void stop(Timer& slot);
  void log(const QString& text) const;
  QDateTime now() const { return _p.clock->now(); }
  void notify() { emit changed(); }

  // The mesh.
  void connectTo(const GroupCallParticipant& p);
  void updateTops();
  void offer(const PairP& pair, bool restart = false);
  void prompt(const PairP& pair);
  void onOffer(const GroupCallSignalIn& s);
  void answer(const PairP& pair, const GroupCallSignalIn& s);
  void onAnswer(const PairP& pair, const QString& sdp);
  void onCandidates(const PairP& pair, const QStringList& candidates);
  void flushCandidates(const PairP& pair);
  void openPeer(const PairP& pair, std::function<void(std::expected<std::shared_ptr<CallPeer>, QString>)> done);
  void onPeerState(const PairP& pair, CallPeerState state);
  bool current(const PairP& pair) const;
  PairP pairOf(const GroupCallParticipant& p) const;
  void removePair(const GroupCallParticipant& p);
  void sample();
  void dropTroubled();
  GroupVideoStep top() const;
  void applyStep(const PairP& pair);
  void live();
  // Counts the audio packets of the pair's peer; true when none came since the last count.
  bool countAudio(const PairP& pair, const std::shared_ptr<CallPeer>& peer, const CallLiveStats& stats);
  void capture(const PairP& pair);

  // Own media.
  void openMic(std::function<void()> done);
  void releaseMedia();
  void tell(const PairP& pair);
  void tellAll();
  void onMarkers(const GroupCallParticipant& p, const QStringList& candidates);
  void attachCamera(const PairP& pair, std::function<void()> done);
  void cameraFailed(CallCameraErrorKind kind);
  void detachCamera(const PairP& pair);
  CallVideoProfile profileNow() const;

  GroupCallControllerParts _p;
  QMetaObject::Connection _subscription;
  // Bumped when a call is entered or ended: a step that waited for another call stops.
  quint64 _generation = 0;

  Phase _phase = Phase::idle;
  std::optional<QString> _chatId;
  std::optional<QByteArray> _callId;
  std::optional<GroupCallParticipant> _me;
  std::optional<GroupCallParticipant> _ringer;
  bool _outgoing = false;
  bool _video = false;
  std::optional<GroupCallRoster> _roster;
  std::map<GroupCallParticipant, PairP> _pairs;
  std::optional<QDateTime> _startedAt, _connectedAt;
  struct Heard {
    QByteArray callId;
    GroupCallRoster roster;
    bool video = false;
    std::optional<GroupCallParticipant> ringer;  // the sender of the ring that made it known
  };
  std::map<QString, Heard> _heard;
  // Per chat, the call this device last ended as its only member: it is not offered again.
  std::map<QString, QByteArray> _endedAlone;
  // The heard record of the current call; none when this device never heard of it by a signal.
  Heard* heardOfCurrent();
  QHash<GroupCallParticipant, bool> _videoOn, _muted;
  // When each member's list that left this device out was last answered.
  QHash<GroupCallParticipant, QDateTime> _listAnsweredAt;
  // The members whose device has not answered a connection here in this call (as when one
  // takes nothing from this account): their tiles say so until a connection comes up.
  QSet<GroupCallParticipant> _unanswered;

  bool _micOn = true, _micFailed = false, _noSpeaker = false;
  CallMicrophoneError::Kind _micFailure = CallMicrophoneError::Kind::failing;
  bool _cameraOn = false, _cameraBusy = false;
  std::optional<CallCameraErrorKind> _cameraError;
  CallVideoProfile _videoProfile{1280, 720, 24, 1'200'000};

  Timer _ringTimer, _aloneTimer, _announceTimer, _sampleTimer, _liveTimer, _tellTimer,
      _cameraNoticeTimer, _reannounceTimer;
  bool _reannounceDue = false;
  bool _routerStarted = false, _sampling = false, _living = false;
  QDateTime _samplingSince, _livingSince;
  bool _disposed = false;
  std::optional<ActiveSpeakerTracker> _tracker;
  std::vector<MeetingTile> _assistants;
};

using GroupCallPhase = GroupCallController::Phase;

// The microphone marker that rides in the candidates of an `ice` signal.
QString groupMediaToWire(bool mic);
// The microphone state a marker tells; none when the text is not a marker of this version.
std::optional<bool> groupMediaFromWire(const QString& text);

}  // namespace orlind::app::calls
