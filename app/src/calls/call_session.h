#pragma once

// One call as the controller keeps it: what the published call state does not carry. Every
// piece of the call controller reads and changes it on the UI event loop; a session outlives
// its call only while a step that began under it still runs, and such a step checks that its
// call is still the present, unfinished one before it touches anything.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "calls/call_ladder.h"
#include "calls/call_peer.h"
#include "calls/call_platform.h"
#include "calls/call_quality.h"
#include "calls/call_types.h"
#include "shell/simulation_clock.h"

namespace orlind::app::calls {

struct CallSession {
  using Timer = std::optional<SimulationClock::TimerId>;
  CallSession(QString peer, QByteArray id, bool out, QDateTime at)
      : peerUserId(std::move(peer)), callId(std::move(id)), outgoing(out), startedAt(std::move(at)),
        logId(callLogId(callId)) {}

  QString peerUserId;
  QByteArray callId;
  bool outgoing;
  QDateTime startedAt;
  QString logId;

  std::shared_ptr<CallPeer> peer;
  bool finished = false, recorded = false, audioStarted = false, accepted = false, remoteSet = false,
       trickle = false, restarting = false, started = false, iceOpen = false, video = false, cameraOn = false,
       sentCamera = false, cameraBusy = false, stuckGaveUp = false, restartPending = false, forcedRelay = false,
       remembered = false, stallDone = false, polling = false, legProbing = false, sentLeg = false,
       sentHold = false, peerVideo = false, attachingMic = false, micHeard = false, micReopened = false,
       micWanted = false;
  double micMax = 0;
  std::optional<QDateTime> micQuietSince;
  int linkTicks = 0, linkSent = 0, poorTicks = 0, silentTicks = 0, restarts = 0, queuedTicks = 0, goodTicks = 0,
      sampleTicks = 0, stallFixes = 0, rungIndex = 0, silentRestarts = 0;
  std::optional<double> micPeak, peerPeak;
  QList<IceServer> iceServersList;
  QList<CallRung> ladder{CallRung::direct};
  CallHold hold;
  QStringList pendingRemote, pendingLocal;
  QList<qint64> legRtts;
  std::vector<std::function<void()>> subscriptions;
  CallBitrateLadder bitrateLadder;
  std::optional<quint32> peerDevice;
  std::optional<QString> remoteOffer;
  std::optional<QDateTime> lastRestartAt, connectedAt, restartAnsweredAt, rungStartedAt, lastStuckAt;
  std::optional<CallLinkLevel> sentLevel, sampledOur, sampledTheir;
  std::optional<ServerLeg> serverLeg;
  std::optional<quint32> legConnection;
  std::optional<CallLiveStats> lastStats, sampleStats, playoutStats;
  std::optional<QDateTime> playoutAt, watchStart, stallSince, flowSince, lastFixAt;
  CallPeer* playoutPeer = nullptr;
  QString stallWhy;
  std::optional<qint64> firstAudioMs, firstSoundMs;
  Later<QString> networkKeyLater;
  std::optional<QString> networkKey;
  bool audioStarting = false;
  std::vector<std::function<void()>> audioWaiters;
  Timer ringTimer, disconnectTimer, connectTimer, restartTimer, qualityTimer, iceTimer, linkTimer, rungTimer,
      playoutTimer, holdTimer;
};

using CallP = std::shared_ptr<CallSession>;

// How a call ends: what goes to the peer, what is recorded, which tone plays and whether the
// ended call lingers on the screen.
struct CallFinish {
  bool busyTone = false;
  int callbackMinutes = 0;
  bool linger = true;
  bool offerVoice = false;
  std::optional<CallOutcome> outcome;
  std::optional<CallHangupReason> send;
  std::optional<CallEndCause> systemEnd;
  bool tone = false;
};

}  // namespace orlind::app::calls
