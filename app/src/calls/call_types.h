#pragma once

// The values of one-to-one calls: enumerations, signals, the published call state and the
// small helpers over call ids and call-link texts.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "orlind_bridge_gen/records/call_card.h"
#include "orlind_bridge_gen/records/call_hangup_reason.h"
#include "orlind_bridge_gen/records/call_outcome.h"
#include "orlind_bridge_gen/records/ice_server.h"

namespace orlind::app::calls {

// The call interface's own definitions, used as they are.
using CallOutcome = bridge::CallOutcome;
using CallHangupReason = bridge::CallHangupReason;
using IceServer = bridge::IceServer;
// A caller's secretary card carried by an offer.
using CallCard = bridge::CallCard;

enum class CallPhase { calling, ringing, incoming, connecting, active, reconnecting, ended };

enum class CallEndReason {
  hungUp,
  remoteHungUp,
  declined,
  declinedElsewhere,
  answeredElsewhere,
  busy,
  noAnswer,
  missed,
  failed,
  network,
  offline,
  unavailable,
  micDenied,
  peerNoMic,
  callbackLater,
};

enum class CallEndCause { local, remote, unanswered, failed, answeredElsewhere, declinedElsewhere };
// The core's kinds of signal, and `link`, which exists only in the app: an ice signal that
// carries nothing but call-link texts (see `call_forms`).
enum class CallSignalKind { offer, answer, ringing, ice, hangup, busy, media, link };
enum class CallLinkLevel { unknown, good, fair, poor };
enum class CallVideoNotice { cameraDenied, noCamera, peerOld };
enum class CallAudioRoute { earpiece, speaker, wired, bluetooth };
enum class CallCamera { front };
enum class CellularState { idle, ringing, offhook };
enum class CallAction { answer, decline, hangUp };
enum class CallPeerState { connecting, connected, disconnected, failed, closed };
enum class CallTransportErrorKind { network, refused, verificationBroken, notImplemented };
enum class MicPermission { granted, denied, blocked };

QString phaseName(CallPhase p);
QString endReasonName(CallEndReason r);
QString peerStateName(CallPeerState s);
QString linkLevelName(CallLinkLevel l);
QString cellularName(CellularState s);
QString micPermissionName(MicPermission p);
// 0 for unknown and good, 1 for fair, 2 for poor.
int linkSeverity(CallLinkLevel l);

// The callback choices of a card in their order, or a single 10 when it offers none.
QList<int> callbackChoices(const CallCard& card);

// This side's leg to the server, as the core's probe measured it (milliseconds).
struct ServerLeg {
  quint32 generation = 0;
  std::optional<qint64> rtt, age, waiting;
};

struct CallTransportError {
  CallTransportErrorKind kind = CallTransportErrorKind::network;
  QString message;
  QString text() const;
};

struct CallSignalOut {
  CallSignalKind kind = CallSignalKind::offer;
  QString sdp;
  bool restart = false;
  QStringList candidates;
  std::optional<CallHangupReason> reason;
  CallLinkLevel level = CallLinkLevel::unknown;
  bool leg = false;
  bool hold = false;
  bool video = false;
  int callbackMinutes = 0;
  bool operator==(const CallSignalOut&) const = default;
};

struct CallSignalIn {
  QString peerUserId;
  quint32 peerDevice = 0;
  bool fromOwnDevice = false;
  QByteArray callId;
  CallSignalKind kind = CallSignalKind::offer;
  QString sdp;
  QStringList candidates;
  bool restart = false;
  std::optional<CallHangupReason> reason;
  bool stale = false;
  CallLinkLevel level = CallLinkLevel::unknown;
  bool leg = false;
  bool hold = false;
  bool video = false;
  bool videoAccepted = false;
  QDateTime sentAt;
  std::optional<CallCard> card;
};

struct CallRoute {
  bool relay = false;
  QString protocol;
  bool operator==(const CallRoute&) const = default;
  QString label() const;
};

// One reading of a connection's quality; every figure may be missing.
struct CallQuality {
  std::optional<double> rttMs, lossPercent, jitterMs, sendKbps, receiveKbps;
  std::optional<CallRoute> route;
  bool stale = false;
  std::optional<double> availableOutgoingBitrate;
  QString summary() const;
};

struct CallLiveStats {
  std::optional<double> audioLevelIn, audioLevelOut;
  std::optional<qint64> framesDecoded, frameHeight, packetsReceived, bytesReceived, samplesReceived,
      concealedSamples;
  std::optional<double> audioEnergyIn, audioEnergyOut;
};

struct CallVideoProfile {
  int width = 1280, height = 720, frameRate = 24, maxBitrate = 1200000;
  bool operator==(const CallVideoProfile&) const = default;
};

struct CallVideoStep {
  int maxBitrate = 0;
  double scaleDownBy = 1.0;
  int maxFramerate = 0;
  bool operator==(const CallVideoStep&) const = default;
  // "video 1200k /1.0 24fps"
  QString text() const;
};

// The send limits of the video for a profile at a step of the bitrate ladder (0..4).
CallVideoStep callVideoStep(const CallVideoProfile& profile, int ladderStep);

// The published state of the one-to-one call. A change makes a new value from the old.
struct CallState {
  QString peerUserId;
  QByteArray callId;
  bool outgoing = false;
  CallPhase phase = CallPhase::calling;
  bool muted = false;
  bool speaker = false;
  std::optional<CallAudioRoute> audioRoute;
  QList<CallAudioRoute> routes;
  bool weak = false;
  CallLinkLevel peerLevel = CallLinkLevel::unknown;
  CallLinkLevel ourLevel = CallLinkLevel::unknown;
  bool peerLeg = false;
  CallLinkLevel pathLevel = CallLinkLevel::unknown;
  int bitrate = 32000;
  std::optional<CallQuality> quality;
  std::optional<QDateTime> connectedAt;
  std::optional<CallEndReason> endReason;
  bool video = false;
  bool localVideo = false;
  bool remoteVideo = false;
  std::optional<bool> videoAvailable;
  CallCamera camera = CallCamera::front;
  std::optional<CallVideoNotice> videoNotice;
  std::optional<CallCard> card;
  bool micMissing = false;
  bool micBlocked = false;
  // The computer has no microphone, or nothing to play sound on.
  bool noMicrophone = false;
  bool noSpeaker = false;
  bool offerVoice = false;
  bool micSilent = false;
  bool held = false;
  bool peerHeld = false;

  bool showsVideo() const;
  bool linkBetween() const;
  bool canPickRoute() const;
};

// Call ids.
QByteArray newCallId(const QDateTime& now);
QString callIdHex(const QByteArray& id);
int compareCallIds(const QByteArray& a, const QByteArray& b);
bool sameCallId(const QByteArray& a, const QByteArray& b);
QString callLogId(const QByteArray& id);

// Call-link texts: a link level (with leg and hold flags) carried as a candidate line.
QString callLinkToWire(CallLinkLevel level, bool leg, bool hold);
std::optional<CallLinkLevel> callLinkFromWire(const QString& text);
bool callLinkIsLeg(const QString& text);
bool callLinkIsHold(const QString& text);

// Halves away from zero, to `decimals` places.
double roundHalfAway(double value, int decimals = 0);

}  // namespace orlind::app::calls
