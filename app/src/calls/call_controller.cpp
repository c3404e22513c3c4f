#include "calls/call_controller.h"

#include "core/startup_log.h"
#include "l10n_catalogue.h"

namespace orlind::app::calls {

// The record of one call: what the published state does not carry.
struct CallController::Call {
  using Timer = std::optional<SimulationClock::TimerId>;
  Call(QString peer, QByteArray id, bool out, QDateTime at)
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

template <class F>
auto CallController::whileLive(const CallP& c, F f) {
  std::weak_ptr<Call> weak = c;
  std::weak_ptr<int> life = _life;
  return [this, weak, life, f = std::move(f)](auto&&... args) {
    auto call = weak.lock();
    if (!call || life.expired() || !live(call)) return;
    f(call, std::forward<decltype(args)>(args)...);
  };
}

namespace {
QString micPermissionName(MicPermission p) {
  switch (p) {
    case MicPermission::granted:
      return QStringLiteral("granted");
    case MicPermission::denied:
      return QStringLiteral("denied");
    case MicPermission::blocked:
      break;
  }
  return QStringLiteral("blocked");
}

QString errorOf(const std::variant<CallMicrophoneError, QString>& e) {
  if (auto m = std::get_if<CallMicrophoneError>(&e)) return m->cause;
  return std::get<QString>(e);
}
}  // namespace

CallController::CallController(CallControllerParts parts, QObject* parent) : QObject(parent), _parts(std::move(parts)) {
  if (!_parts.clock) _parts.clock = systemSimulationClock();
  if (!_parts.platform) _parts.platform = std::make_shared<NoCallPlatform>();
  if (!_parts.sounds) _parts.sounds = std::make_shared<SilentCallSounds>();
  if (!_parts.audio) _parts.audio = std::make_shared<CallAudioRouter>();
  if (!_parts.cellular) _parts.cellular = std::make_shared<CellularCalls>();
  // An output plugged in or removed during a call shows at once in the route chip and choices.
  _parts.audio->watch([this, life = std::weak_ptr<int>(_life)] {
    if (life.expired() || _disposed || !live(_current) || !_current->audioStarted) return;
    showRoutes(_current);
  });
  if (!_parts.l10n) _parts.l10n = lookupL10nOrEnglish(L10nLocale::fromTag(QStringLiteral("en")));
  if (_parts.transport) {
    _connections.push_back(connect(_parts.transport, &CallTransport::signalReceived, this,
                                   [this](const CallSignalIn& s) { onSignal(s); }));
    _connections.push_back(connect(_parts.transport, &CallTransport::signalError, this, [](const QString& e) {
      startupLog(QStringLiteral("calls: signal error ") + e);
    }));
  }
  _connections.push_back(
      connect(_parts.platform.get(), &CallPlatform::action, this, [this](CallAction a) { onAction(a); }));
  _connections.push_back(
      connect(_parts.platform.get(), &CallPlatform::systemMute, this, [this](bool m) { onSystemMute(m); }));
  _connections.push_back(
      connect(_parts.cellular.get(), &CellularCalls::changed, this, [this](CellularState s) { onCellular(s); }));
}

CallController::~CallController() { dispose(); }

std::shared_ptr<CallVideoRenderers> CallController::videoRenderers() const {
  return _current && _current->peer ? _current->peer->renderers() : nullptr;
}

void CallController::dispose() {
  if (_disposed) return;
  _disposed = true;
  for (auto& c : _connections) disconnect(c);
  _connections.clear();
  stop(_lingerTimer);
  if (_current && !_current->finished) {
    FinishOptions o;
    o.send = CallHangupReason::normal;
    o.outcome = _current->connectedAt ? CallOutcome::answered : CallOutcome::canceled;
    o.linger = false;
    finish(_current, CallEndReason::hungUp, o);
  }
  if (_toneTimer) {
    stop(_toneTimer);
    _parts.audio->stop();
  }
}

// ---- helpers ----

bool CallController::live(const CallP& c) const { return c && c == _current && !c->finished; }

void CallController::publish(std::optional<CallState> s) {
  _state = std::move(s);
  emit stateChanged();
}

void CallController::set(const CallP& c, const std::function<void(CallState&)>& change) {
  if (!c || c != _current || !_state) return;
  CallState next = *_state;
  change(next);
  publish(next);
}

void CallController::log(const QString& event, const CallP& c, QVariantMap fields) {
  if (!_parts.connLog) return;
  if (c) fields.insert(QStringLiteral("call"), c->logId);
  _parts.connLog(event, fields);
}

void CallController::arm(std::optional<SimulationClock::TimerId>& slot, int ms, std::function<void()> fn) {
  stop(slot);
  auto* where = &slot;
  slot = _parts.clock->schedule(std::max(0, ms), [where, fn = std::move(fn)] {
    where->reset();
    fn();
  });
}

void CallController::stop(std::optional<SimulationClock::TimerId>& slot) {
  if (slot) _parts.clock->cancel(*slot);
  slot.reset();
}

void CallController::send(const CallP& c, CallSignalOut out, std::function<void(std::optional<CallTransportError>)> done) {
  if (!_parts.transport) {
    if (done) done(CallTransportError{CallTransportErrorKind::notImplemented, QStringLiteral("no call transport")});
    return;
  }
  std::weak_ptr<int> life = _life;
  _parts.transport->send(c->peerUserId, c->callId, out, [life, done](TransportResult<std::monostate> r) {
    if (life.expired() || !done) return;
    done(r ? std::nullopt : std::optional<CallTransportError>(r.error()));
  });
}

void CallController::cancelTimers(Call& c) {
  for (auto* t : {&c.ringTimer, &c.disconnectTimer, &c.connectTimer, &c.restartTimer, &c.qualityTimer, &c.iceTimer,
                  &c.linkTimer, &c.rungTimer, &c.playoutTimer, &c.holdTimer})
    stop(*t);
}

// ---- starting calls ----

bool CallController::startCall(const QString& peerUserId, bool video) {
  if (_disposed || (_current && !_current->finished)) return false;
  if (_parts.callElsewhere && _parts.callElsewhere()) return false;
  auto c = std::make_shared<Call>(peerUserId, newCallId(now()), true, now());
  c->video = video;
  if (_parts.networkKey) {
    auto later = c->networkKeyLater;
    _parts.networkKey([later](QString k) { later.complete(k); });
  } else {
    c->networkKeyLater.complete(QString());
  }
  _current = c;
  stop(_lingerTimer);
  CallState s;
  s.peerUserId = peerUserId;
  s.callId = c->callId;
  s.outgoing = true;
  s.phase = CallPhase::calling;
  s.video = video;
  publish(s);
  checkAudioDevices(c);
  placeCall(c);
  return true;
}

void CallController::checkAudioDevices(const CallP& c) {
  if (!_parts.audioDevices) return;
  const CallAudioDevices found = _parts.audioDevices();
  if (!found.input) startupLog(QStringLiteral("calls: no microphone found; the peer will not hear this side"));
  if (!found.output) startupLog(QStringLiteral("calls: no speaker or headphones found; the peer will not be heard"));
  set(c, [found](CallState& st) {
    st.noMicrophone = !found.input;
    st.noSpeaker = !found.output;
  });
}

void CallController::placeCall(const CallP& c) {
  arm(c->ringTimer, kRingMs, whileLive(c, [this](CallP c) {
        if (c->accepted) return;
        FinishOptions o;
        o.send = CallHangupReason::noAnswer;
        o.outcome = CallOutcome::noAnswer;
        finish(c, CallEndReason::noAnswer, o);
      }));
  const PeerIdentity who = _parts.identity ? _parts.identity(c->peerUserId) : PeerIdentity{};
  _parts.platform->outgoingStarted(who.title(*_parts.l10n));
  startAudio(c, {});
  auto afterMic = whileLive(c, [this](CallP c, MicPermission p) {
    if (p != MicPermission::granted) return finish(c, CallEndReason::micDenied, {});
    startAudio(c, whileLive(c, [this](CallP c) {
                 openPeer(c, false, false, whileLive(c, [this](CallP c, std::shared_ptr<CallPeer> peer) {
                            if (!peer) return;
                            startOngoing(c);
                            auto fail = whileLive(c, [this](CallP c, QString e) {
                              startupLog(QStringLiteral("calls: offer failed (") + e + QLatin1Char(')'));
                              FinishOptions o;
                              o.outcome = CallOutcome::failed;
                              finish(c, CallEndReason::failed, o);
                            });
                            peer->offerVideo(whileLive(c, [this, fail](CallP c) {
                              auto afterCamera = whileLive(c, [this, fail](CallP c) {
                                c->peer->createOffer(false, whileLive(c, [this, fail](CallP c, std::expected<QString, QString> r) {
                                  if (!r) return fail(r.error());
                                  const QString sdp = mungeOpus(*r);
                                  c->trickle = true;
                                  c->peer->setLocal(QStringLiteral("offer"), sdp, whileLive(c, [this, sdp, fail](CallP c, PeerStatus s) {
                                    if (!s) return fail(s.error());
                                    c->sentCamera = c->cameraOn;
                                    CallSignalOut out;
                                    out.kind = CallSignalKind::offer;
                                    out.sdp = sdp;
                                    out.video = c->cameraOn;
                                    send(c, out, whileLive(c, [this](CallP c, std::optional<CallTransportError> e) {
                                      if (e) finishForError(c, *e);
                                    }));
                                  }));
                                }));
                              });
                              if (c->video)
                                openCamera(c, afterCamera);
                              else
                                afterCamera();
                            }));
                          }));
               }));
  });
  if (_parts.askMic)
    _parts.askMic(QStringLiteral("call"), afterMic);
  else
    afterMic(MicPermission::granted);
}

void CallController::ring(const CallSignalIn& s, bool autoAccept, bool video) {
  const bool hasVideo = sdpHasVideo(s.sdp);
  auto c = std::make_shared<Call>(s.peerUserId, s.callId, false, s.sentAt.isValid() ? s.sentAt : now());
  c->peerDevice = s.peerDevice;
  c->remoteOffer = s.sdp;
  c->peerVideo = hasVideo;
  if (_parts.networkKey) {
    auto later = c->networkKeyLater;
    _parts.networkKey([later](QString k) { later.complete(k); });
  } else {
    c->networkKeyLater.complete(QString());
  }
  _current = c;
  stop(_lingerTimer);
  CallState st;
  st.peerUserId = s.peerUserId;
  st.callId = s.callId;
  st.outgoing = false;
  st.phase = CallPhase::incoming;
  st.video = st.remoteVideo = s.video && hasVideo;
  st.videoAvailable = hasVideo;
  st.card = s.card;
  publish(st);
  if (autoAccept) return accept(video);
  c->started = true;
  log(QStringLiteral("call_ring"), c,
      {{QStringLiteral("video"), s.video && hasVideo}, {QStringLiteral("secretary"), s.card.has_value()}});
  CallSignalOut out;
  out.kind = CallSignalKind::ringing;
  send(c, out, [](std::optional<CallTransportError> e) {
    if (e) startupLog(QStringLiteral("calls: ringing failed (") + e->text() + QLatin1Char(')'));
  });
  showIncoming(c);
  if (_parts.transport) warmCallServers(*_parts.transport);
  _parts.platform->ringStarted();
  _parts.sounds->ringtone({});
  const qint64 since = c->startedAt.msecsTo(now());
  arm(c->ringTimer, int(std::max<qint64>(0, kRingMs - std::max<qint64>(0, since))), whileLive(c, [this](CallP c) {
        if (c->accepted) return;
        FinishOptions o;
        o.outcome = CallOutcome::missed;
        finish(c, CallEndReason::missed, o);
      }));
}

void CallController::showIncoming(const CallP& c) {
  if (!_state) return;
  const L10n& t = *_parts.l10n;
  const PeerIdentity who = _parts.identity ? _parts.identity(c->peerUserId) : PeerIdentity{};
  CallPlatform::IncomingTexts texts;
  if (!_state->card) {
    texts.title = who.title(t);
    texts.body = _state->video ? t.callIncomingVideo() : t.callIncomingAudio();
    if (auto number = who.subtitle()) texts.body += QStringLiteral(" · ") + *number;
    texts.acceptLabel = t.callAccept();
  } else {
    const CallCard& card = *_state->card;
    texts.title = card.headline;
    QStringList body;
    if (!card.lines.isEmpty()) body << card.lines.first();
    if (!card.reason.isEmpty()) body << card.reason;
    texts.body = body.isEmpty() ? t.callSecretaryStatus() : body.join(QStringLiteral(" · "));
    texts.acceptLabel = t.callSecretaryAccept();
  }
  texts.declineLabel = t.callDecline();
  texts.channelName = t.callNotificationChannel();
  texts.channelDescription = t.callIncoming();
  _parts.platform->showIncoming(texts);
}

void CallController::recordMissed(const CallSignalIn& s) {
  _parts.platform->ringSkipped();
  if (!_parts.transport) return;
  _parts.transport->recordCall(s.callId, CallOutcome::missed, false, s.peerUserId, s.sentAt, 0, [](auto r) {
    if (!r) startupLog(QStringLiteral("calls: record failed (") + r.error().text() + QLatin1Char(')'));
  });
}

void CallController::sendBusy(const CallSignalIn& s) {
  if (!_parts.transport) return;
  CallSignalOut out;
  out.kind = CallSignalKind::busy;
  _parts.transport->send(s.peerUserId, s.callId, out, [](TransportResult<std::monostate> r) {
    if (!r) startupLog(QStringLiteral("calls: busy reply failed (") + r.error().text() + QLatin1Char(')'));
  });
}

// ---- intake ----

void CallController::onSignal(const CallSignalIn& s) {
  if (_disposed) return;
  const bool same = _current && !_current->finished && sameCallId(_current->callId, s.callId);
  if (s.fromOwnDevice) {
    // Another device of this account took or refused the call that rings here.
    if (!same || _current->outgoing || _current->accepted) return;
    if (s.kind == CallSignalKind::answer) {
      finish(_current, CallEndReason::answeredElsewhere, {});
    } else if (s.kind == CallSignalKind::hangup || s.kind == CallSignalKind::busy) {
      finish(_current, CallEndReason::declinedElsewhere, {});
    }
    return;
  }
  // A signal that claims to be from the call's peer must come from the peer's account.
  if (s.kind == CallSignalKind::offer) return onOffer(s);
  if (same && s.peerUserId == _current->peerUserId) onCallSignal(_current, s);
}

void CallController::onCallSignal(const CallP& c, const CallSignalIn& s) {
  if (c->peerDevice && *c->peerDevice != s.peerDevice) return;
  switch (s.kind) {
    case CallSignalKind::offer: return;
    case CallSignalKind::answer:
      if (c->outgoing) onAnswer(c, s);
      return;
    case CallSignalKind::ringing:
      if (!c->outgoing) return;
      openIce(c);
      if (_state && _state->phase == CallPhase::calling) {
        set(c, [](CallState& st) { st.phase = CallPhase::ringing; });
        _parts.sounds->ringback({});
      }
      return;
    case CallSignalKind::ice: return onRemoteCandidates(c, s.candidates);
    case CallSignalKind::hangup: return onHangup(c, s);
    case CallSignalKind::busy:
      if (c->outgoing && !c->accepted) {
        FinishOptions o;
        o.outcome = CallOutcome::busy;
        o.busyTone = true;
        finish(c, CallEndReason::busy, o);
      }
      return;
    case CallSignalKind::media: return onPeerMedia(c, s.video);
    case CallSignalKind::link: return onPeerLink(c, s.level, s.hold, s.leg);
  }
}

void CallController::onOffer(const CallSignalIn& s, bool cellularChecked) {
  if (s.callId.isEmpty() || s.peerUserId.isEmpty()) return;
  if (_current && !_current->finished && sameCallId(_current->callId, s.callId)) {
    auto c = _current;
    if (!s.restart) return;
    if (s.peerUserId != c->peerUserId || !c->peerDevice || *c->peerDevice != s.peerDevice) return;
    if (c->accepted) onPeerMedia(c, s.video);
    if (!c->outgoing && !s.sdp.isEmpty()) return answerRestart(c, s.sdp);
    if (c->outgoing && s.sdp.isEmpty()) iceRestart(c, false, QStringLiteral("peer_request"));
    return;
  }
  if (s.restart) return;
  if (s.stale) return recordMissed(s);
  if (!_current || _current->finished) {
    if (_parts.callElsewhere && _parts.callElsewhere()) {
      sendBusy(s);
      return recordMissed(s);
    }
    if (cellularChecked) return ring(s);
    return ringOrBusy(s, _parts.cellular->state());
  }
  auto c = _current;
  if (c->outgoing && !c->accepted && c->peerUserId == s.peerUserId) {
    // Both sides called each other: the call whose id sorts first survives on both.
    if (compareCallIds(s.callId, c->callId) < 0) {
      const bool video = c->video || c->cameraOn;
      FinishOptions o;
      o.send = CallHangupReason::normal;
      o.linger = false;
      o.systemEnd = CallEndCause::remote;
      finish(c, CallEndReason::hungUp, o);
      ring(s, true, video);
    } else {
      _parts.platform->ringSkipped();
    }
    return;
  }
  if (c->peerUserId == s.peerUserId && c->peerDevice && *c->peerDevice == s.peerDevice) {
    log(QStringLiteral("call_replaced"), c, {{QStringLiteral("by"), callLogId(s.callId)}});
    FinishOptions o;
    o.linger = false;
    o.systemEnd = CallEndCause::remote;
    if (!c->outgoing && !c->accepted) {
      o.outcome = CallOutcome::missed;
      finish(c, CallEndReason::missed, o);
    } else {
      o.outcome = c->connectedAt ? CallOutcome::answered : CallOutcome::canceled;
      finish(c, CallEndReason::network, o);
    }
    return onOffer(s, cellularChecked);
  }
  sendBusy(s);
  recordMissed(s);
}

void CallController::ringOrBusy(const CallSignalIn& s, CellularState state) {
  if (state == CellularState::offhook) {
    log(QStringLiteral("call_hold"), nullptr, {{QStringLiteral("call"), callLogId(s.callId)}, {QStringLiteral("busy"), true}});
    _parts.platform->ringSkipped();
    sendBusy(s);
    return recordMissed(s);
  }
  ring(s);
}

void CallController::onAnswer(const CallP& c, const CallSignalIn& s) {
  if (!c->peer) return;
  openIce(c);
  if (c->accepted) {
    if (!c->restarting) return;
    onPeerMedia(c, s.video);
  } else {
    c->accepted = true;
    c->peerDevice = s.peerDevice;
    stop(c->ringTimer);
    _parts.sounds->stop();
    set(c, [](CallState& st) { st.phase = CallPhase::connecting; });
    armConnectTimer(c);
    armRung(c);
    onPeerVideoAnswer(c, s);
  }
  const bool wasRestart = c->restarting;
  c->restarting = false;
  c->peer->setRemote(QStringLiteral("answer"), s.sdp, whileLive(c, [this, wasRestart](CallP c, PeerStatus st) {
    if (!st) {
      startupLog(QStringLiteral("calls: remote answer failed (") + st.error() + QLatin1Char(')'));
      return;
    }
    c->remoteSet = true;
    if (wasRestart) afterRestart(c);
    flushRemote(c);
    if (c->restartPending) {
      c->restartPending = false;
      iceRestart(c, true, QStringLiteral("path_") + rungWire(rung(*c)));
    }
  }));
}

void CallController::answerRestart(const CallP& c, const QString& sdp) {
  if (!c->peer || !c->accepted) {
    c->remoteOffer = sdp;
    return;
  }
  auto fail = [](QString e) { startupLog(QStringLiteral("calls: restart answer failed (") + e + QLatin1Char(')')); };
  c->peer->setRemote(QStringLiteral("offer"), sdp, whileLive(c, [this, fail](CallP c, PeerStatus st) {
    if (!st) return fail(st.error());
    c->peer->createAnswer(whileLive(c, [this, fail](CallP c, std::expected<QString, QString> r) {
      if (!r) return fail(r.error());
      gather(c, QStringLiteral("answer"), mungeOpus(*r), whileLive(c, [this, fail](CallP c, std::expected<QString, QString> g) {
        if (!g) return fail(g.error());
        c->restartAnsweredAt = now();
        afterRestart(c);
        CallSignalOut out;
        out.kind = CallSignalKind::answer;
        out.sdp = *g;
        out.video = c->cameraOn;
        send(c, out, [fail](std::optional<CallTransportError> e) {
          if (e) fail(e->text());
        });
      }));
    }));
  }));
}

void CallController::onHangup(const CallP& c, const CallSignalIn& s) {
  FinishOptions o;
  const auto reason = s.reason;
  if (!c->accepted) {
    if (!c->outgoing) {
      o.outcome = CallOutcome::missed;
      return finish(c, CallEndReason::missed, o);
    }
    o.busyTone = true;
    if (reason == CallHangupReason::noMicrophone) {
      o.outcome = CallOutcome::failed;
      return finish(c, CallEndReason::peerNoMic, o);
    }
    if (reason == CallHangupReason::noAnswer) {
      o.outcome = CallOutcome::noAnswer;
      return finish(c, CallEndReason::noAnswer, o);
    }
    o.outcome = CallOutcome::declined;
    return finish(c, CallEndReason::declined, o);
  }
  o.outcome = c->connectedAt ? CallOutcome::answered : CallOutcome::canceled;
  o.tone = true;
  if (reason == CallHangupReason::network) {
    o.offerVoice = !c->connectedAt;
    return finish(c, CallEndReason::network, o);
  }
  finish(c, CallEndReason::remoteHungUp, o);
}

void CallController::onRemoteCandidates(const CallP& c, const QStringList& candidates) {
  for (const QString& cand : candidates) {
    if (cand.isEmpty() || callLinkFromWire(cand)) continue;
    c->pendingRemote << cand;
  }
  if (c->remoteSet) flushRemote(c);
}

void CallController::onPeerLink(const CallP& c, CallLinkLevel level, bool hold, bool leg) {
  if (_state && _state->peerHeld != hold) {
    log(QStringLiteral("call_hold"), c, {{QStringLiteral("peer"), hold}});
    set(c, [hold](CallState& st) { st.peerHeld = hold; });
  }
  stop(c->linkTimer);
  if (level != CallLinkLevel::unknown)
    arm(c->linkTimer, kPeerLevelMs, whileLive(c, [this](CallP c) {
          set(c, [](CallState& st) { st.peerLevel = CallLinkLevel::unknown; });
        }));
  if (_state && _state->peerLevel == level && _state->peerLeg == leg) return;
  set(c, [level, leg](CallState& st) {
    st.peerLevel = level;
    st.peerLeg = leg;
  });
}

void CallController::onPeerMedia(const CallP& c, bool camera) {
  if (!c->peerVideo || !live(c)) return;
  log(QStringLiteral("call_video"), c, {{QStringLiteral("peer_cam"), camera}});
  if (_state && _state->remoteVideo != camera) set(c, [camera](CallState& st) { st.remoteVideo = camera; });
}

void CallController::onPeerVideoAnswer(const CallP& c, const CallSignalIn& s) {
  c->peerVideo = s.videoAccepted;
  if (c->peerVideo) {
    const bool cam = s.video;
    set(c, [cam](CallState& st) {
      st.videoAvailable = true;
      st.remoteVideo = cam;
    });
    syncVideo(c);
    return;
  }
  const bool wanted = c->cameraOn || c->video;
  c->video = false;
  set(c, [wanted](CallState& st) {
    st.videoAvailable = false;
    st.remoteVideo = false;
    if (wanted) st.videoNotice = CallVideoNotice::peerOld;
  });
  if (c->cameraOn) closeCamera(c);
}

void CallController::onAction(CallAction a) {
  switch (a) {
    case CallAction::answer: {
      auto c = _current;
      if (!live(c) || c->outgoing || c->accepted) return;
      const bool wantVideo = _state && _state->video && c->peerVideo;
      if (!wantVideo || !_parts.cameraGranted) return accept(wantVideo);
      _parts.cameraGranted(whileLive(c, [this](CallP, bool granted) { accept(granted); }));
      return;
    }
    case CallAction::decline: return decline();
    case CallAction::hangUp: return hangUp();
  }
}

void CallController::onSystemMute(bool muted) {
  auto c = _current;
  if (!live(c) || !_state || _state->muted == muted) return;
  log(QStringLiteral("call_user"), c,
      {{QStringLiteral("action"), muted ? QStringLiteral("mute") : QStringLiteral("unmute")},
       {QStringLiteral("from"), QStringLiteral("system")}});
  if (c->peer) c->peer->setMicEnabled(!muted && !c->hold.held);
  set(c, [muted](CallState& st) { st.muted = muted; });
}

void CallController::onCellular(CellularState s) {
  auto c = _current;
  if (!live(c) || !c->audioStarted) return;
  const auto changed = c->hold.onCellular(s);
  QVariantMap f{{QStringLiteral("state"), cellularName(s)}};
  if (changed) f.insert(QStringLiteral("hold"), *changed);
  log(QStringLiteral("call_hold"), c, f);
  if (changed) applyHold(c, *changed);
}

void CallController::onNetworkChange() {
  auto c = _current;
  if (!live(c) || !c->accepted || !c->remoteSet) return;
  c->networkKey.reset();
  c->restarts = 0;
  c->stuckGaveUp = false;
  if (c->outgoing)
    iceRestart(c, true, QStringLiteral("network"));
  else
    requestRestart(c, true, QStringLiteral("network"));
}

// ---- user operations ----

void CallController::accept(bool video) {
  auto c = _current;
  if (!live(c) || c->outgoing || c->accepted) return;
  c->accepted = true;
  c->video = video && c->peerVideo;
  stop(c->ringTimer);
  _parts.platform->answered();
  _parts.platform->incomingAnswered();
  _parts.sounds->stop();
  _parts.platform->cancelIncoming();
  set(c, [](CallState& st) { st.phase = CallPhase::connecting; });
  log(QStringLiteral("call_user"), c, {{QStringLiteral("action"), QStringLiteral("answer")}, {QStringLiteral("video"), c->video}});
  checkAudioDevices(c);
  startAudio(c, {});
  auto fail = whileLive(c, [this](CallP c, QString e) {
    startupLog(QStringLiteral("calls: answer failed (") + e + QLatin1Char(')'));
    FinishOptions o;
    o.send = CallHangupReason::network;
    o.outcome = CallOutcome::failed;
    finish(c, CallEndReason::failed, o);
  });
  auto afterMic = whileLive(c, [this, fail](CallP c, MicPermission p) {
    startAudio(c, whileLive(c, [this, fail, p](CallP c) {
      openPeer(c, p != MicPermission::granted, p == MicPermission::blocked,
               whileLive(c, [this, fail, p](CallP c, std::shared_ptr<CallPeer> peer) {
                 if (!peer) return;
                 startOngoing(c);
                 if (p == MicPermission::denied) offerMic(c);
                 const QString offer = c->remoteOffer.value_or(QString());
                 peer->setRemote(QStringLiteral("offer"), offer, whileLive(c, [this, fail, offer](CallP c, PeerStatus st) {
                   if (!st) return fail(st.error());
                   c->remoteSet = true;
                   flushRemote(c);
                   if (std::exchange(c->micWanted, false)) attachMic(c);
                   c->peer->answerVideo(offer, whileLive(c, [this, fail](CallP c, bool peerVideo) {
                     c->peerVideo = peerVideo;
                     auto answer = whileLive(c, [this, fail](CallP c) {
                       c->peer->createAnswer(whileLive(c, [this, fail](CallP c, std::expected<QString, QString> r) {
                         if (!r) return fail(r.error());
                         const QString sdp = mungeOpus(*r);
                         c->trickle = true;
                         openIce(c);
                         c->peer->setLocal(QStringLiteral("answer"), sdp, whileLive(c, [this, fail, sdp](CallP c, PeerStatus s) {
                           if (!s) return fail(s.error());
                           c->sentCamera = c->cameraOn;
                           CallSignalOut out;
                           out.kind = CallSignalKind::answer;
                           out.sdp = sdp;
                           out.video = c->cameraOn;
                           send(c, out, whileLive(c, [this](CallP c, std::optional<CallTransportError> e) {
                             if (e) return finishForError(c, *e);
                           }));
                           armConnectTimer(c);
                           armRung(c);
                         }));
                       }));
                     });
                     if (c->video && c->peerVideo)
                       openCamera(c, answer);
                     else
                       answer();
                   }));
                 }));
               }));
    }));
  });
  auto logged = [this, c, afterMic](MicPermission p) {
    log(QStringLiteral("perm"), c,
        {{QStringLiteral("what"), QStringLiteral("microphone")}, {QStringLiteral("state"), micPermissionName(p)},
         {QStringLiteral("for"), QStringLiteral("answer")}});
    afterMic(p);
  };
  if (_parts.askMic)
    _parts.askMic(QStringLiteral("answer"), logged);
  else
    logged(MicPermission::granted);
}

void CallController::hangUp() {
  auto c = _current;
  if (!live(c)) return;
  if (!c->outgoing && !c->accepted) return decline();
  log(QStringLiteral("call_user"), c, {{QStringLiteral("action"), QStringLiteral("end")}});
  FinishOptions o;
  o.send = CallHangupReason::normal;
  o.outcome = c->connectedAt ? CallOutcome::answered : CallOutcome::canceled;
  o.tone = c->connectedAt.has_value();
  finish(c, CallEndReason::hungUp, o);
}

void CallController::decline() {
  auto c = _current;
  if (!live(c) || c->outgoing || c->accepted) return;
  log(QStringLiteral("call_user"), c, {{QStringLiteral("action"), QStringLiteral("decline")}});
  FinishOptions o;
  o.send = CallHangupReason::declined;
  o.outcome = CallOutcome::declined;
  finish(c, CallEndReason::declined, o);
}

void CallController::dismiss() {
  if (_current && !_current->finished) return;
  stop(_lingerTimer);
  _current.reset();
  if (_state) publish(std::nullopt);
}

void CallController::toggleMute() {
  auto c = _current;
  if (!live(c) || !_state) return;
  const bool muted = !_state->muted;
  if (c->peer) c->peer->setMicEnabled(!muted && !c->hold.held);
  set(c, [muted](CallState& st) { st.muted = muted; });
  _parts.platform->muteChanged(muted);
}

std::optional<QString> CallController::sendVoiceInstead() {
  if (!_state || _state->phase != CallPhase::ended || !_state->offerVoice) return std::nullopt;
  const QString peer = _state->peerUserId;
  if (_current) log(QStringLiteral("call_user"), _current, {{QStringLiteral("action"), QStringLiteral("voice_instead")}});
  dismiss();
  return peer;
}

void CallController::callbackLater(int minutes) {
  auto c = _current;
  if (!live(c) || c->outgoing || c->accepted || !_state || !_state->card) return;
  log(QStringLiteral("call_user"), c, {{QStringLiteral("action"), QStringLiteral("callback")}});
  FinishOptions o;
  o.send = CallHangupReason::callbackLater;
  o.callbackMinutes = std::clamp(minutes, 1, 240);
  o.outcome = CallOutcome::declined;
  finish(c, CallEndReason::callbackLater, o);
}

void CallController::selectAudioRoute(CallAudioRoute route) {
  if (!live(_current) || !_state) return;
  _parts.audio->select(route);
  showRoutes(_current);
}

// The routes on offer and the present one, as the router knows them.
void CallController::showRoutes(const CallP& c) {
  const auto routes = _parts.audio->routes();
  const auto route = _parts.audio->route();
  if (!_state || (_state->routes == routes && _state->audioRoute == route)) return;
  set(c, [&](CallState& st) {
    st.routes = routes;
    st.audioRoute = route;
  });
}

void CallController::endForBrokenVerification(const QString& userId) {
  auto c = _current;
  if (!live(c) || !c->outgoing || c->peerUserId != userId || c->connectedAt) return;
  log(QStringLiteral("call_user"), c, {{QStringLiteral("action"), QStringLiteral("broken")}});
  _broken = BrokenCallRefusal{c->peerUserId, c->video};
  FinishOptions o;
  o.outcome = CallOutcome::canceled;
  finish(c, CallEndReason::failed, o);
}

// ---- ending ----

CallEndCause CallController::endCause(const CallP& c, CallEndReason r) const {
  switch (r) {
    case CallEndReason::declined: return c->outgoing ? CallEndCause::remote : CallEndCause::local;
    case CallEndReason::hungUp:
    case CallEndReason::callbackLater:
    case CallEndReason::micDenied: return CallEndCause::local;
    case CallEndReason::remoteHungUp:
    case CallEndReason::peerNoMic: return CallEndCause::remote;
    case CallEndReason::noAnswer:
    case CallEndReason::busy:
    case CallEndReason::missed: return CallEndCause::unanswered;
    case CallEndReason::answeredElsewhere: return CallEndCause::answeredElsewhere;
    case CallEndReason::declinedElsewhere: return CallEndCause::declinedElsewhere;
    default: return CallEndCause::failed;
  }
}

void CallController::finish(const CallP& c, CallEndReason reason, FinishOptions o) {
  if (!c || c->finished) return;
  c->finished = true;
  if (c->started) {
    QVariantMap f{{QStringLiteral("reason"), endReasonName(reason)},
                  {QStringLiteral("secs"), c->connectedAt ? c->connectedAt->secsTo(now()) : 0}};
    if (c->micPeak) f.insert(QStringLiteral("mic_peak"), roundHalfAway(*c->micPeak, 3));
    if (c->peerPeak) f.insert(QStringLiteral("peer_peak"), roundHalfAway(*c->peerPeak, 3));
    if (c->firstAudioMs) f.insert(QStringLiteral("first_audio_ms"), *c->firstAudioMs);
    if (c->firstSoundMs) f.insert(QStringLiteral("first_sound_ms"), *c->firstSoundMs);
    log(QStringLiteral("call_end"), c, f);
  }
  cancelTimers(*c);
  for (auto& cancel : c->subscriptions) cancel();
  c->subscriptions.clear();
  if (o.send) {
    CallSignalOut out;
    out.kind = CallSignalKind::hangup;
    out.reason = o.send;
    out.callbackMinutes = *o.send == CallHangupReason::callbackLater ? o.callbackMinutes : 0;
    send(c, out, [](std::optional<CallTransportError> e) {
      if (e) startupLog(QStringLiteral("calls: hangup failed (") + e->text() + QLatin1Char(')'));
    });
  }
  if (o.outcome) record(c, *o.outcome);
  if (o.busyTone) {
    _parts.sounds->busy({});
    if (c->audioStarted)
      arm(_toneTimer, kToneMs, [this] { _parts.audio->stop(); });
  } else if (o.tone) {
    _parts.sounds->stop();
    stop(_toneTimer);
    if (c->audioStarted) _parts.audio->stop();
    if (!_disposed && !live(_current)) _parts.sounds->ended({});
  } else {
    _parts.sounds->stop();
    if (c->audioStarted) {
      stop(_toneTimer);
      _parts.audio->stop();
    }
  }
  _parts.platform->cancelIncoming();
  _parts.platform->cancelOngoing(o.systemEnd.value_or(endCause(c, reason)));
  _parts.platform->setProximity(false);
  if (c->peer) {
    auto peer = c->peer;
    peer->close([peer] {});
  }
  if (_disposed || c != _current || !_state) return;
  if (o.linger) {
    const bool voice = o.offerVoice;
    set(c, [reason, voice](CallState& st) {
      st.phase = CallPhase::ended;
      st.endReason = reason;
      st.weak = false;
      st.offerVoice = voice;
    });
    std::weak_ptr<Call> weak = c;
    arm(_lingerTimer, voice ? kLingerVoiceMs : kLingerMs, [this, weak] {
      auto c = weak.lock();
      if (c && c == _current) {
        _current.reset();
        publish(std::nullopt);
      }
    });
  } else {
    _current.reset();
    publish(std::nullopt);
  }
}

void CallController::finishForError(const CallP& c, const CallTransportError& e) {
  if (!live(c)) return;
  if (e.kind == CallTransportErrorKind::verificationBroken && c->outgoing)
    _broken = BrokenCallRefusal{c->peerUserId, c->video};
  const CallEndReason reason = e.kind == CallTransportErrorKind::network          ? CallEndReason::offline
                               : e.kind == CallTransportErrorKind::notImplemented ? CallEndReason::unavailable
                                                                                  : CallEndReason::failed;
  FinishOptions o;
  if (!c->outgoing) o.outcome = CallOutcome::missed;
  finish(c, reason, o);
}

void CallController::record(const CallP& c, CallOutcome outcome) {
  if (c->recorded || !_parts.transport) return;
  c->recorded = true;
  const qint64 duration =
      outcome == CallOutcome::answered && c->connectedAt ? std::max<qint64>(0, c->connectedAt->msecsTo(now())) : 0;
  _parts.transport->recordCall(c->callId, outcome, c->outgoing, c->peerUserId, c->startedAt, duration, [](auto r) {
    if (!r) startupLog(QStringLiteral("calls: record failed (") + r.error().text() + QLatin1Char(')'));
  });
}

// ---- media set-up ----

void CallController::startAudio(const CallP& c, std::function<void()> done) {
  if (c->audioStarted) {
    if (done) done();
    return;
  }
  if (done) c->audioWaiters.push_back(std::move(done));
  if (c->audioStarting) return;
  c->audioStarting = true;
  std::weak_ptr<Call> weak = c;
  std::weak_ptr<int> life = _life;
  _parts.audio->start([this, weak, life] {
    auto c = weak.lock();
    if (!c || life.expired()) return;
    c->audioStarted = true;
    showRoutes(c);
    auto waiters = std::move(c->audioWaiters);
    c->audioWaiters.clear();
    for (auto& w : waiters) w();
  });
}

void CallController::iceServers(std::function<void(QList<IceServer>)> done) {
  if (!_parts.transport) return done({});
  auto once = std::make_shared<std::function<void(QList<IceServer>)>>(std::move(done));
  auto timer = std::make_shared<std::optional<SimulationClock::TimerId>>();
  std::weak_ptr<int> life = _life;
  auto clock = _parts.clock;
  *timer = clock->schedule(kTurnWaitMs, [once, timer] {
    timer->reset();
    if (!*once) return;
    startupLog(QStringLiteral("calls: TURN credentials late, going without"));
    auto f = std::move(*once);
    *once = nullptr;
    f({});
  });
  _parts.transport->turnCredentials([once, timer, clock, life](TransportResult<QList<IceServer>> r) {
    if (life.expired() || !*once) return;
    if (*timer) clock->cancel(**timer);
    timer->reset();
    auto f = std::move(*once);
    *once = nullptr;
    if (!r) {
      startupLog(QStringLiteral("calls: no TURN credentials (") + r.error().text() + QLatin1Char(')'));
      return f({});
    }
    f(*r);
  });
}

void CallController::wantedRung(const CallP& c, std::function<void(std::optional<CallRung>)> done) {
  auto decide = whileLive(c, [this, done](CallP c, QString key) {
    c->networkKey = key;
    if (key.isEmpty()) return done(std::nullopt);
    std::optional<CallRung> wanted;
    if (_parts.pathMemory) wanted = _parts.pathMemory->recall(key, now());
    if (!wanted && _parts.verdictClasses) {
      wanted = callDetectedRung(_parts.verdictClasses(key));
      if (wanted)
        log(QStringLiteral("call_path"), c, {{QStringLiteral("rung"), rungWire(*wanted)}, {QStringLiteral("why"), QStringLiteral("detected")}});
    }
    done(wanted);
  });
  if (c->networkKey) return decide(*c->networkKey);
  auto once = std::make_shared<bool>(false);
  auto timer = std::make_shared<std::optional<SimulationClock::TimerId>>();
  auto clock = _parts.clock;
  *timer = clock->schedule(kNetworkKeyWaitMs, [once, timer, decide]() mutable {
    timer->reset();
    if (*once) return;
    *once = true;
    decide(QString());
  });
  c->networkKeyLater.then([once, timer, clock, decide](const QString& key) mutable {
    if (*once) return;
    *once = true;
    if (*timer) clock->cancel(**timer);
    timer->reset();
    decide(key);
  });
}

QList<IceServer> CallController::pickPath(const CallP& c, const QList<IceServer>& servers,
                                          std::optional<CallRung> wanted, bool relayTcp) {
  c->iceServersList = servers;
  if (c->forcedRelay) return callIceServers(servers, relayTcp);
  const auto built = callLadder(servers);
  const CallRung start = callStartRung(built, wanted);
  c->ladder = rotateLadder(built, start);
  c->rungIndex = 0;
  c->remembered = start != built.first();
  c->rungStartedAt = now();
  return callRungServers(servers, c->ladder.first());
}

void CallController::openPeer(const CallP& c, bool listenOnly, bool blocked,
                              std::function<void(std::shared_ptr<CallPeer>)> done) {
  startAudio(c, [this, c, listenOnly, blocked, done] {
    if (!live(c)) return done(nullptr);
    const bool relayTcp = _parts.relayTcp && _parts.relayTcp();
    c->forcedRelay = relayTcp || (_parts.relayOnly && _parts.relayOnly());
    auto withWanted = whileLive(c, [this, listenOnly, blocked, done, relayTcp](CallP c, std::optional<CallRung> wanted) {
      Later<QList<IceServer>> servers;
      std::weak_ptr<Call> weak = c;
      iceServers([this, weak, servers, wanted, relayTcp](QList<IceServer> list) {
        auto c = weak.lock();
        servers.complete(c ? pickPath(c, list, wanted, relayTcp) : QList<IceServer>{});
      });
      auto create = whileLive(c, [this, listenOnly, blocked, done, servers, wanted](CallP c) {
        const bool relayOnly =
            c->forcedRelay || (wanted && *wanted != CallRung::direct && rung(*c) != CallRung::direct);
        auto& factory = listenOnly ? _parts.listenOnlyFactory : _parts.peerFactory;
        if (!factory) {
          FinishOptions o;
          if (!c->outgoing) o.outcome = CallOutcome::failed;
          finish(c, CallEndReason::failed, o);
          return done(nullptr);
        }
        std::weak_ptr<Call> weak = c;
        std::weak_ptr<int> life = _life;
        factory(servers, relayOnly, [this, weak, life, listenOnly, blocked, done, relayOnly](PeerOpenResult r) {
          auto c = weak.lock();
          if (life.expired() || !c) {
            if (r) (*r)->close({});
            return;
          }
          if (!r) {
            const bool mic = std::holds_alternative<CallMicrophoneError>(r.error());
            if (mic) {
              startupLog(QStringLiteral("calls: microphone (") + errorOf(r.error()) + QLatin1Char(')'));
              if (!live(c)) return done(nullptr);
              if (c->outgoing || listenOnly) {
                finish(c, CallEndReason::micDenied, {});
                return done(nullptr);
              }
              return openPeer(c, true, false, done);
            }
            startupLog(QStringLiteral("calls: peer failed (") + errorOf(r.error()) + QLatin1Char(')'));
            if (live(c)) {
              FinishOptions o;
              if (listenOnly && !c->outgoing) o.send = CallHangupReason::noMicrophone;
              if (!c->outgoing) o.outcome = CallOutcome::failed;
              finish(c, CallEndReason::failed, o);
            }
            return done(nullptr);
          }
          auto peer = *r;
          if (!live(c)) {
            peer->close({});
            return done(nullptr);
          }
          c->peer = peer;
          c->started = true;
          if (listenOnly) {
            log(QStringLiteral("perm"), c,
                {{QStringLiteral("what"), QStringLiteral("microphone")}, {QStringLiteral("state"), QStringLiteral("listen_only")},
                 {QStringLiteral("for"), QStringLiteral("answer")}});
            set(c, [blocked](CallState& st) {
              st.micMissing = true;
              st.micBlocked = blocked;
            });
          }
          QVariantMap f{{QStringLiteral("outgoing"), c->outgoing}, {QStringLiteral("video"), c->video},
                        {QStringLiteral("relay"), relayOnly}};
          if (!c->forcedRelay) {
            f.insert(QStringLiteral("rung"), rungWire(rung(*c)));
            QStringList names;
            for (auto r : c->ladder) names << rungWire(r);
            f.insert(QStringLiteral("ladder"), names.join(QLatin1Char(',')));
            if (c->remembered) f.insert(QStringLiteral("remembered"), true);
          }
          log(QStringLiteral("call_start"), c, f);
          const int candId = peer->candidates().listen(whileLive(c, [this](CallP c, const QString& line) {
            if (!c->trickle) return;
            c->pendingLocal << line;
            scheduleIce(c);
          }));
          const int stateId = peer->states().listen(whileLive(c, [this](CallP c, const CallPeerState& s) { onPeerState(c, s); }));
          std::weak_ptr<CallPeer> wp = peer;
          c->subscriptions.push_back([wp, candId, stateId] {
            if (auto p = wp.lock()) {
              p->candidates().cancel(candId);
              p->states().cancel(stateId);
            }
          });
          done(peer);
        });
      });
      if (wanted && *wanted != CallRung::direct)
        servers.then([create](const QList<IceServer>&) mutable { create(); });
      else
        create();
    });
    if (c->forcedRelay)
      withWanted(std::optional<CallRung>{});
    else
      wantedRung(c, withWanted);
  });
}

void CallController::startOngoing(const CallP& c) {
  const L10n& t = *_parts.l10n;
  const PeerIdentity who = _parts.identity ? _parts.identity(c->peerUserId) : PeerIdentity{};
  _parts.platform->showOngoing(who.title(t),
                               c->cameraOn ? t.callOngoingVideo() : t.callOngoing(), t.callEnd(),
                               t.callNotificationChannel());
}

void CallController::openIce(const CallP& c) {
  if (c->iceOpen) return;
  c->iceOpen = true;
  scheduleIce(c);
}

void CallController::scheduleIce(const CallP& c) {
  if (!c->iceOpen || c->pendingLocal.isEmpty() || c->iceTimer) return;
  arm(c->iceTimer, kIceBatchMs, whileLive(c, [this](CallP c) {
        if (c->pendingLocal.isEmpty()) return;
        CallSignalOut out;
        out.kind = CallSignalKind::ice;
        out.candidates = c->pendingLocal;
        c->pendingLocal.clear();
        send(c, out, [](std::optional<CallTransportError> e) {
          if (e) startupLog(QStringLiteral("calls: ice send failed (") + e->text() + QLatin1Char(')'));
        });
      }));
}

void CallController::flushRemote(const CallP& c) {
  if (!c->peer) return;
  const QStringList lines = c->pendingRemote;
  c->pendingRemote.clear();
  for (const QString& l : lines)
    c->peer->addCandidate(l, [](PeerStatus s) {
      if (!s) startupLog(QStringLiteral("calls: remote candidate refused (") + s.error() + QLatin1Char(')'));
    });
}

void CallController::gather(const CallP& c, const QString& type, const QString& sdp, PeerReply<QString> done) {
  c->trickle = false;
  auto peer = c->peer;
  auto finished = std::make_shared<bool>(false);
  auto timer = std::make_shared<std::optional<SimulationClock::TimerId>>();
  auto listenId = std::make_shared<int>(0);
  auto clock = _parts.clock;
  std::weak_ptr<Call> weak = c;
  auto complete = [finished, timer, listenId, clock, peer, weak, sdp, done]() {
    if (*finished) return;
    *finished = true;
    if (*timer) clock->cancel(**timer);
    timer->reset();
    peer->gatheringComplete().cancel(*listenId);
    if (auto c = weak.lock()) c->trickle = true;
    const auto local = peer->localSdp();
    done(local && !local->isEmpty() ? *local : sdp);
  };
  *listenId = peer->gatheringComplete().listen([complete](const std::monostate&) { complete(); });
  peer->setLocal(type, sdp, [finished, listenId, peer, timer, clock, complete, done](PeerStatus s) {
    if (!s) {
      *finished = true;
      peer->gatheringComplete().cancel(*listenId);
      return done(std::unexpected(s.error()));
    }
    if (*finished) return;
    *timer = clock->schedule(kGatherMs, [timer, complete] {
      timer->reset();
      complete();
    });
  });
}

void CallController::onPeerState(const CallP& c, CallPeerState s) {
  log(QStringLiteral("call_state"), c, {{QStringLiteral("state"), peerStateName(s)}});
  switch (s) {
    case CallPeerState::connected: {
      for (auto* t : {&c->disconnectTimer, &c->connectTimer, &c->restartTimer, &c->rungTimer}) stop(*t);
      c->restarting = false;
      c->restartPending = false;
      rememberPath(c);
      c->lastRestartAt.reset();
      const bool first = !c->connectedAt;
      if (first) c->connectedAt = now();
      const QDateTime at = *c->connectedAt;
      const bool weak = c->bitrateLadder.bitrate() <= 22000;
      set(c, [at, weak](CallState& st) {
        st.phase = CallPhase::active;
        st.connectedAt = at;
        st.weak = weak;
      });
      if (first) {
        _parts.sounds->stop();
        _parts.platform->connected();
        armQualityTick(c);
        watchPlayout(c);
        if (c->hold.held) applyHold(c, true, false);
      } else {
        if (_state && c->peer) {
          c->peer->regained([] {});
          if (c->audioStarted) _parts.audio->regained();
        }
        if (c->peer) {
          c->peer->setMicEnabled(_state && !_state->muted && !c->hold.held);
          if (c->bitrateLadder.step() > 0) c->peer->setMaxBitrate(c->bitrateLadder.bitrate(), [] {});
        }
        afterRestart(c);
        watchPlayout(c);
      }
      return;
    }
    case CallPeerState::disconnected:
      if (!c->connectedAt) return;
      arm(c->disconnectTimer, kDisconnectGraceMs,
          whileLive(c, [this](CallP c) { startReconnecting(c, QStringLiteral("disconnected")); }));
      return;
    case CallPeerState::failed:
      stop(c->disconnectTimer);
      if (!c->connectedAt && !c->forcedRelay && !lastRung(*c) && c->rungStartedAt &&
          c->rungStartedAt->msecsTo(now()) >= 3000)
        return advanceRung(c, QStringLiteral("failed"));
      return startReconnecting(c, QStringLiteral("failed"));
    default: return;
  }
}

void CallController::startReconnecting(const CallP& c, const QString& why) {
  if (!live(c) || (_state && _state->phase == CallPhase::reconnecting)) return;
  if (c->connectedAt)
    set(c, [](CallState& st) {
      st.phase = CallPhase::reconnecting;
      st.weak = false;
      st.ourLevel = CallLinkLevel::unknown;
      st.pathLevel = CallLinkLevel::unknown;
    });
  if (!c->connectTimer) armConnectTimer(c);
  if (c->connectedAt && !c->rungTimer) armRung(c);
  if (c->outgoing)
    iceRestart(c, false, why);
  else
    requestRestart(c, false, why);
}

void CallController::afterRestart(const CallP& c) {
  c->bitrateLadder.restart();
  c->poorTicks = c->queuedTicks = c->silentTicks = c->goodTicks = 0;
}

void CallController::armConnectTimer(const CallP& c) {
  arm(c->connectTimer, c->connectedAt ? kReconnectMs : kConnectMs, whileLive(c, [this](CallP c) {
        const bool never = !c->connectedAt;
        if (never) forgetPath(c);
        FinishOptions o;
        o.send = CallHangupReason::network;
        o.outcome = never ? CallOutcome::failed : CallOutcome::answered;
        o.offerVoice = never;
        finish(c, CallEndReason::network, o);
      }));
}

bool CallController::debounceRestart(const CallP& c, bool force) {
  if (!force && c->lastRestartAt && c->lastRestartAt->msecsTo(now()) < kRestartDebounceMs) return false;
  c->lastRestartAt = now();
  return true;
}

void CallController::iceRestart(const CallP& c, bool force, const QString& why) {
  if (!live(c) || !c->outgoing || !c->accepted || !c->peer) return;
  if (!debounceRestart(c, force)) return;
  log(QStringLiteral("call_restart"), c, {{QStringLiteral("why"), why}});
  arm(c->restartTimer, kRestartRetryMs, whileLive(c, [this](CallP c) {
        if (_state && _state->phase != CallPhase::active) iceRestart(c, false, QStringLiteral("retry"));
      }));
  c->restarting = true;
  auto fail = [](QString e) { startupLog(QStringLiteral("calls: ICE restart failed (") + e + QLatin1Char(')')); };
  c->peer->createOffer(true, whileLive(c, [this, fail](CallP c, std::expected<QString, QString> r) {
    if (!r) return fail(r.error());
    gather(c, QStringLiteral("offer"), mungeOpus(*r), whileLive(c, [this, fail](CallP c, std::expected<QString, QString> g) {
      if (!g) return fail(g.error());
      CallSignalOut out;
      out.kind = CallSignalKind::offer;
      out.sdp = *g;
      out.restart = true;
      out.video = c->cameraOn;
      send(c, out, [fail](std::optional<CallTransportError> e) {
        if (e) fail(e->text());
      });
    }));
  }));
}

void CallController::requestRestart(const CallP& c, bool force, const QString& why) {
  if (!live(c) || c->outgoing || !c->accepted || !c->peer) return;
  if (!debounceRestart(c, force)) return;
  log(QStringLiteral("call_restart"), c, {{QStringLiteral("why"), why}});
  arm(c->restartTimer, kRestartRetryMs, whileLive(c, [this](CallP c) {
        if (_state && _state->phase != CallPhase::active) requestRestart(c, false, QStringLiteral("retry"));
      }));
  CallSignalOut out;
  out.kind = CallSignalKind::offer;
  out.restart = true;
  out.video = c->cameraOn;
  send(c, out, [](std::optional<CallTransportError> e) {
    if (e) startupLog(QStringLiteral("calls: restart request failed (") + e->text() + QLatin1Char(')'));
  });
}

void CallController::applyHold(const CallP& c, bool held, bool tell) {
  if (c->peer) c->peer->setMicEnabled(!held && !(_state && _state->muted));
  const int pieces = _parts.audio->hold(held);
  log(QStringLiteral("call_hold"), c, {{QStringLiteral("hold"), held}, {QStringLiteral("pcs"), pieces}});
  // Another application never takes the microphone here, so a silence notice simply goes.
  set(c, [held](CallState& st) {
    st.held = held;
    st.micSilent = false;
  });
  if (!held) {
    // A stall being handled before the hold is not this playout's: the watch starts afresh.
    c->playoutStats.reset();
    c->playoutAt.reset();
    c->stallSince.reset();
    c->stallFixes = 0;
    c->stallDone = false;
    if (_state && _state->phase == CallPhase::active) watchPlayout(c);
  }
  if (tell) sendHold(c);
}

// The hold goes to the peer's device at once and once more 2 s later, whatever level is known.
void CallController::sendHold(const CallP& c) {
  if (!c->peerDevice) return;
  auto once = whileLive(c, [this](CallP c) {
    c->sentHold = c->hold.held;
    CallSignalOut out;
    out.kind = CallSignalKind::link;
    out.level = c->sentLevel.value_or(CallLinkLevel::unknown);
    out.leg = c->sentLeg;
    out.hold = c->hold.held;
    send(c, out, [](std::optional<CallTransportError> e) {
      if (e) startupLog(QStringLiteral("calls: hold send failed (") + e->text() + QLatin1Char(')'));
    });
  });
  once();
  arm(c->holdTimer, kHoldRepeatMs, once);
}

void CallController::requestMic(std::function<void(MicPermission)> done) {
  if (!_parts.requestMic) return done(MicPermission::granted);
  auto once = std::make_shared<std::function<void(MicPermission)>>(std::move(done));
  _parts.requestMic([once](MicPermission p) {
    if (*once) std::exchange(*once, nullptr)(p);
  });
}

void CallController::offerMic(const CallP& c) {
  requestMic(whileLive(c, [this](CallP c, MicPermission p) {
    log(QStringLiteral("perm"), c,
        {{QStringLiteral("what"), QStringLiteral("microphone")}, {QStringLiteral("state"), micPermissionName(p)},
         {QStringLiteral("for"), QStringLiteral("answer/asked")}});
    // A listen-only peer has a section to put the microphone on once the offer is applied.
    if (p == MicPermission::granted && !c->remoteSet) c->micWanted = true;
    if (p == MicPermission::granted && c->remoteSet) return attachMic(c);
    if (p == MicPermission::blocked) set(c, [](CallState& st) { st.micBlocked = true; });
  }));
}

void CallController::attachMic(const CallP& c) {
  if (!c->peer || c->attachingMic) return;
  c->attachingMic = true;
  std::weak_ptr<Call> weak = c;
  c->peer->attachMicrophone([this, weak, life = std::weak_ptr<int>(_life)](bool joined) {
    auto c = weak.lock();
    if (!c || life.expired()) return;
    c->attachingMic = false;
    if (!live(c)) return;
    log(QStringLiteral("perm"), c,
        {{QStringLiteral("what"), QStringLiteral("microphone")},
         {QStringLiteral("state"), joined ? QStringLiteral("joined") : QStringLiteral("join_failed")},
         {QStringLiteral("for"), QStringLiteral("call_live")}});
    if (!joined) return;
    c->peer->setMicEnabled(!(_state && _state->muted) && !c->hold.held);
    set(c, [](CallState& st) {
      st.micMissing = false;
      st.micBlocked = false;
    });
    startOngoing(c);
  });
}

void CallController::allowMicrophone() {
  auto c = _current;
  if (!live(c) || !_state || !_state->micMissing) return;
  auto decided = whileLive(c, [this](CallP c, MicPermission p) {
    log(QStringLiteral("perm"), c,
        {{QStringLiteral("what"), QStringLiteral("microphone")}, {QStringLiteral("state"), micPermissionName(p)},
         {QStringLiteral("for"), QStringLiteral("call_banner")}});
    if (p == MicPermission::granted) return attachMic(c);
    set(c, [](CallState& st) { st.micBlocked = true; });
    if (_parts.openMicSettings) _parts.openMicSettings();
  });
  auto asked = [this, decided, blocked = _state->micBlocked](MicPermission p) {
    if (p == MicPermission::granted || blocked) return decided(p);
    requestMic(decided);
  };
  if (_parts.askMic)
    _parts.askMic(QStringLiteral("call_banner"), asked);
  else
    asked(MicPermission::granted);
}

// A microphone that stays silent while the call is neither muted nor held is reopened once
// after 6 s; silent 6 s more, the notice shows; the first sound clears it.
void CallController::checkMicLevel(const CallP& c) {
  if (!c->peer || !_state || _state->micMissing) return;
  const bool quiet = _state->muted || c->hold.held;
  const std::optional<double> level = c->lastStats ? c->lastStats->audioLevelOut : std::nullopt;
  if (!quiet && level) c->micPeak = std::max(c->micPeak.value_or(0), *level);
  if (c->micHeard) return;
  if (quiet) {
    c->micQuietSince = now();
    c->micMax = 0;
    return;
  }
  if (!level) return;
  c->micMax = std::max(c->micMax, *level);
  if (c->micMax > 1.0 / 32767) {
    c->micHeard = true;
    const bool shown = _state->micSilent;
    if (c->micReopened)
      log(QStringLiteral("mic_silent"), c, {{QStringLiteral("fixed"), shown ? QStringLiteral("shown") : QStringLiteral("reopen")}});
    if (shown) set(c, [](CallState& st) { st.micSilent = false; });
    return;
  }
  if (_state->micSilent && c->micReopened) return;
  const auto since = c->micQuietSince ? c->micQuietSince : c->connectedAt;
  if (!since || since->msecsTo(now()) < kMicSilentMs) return;
  if (c->micReopened) {
    log(QStringLiteral("mic_silent"), c, {{QStringLiteral("shown"), true}});
    set(c, [](CallState& st) { st.micSilent = true; });
    return;
  }
  c->micReopened = true;
  c->micQuietSince = now();
  c->micMax = 0;
  c->peer->reopenMicrophone(whileLive(c, [this](CallP c, bool reopened) {
    log(QStringLiteral("mic_silent"), c, {{QStringLiteral("reopen"), reopened}});
  }));
}

// ---- ladder ----

CallRung CallController::rung(const Call& c) const {
  return c.rungIndex < c.ladder.size() ? c.ladder[c.rungIndex] : c.ladder.last();
}

bool CallController::lastRung(const Call& c) const { return c.rungIndex >= c.ladder.size() - 1; }

void CallController::armRung(const CallP& c) {
  stop(c->rungTimer);
  if (c->forcedRelay || !live(c) || c->ladder.size() < 2 || (lastRung(*c) && c->connectedAt)) return;
  const int ms = lastRung(*c) ? kLastRungMs : kRungMs + (c->outgoing ? 0 : kRungCalleeExtraMs);
  arm(c->rungTimer, ms, whileLive(c, [this](CallP c) { rungTimedOut(c); }));
}

void CallController::rungTimedOut(const CallP& c) {
  if (!_state || _state->phase == CallPhase::active) return;
  if (!lastRung(*c)) return advanceRung(c, QStringLiteral("timeout"));
  if (c->connectedAt) return;
  log(QStringLiteral("call_path"), c, {{QStringLiteral("rung"), rungWire(rung(*c))}, {QStringLiteral("why"), QStringLiteral("exhausted")}});
  forgetPath(c);
  FinishOptions o;
  o.send = CallHangupReason::network;
  o.outcome = CallOutcome::failed;
  o.offerVoice = true;
  finish(c, CallEndReason::network, o);
}

void CallController::advanceRung(const CallP& c, const QString& why) {
  if (c->forcedRelay || lastRung(*c) || !live(c)) return;
  const CallRung from = rung(*c);
  c->rungIndex += 1;
  c->rungStartedAt = now();
  c->silentRestarts = 0;
  const CallRung to = rung(*c);
  log(QStringLiteral("call_path"), c,
      {{QStringLiteral("from"), rungWire(from)}, {QStringLiteral("rung"), rungWire(to)}, {QStringLiteral("why"), why}});
  armRung(c);
  const int index = c->rungIndex;
  auto restart = whileLive(c, [this, index](CallP c) {
    if (c->rungIndex != index) return;
    const QString why = QStringLiteral("path_") + rungWire(rung(*c));
    if (c->outgoing) {
      if (c->restarting && c->lastRestartAt && c->lastRestartAt->msecsTo(now()) < 6000) {
        c->restartPending = true;
        return;
      }
      iceRestart(c, true, why);
    } else if (!c->restartAnsweredAt || c->restartAnsweredAt->msecsTo(now()) >= 4000) {
      requestRestart(c, true, why);
    }
  });
  if (c->peer)
    c->peer->setIceServers(callRungServers(c->iceServersList, to), to != CallRung::direct, restart);
  else
    restart();
}

void CallController::rememberPath(const CallP& c) {
  if (c->forcedRelay || !c->networkKey || c->networkKey->isEmpty()) return;
  if (rung(*c) != CallRung::direct || c->remembered)
    log(QStringLiteral("call_path"), c, {{QStringLiteral("rung"), rungWire(rung(*c))}, {QStringLiteral("why"), QStringLiteral("connected")}});
  if (c->remembered && c->rungIndex == 0) return;
  if (_parts.pathMemory) _parts.pathMemory->remember(*c->networkKey, rung(*c), now());
}

void CallController::forgetPath(const CallP& c) {
  if (c->forcedRelay) return;
  if (c->networkKey && !c->networkKey->isEmpty() && c->remembered && _parts.pathMemory)
    _parts.pathMemory->forget(*c->networkKey);
}

// ---- watchdogs ----

void CallController::checkQuality(const CallP& c) {
  if (!c->peer || !live(c) || !_state || _state->phase != CallPhase::active) return;
  c->peer->quality(whileLive(c, [this](CallP c, std::expected<CallQuality, QString> r) {
    if (!r) return;
    const CallQuality q = *r;
    const int before = c->bitrateLadder.bitrate();
    if (auto next = c->bitrateLadder.sample(q)) {
      startupLog(QStringLiteral("calls: %1 link (%2), Opus %3 kbit/s")
                     .arg(*next < before ? QStringLiteral("weaker") : QStringLiteral("better"), q.summary())
                     .arg(*next / 1000));
      c->peer->setMaxBitrate(*next, [] {});
      c->peer->setVideoStep(callVideoStep(videoProfile(), c->bitrateLadder.step()));
    }
    const int bitrate = c->bitrateLadder.bitrate();
    if (!_state || _state->phase != CallPhase::active) return;
    const CallLinkLevel path = callLinkLevel(q, bitrate);
    const auto leg = callOwnLegLevel(c->serverLeg, c->legRtts);
    refreshLeg(c);
    const CallLinkLevel our = callOurLevel(leg, path);
    const bool weak = q.rttMs.value_or(0) > 600 || q.lossPercent.value_or(0) > 8 || bitrate <= 22000;
    set(c, [=](CallState& st) {
      st.weak = weak;
      st.bitrate = bitrate;
      st.quality = q;
      st.ourLevel = our;
      st.pathLevel = path;
    });
    sendLink(c, our, leg.has_value());
    c->peer->liveStats(whileLive(c, [this, q, our](CallP c, CallLiveStats stats) {
      c->lastStats = stats;
      if (stats.audioLevelIn && *stats.audioLevelIn > c->peerPeak.value_or(0)) c->peerPeak = stats.audioLevelIn;
      checkMicLevel(c);
      playoutRead(c, stats, _state && _state->remoteVideo ? std::nullopt : q.receiveKbps);
      logSample(c, q, our);
      checkStuck(c, q);
    }));
  }));
}

void CallController::refreshLeg(const CallP& c) {
  if (c->legProbing || !_parts.transport) return;
  c->legProbing = true;
  auto once = std::make_shared<bool>(false);
  auto timer = std::make_shared<std::optional<SimulationClock::TimerId>>();
  std::weak_ptr<Call> weak = c;
  auto clock = _parts.clock;
  auto take = [once, timer, clock, weak](std::optional<ServerLeg> leg) {
    if (*once) return;
    *once = true;
    if (*timer) clock->cancel(**timer);
    timer->reset();
    auto c = weak.lock();
    if (!c) return;
    c->legProbing = false;
    c->serverLeg = leg;
    if (!leg) return;
    if (!c->legConnection || *c->legConnection != leg->generation) {
      c->legConnection = leg->generation;
      c->legRtts.clear();
    }
    if (leg->rtt && leg->age.value_or(0) <= 20000) {
      c->legRtts << *leg->rtt;
      while (c->legRtts.size() > 4) c->legRtts.removeFirst();
    }
  };
  *timer = clock->schedule(kProbeMs, [take, timer] {
    timer->reset();
    take(std::nullopt);
  });
  std::weak_ptr<int> life = _life;
  _parts.transport->probeServer([take, life](std::optional<ServerLeg> leg) {
    if (!life.expired()) take(leg);
  });
}

void CallController::sendLink(const CallP& c, CallLinkLevel level, bool leg) {
  c->linkTicks += 1;
  if (c->linkSent >= kMaxLinkSignals) return;
  const bool held = c->hold.held;
  if (level == CallLinkLevel::unknown) {
    if (!c->sentLevel || *c->sentLevel == CallLinkLevel::unknown) return;
  } else if (c->sentLevel == level && c->sentLeg == leg && c->sentHold == held && c->linkTicks < 2) {
    return;
  }
  c->sentLevel = level;
  c->sentLeg = leg;
  c->sentHold = held;
  c->linkTicks = 0;
  c->linkSent += 1;
  CallSignalOut out;
  out.kind = CallSignalKind::link;
  out.level = level;
  out.leg = leg;
  out.hold = held;
  send(c, out, [](std::optional<CallTransportError> e) {
    if (e) startupLog(QStringLiteral("calls: link send failed (") + e->text() + QLatin1Char(')'));
  });
}

void CallController::checkStuck(const CallP& c, const CallQuality& q) {
  const bool fresh = !q.stale && (q.rttMs || q.lossPercent || q.jitterMs);
  const bool lossy = q.lossPercent.value_or(0) > 8;
  const bool silent = q.receiveKbps && *q.receiveKbps < 0.5;
  const bool queued = !silent && q.rttMs.value_or(0) > 3000;
  if (fresh) {
    c->poorTicks = lossy ? c->poorTicks + 1 : 0;
    c->queuedTicks = queued ? c->queuedTicks + 1 : 0;
    c->goodTicks = (!silent && q.lossPercent && *q.lossPercent <= 8 && !queued) ? c->goodTicks + 1 : 0;
  }
  if (c->goodTicks >= 4) {
    c->restarts = 0;
    c->stuckGaveUp = false;
  }
  c->silentTicks = silent ? c->silentTicks + 1 : 0;
  QString why;
  if (c->silentTicks >= 2)
    why = QStringLiteral("silent");
  else if (c->poorTicks >= 4)
    why = QStringLiteral("poor");
  else if (c->queuedTicks >= 4)
    why = QStringLiteral("queued");
  if (why.isEmpty() || !c->accepted || !c->remoteSet) return;
  if (c->lastStuckAt && c->lastStuckAt->msecsTo(now()) < kStuckQuietMs) return;
  if (why != QLatin1String("silent")) {
    if (c->restarts >= 2) {
      if (!c->stuckGaveUp) {
        c->stuckGaveUp = true;
        log(QStringLiteral("call_stuck_giveup"), c,
            {{QStringLiteral("why"), why}, {QStringLiteral("restarts"), c->restarts},
             {QStringLiteral("loss"), qint64(roundHalfAway(q.lossPercent.value_or(0)))},
             {QStringLiteral("rtt"), qint64(roundHalfAway(q.rttMs.value_or(0)))}});
        startupLog(QStringLiteral("calls: %1 restarts did not help (%2), no more for \"poor\"/\"queued\" in this call")
                       .arg(c->restarts)
                       .arg(q.summary()));
      }
      return;
    }
    c->restarts += 1;
  }
  c->lastStuckAt = now();
  startupLog(QStringLiteral("calls: link stuck (%1: %2), restarting ICE").arg(why, q.summary()));
  if (why == QLatin1String("silent")) {
    c->silentRestarts += 1;
    if (c->silentRestarts > 1 && !c->forcedRelay && !lastRung(*c)) return advanceRung(c, QStringLiteral("silent"));
  }
  if (c->outgoing)
    iceRestart(c, true, why);
  else
    requestRestart(c, true, why);
}

void CallController::logSample(const CallP& c, const CallQuality& q, CallLinkLevel our) {
  const CallLinkLevel their = _state ? _state->peerLevel : CallLinkLevel::unknown;
  c->sampleTicks += 1;
  if (c->sampledOur == our && c->sampledTheir == their && c->sampleTicks < 5) return;
  c->sampleTicks = 0;
  c->sampledOur = our;
  c->sampledTheir = their;
  std::optional<QVariantMap> deltas;
  if (c->sampleStats && c->lastStats) deltas = callPlayoutDeltas(*c->sampleStats, *c->lastStats);
  if (c->lastStats) c->sampleStats = c->lastStats;
  auto num = [](const std::optional<double>& v, int d) -> QVariant {
    if (!v) return QString();
    return d == 0 ? QVariant(qint64(roundHalfAway(*v))) : QVariant(roundHalfAway(*v, d));
  };
  QVariantMap f{{QStringLiteral("our"), linkLevelName(our)},
                {QStringLiteral("their"), linkLevelName(their)},
                {QStringLiteral("rtt"), num(q.rttMs, 0)},
                {QStringLiteral("loss"), num(q.lossPercent, 1)},
                {QStringLiteral("jitter"), num(q.jitterMs, 0)},
                {QStringLiteral("kbps_in"), num(q.receiveKbps, 1)},
                {QStringLiteral("kbps_out"), num(q.sendKbps, 1)},
                {QStringLiteral("step"), c->bitrateLadder.step()}};
  if (c->serverLeg && c->serverLeg->rtt) f.insert(QStringLiteral("own_rtt"), *c->serverLeg->rtt);
  if (c->serverLeg && c->serverLeg->waiting) f.insert(QStringLiteral("own_wait"), *c->serverLeg->waiting);
  if (_state && our != _state->pathLevel) f.insert(QStringLiteral("path"), linkLevelName(_state->pathLevel));
  if (_state && _state->peerLeg) f.insert(QStringLiteral("their_leg"), true);
  f.insert(QStringLiteral("route"), q.route ? (q.route->relay ? QStringLiteral("relay_") : QStringLiteral("direct_")) + q.route->protocol
                                            : QString());
  if (q.stale) f.insert(QStringLiteral("stale"), true);
  if (c->micPeak) f.insert(QStringLiteral("mic_peak"), roundHalfAway(*c->micPeak, 3));
  if (c->peerPeak) f.insert(QStringLiteral("peer_peak"), roundHalfAway(*c->peerPeak, 3));
  if (c->cameraOn) f.insert(QStringLiteral("cam"), true);
  if (_state && _state->remoteVideo) f.insert(QStringLiteral("peer_cam"), true);
  if (c->lastStats && c->lastStats->framesDecoded) f.insert(QStringLiteral("frames_in"), *c->lastStats->framesDecoded);
  if (c->lastStats && c->lastStats->frameHeight) f.insert(QStringLiteral("h_in"), *c->lastStats->frameHeight);
  if (deltas) f.insert(*deltas);
  if (c->firstAudioMs) f.insert(QStringLiteral("first_audio_ms"), *c->firstAudioMs);
  if (c->firstSoundMs) f.insert(QStringLiteral("first_sound_ms"), *c->firstSoundMs);
  log(QStringLiteral("call_sample"), c, f);
}

void CallController::watchPlayout(const CallP& c) {
  c->watchStart = now();
  c->flowSince.reset();
  if (c->playoutTimer) return;
  armPlayoutTick(c);
  pollPlayout(c);
}

// The periodic checks re-arm themselves with a fresh closure each time: a closure that held
// itself would never be freed.
void CallController::armQualityTick(const CallP& c) {
  std::weak_ptr<Call> wc = c;
  arm(c->qualityTimer, kQualityMs, [this, wc] {
    auto c = wc.lock();
    if (!c || !live(c)) return;
    armQualityTick(c);
    checkQuality(c);
  });
}

void CallController::armPlayoutTick(const CallP& c) {
  std::weak_ptr<Call> wc = c;
  arm(c->playoutTimer, kPlayoutPollMs, [this, wc] {
    auto c = wc.lock();
    if (!c || !live(c)) return;
    armPlayoutTick(c);
    pollPlayout(c);
  });
}

void CallController::pollPlayout(const CallP& c) {
  if (!c->peer || c->polling || !live(c)) return;
  c->polling = true;
  std::weak_ptr<Call> wc = c;
  std::weak_ptr<int> life = _life;
  c->peer->liveStats([this, wc, life](CallLiveStats stats) {
    auto c = wc.lock();
    if (!c || life.expired()) return;
    if (!live(c)) {
      c->polling = false;
      return;
    }
    playoutRead(c, stats, std::nullopt);
    c->polling = false;
    const bool stall = c->stallSince.has_value();
    if ((!stall && c->flowSince && c->flowSince->msecsTo(now()) >= 2000) ||
        (!stall && c->watchStart && c->watchStart->msecsTo(now()) >= 10000) || c->stallDone || c->finished)
      stop(c->playoutTimer);
  });
}

void CallController::playoutRead(const CallP& c, const CallLiveStats& stats, std::optional<double> kbpsIn) {
  const std::optional<CallLiveStats> prev = c->playoutPeer == c->peer.get() ? c->playoutStats : std::nullopt;
  const std::optional<QDateTime> prevAt = c->playoutAt;
  c->playoutStats = stats;
  c->playoutAt = now();
  c->playoutPeer = c->peer.get();
  if (!prev || !prevAt || !(now() > *prevAt)) return;
  const auto grew = [](const std::optional<qint64>& a, const std::optional<qint64>& b) { return a && b && *b > *a; };
  const bool samplesGrew = grew(prev->samplesReceived, stats.samplesReceived);
  if (c->connectedAt && samplesGrew) {
    if (!c->firstAudioMs) c->firstAudioMs = c->connectedAt->msecsTo(now());
    if (prev->audioEnergyIn && stats.audioEnergyIn && *stats.audioEnergyIn > *prev->audioEnergyIn && !c->firstSoundMs)
      c->firstSoundMs = c->connectedAt->msecsTo(now());
  }
  if (!_state || _state->phase != CallPhase::active || c->restarting || c->hold.held) return;
  const auto cause = callPlayoutStalled(*prev, stats, prevAt->msecsTo(now()), kbpsIn);
  if (!cause) {
    if (samplesGrew) {
      c->stallSince.reset();
      if (!c->flowSince) c->flowSince = prevAt;
    }
  } else {
    c->flowSince.reset();
    if (!c->stallSince) c->stallSince = prevAt;
    c->stallWhy = *cause;
    if (!c->stallDone && !c->playoutTimer) watchPlayout(c);
  }
  if (c->stallDone) return;
  static const char* const fixes[] = {"", "playout", "refresh", "reroute"};
  if (c->stallFixes > 0) {
    if (!c->stallSince) {
      if (c->flowSince && c->flowSince->msecsTo(now()) >= 500) {
        c->stallDone = true;
        log(QStringLiteral("playout_stall"), c,
            {{QStringLiteral("fixed"), QString::fromLatin1(fixes[c->stallFixes])},
             {QStringLiteral("ms"), c->connectedAt ? c->connectedAt->msecsTo(now()) : 0}});
      }
    } else if (c->lastFixAt && c->lastFixAt->msecsTo(now()) >= 1000) {
      if (c->stallFixes < 3) {
        c->stallFixes += 1;
        c->lastFixAt = now();
        stallFix(c, c->stallFixes);
      } else {
        c->stallDone = true;
        log(QStringLiteral("playout_stall"), c, {{QStringLiteral("fixed"), false}, {QStringLiteral("why"), c->stallWhy}});
      }
    }
    return;
  }
  if (c->stallSince && c->stallSince->msecsTo(now()) >= 750) {
    c->stallFixes = 1;
    c->lastFixAt = now();
    QVariantMap f{{QStringLiteral("why"), c->stallWhy},
                  {QStringLiteral("ms"), c->connectedAt ? c->connectedAt->msecsTo(now()) : c->stallSince->msecsTo(now())}};
    f.insert(callPlayoutDeltas(*prev, stats));
    log(QStringLiteral("playout_stall"), c, f);
    startupLog(QStringLiteral("calls: playout stalled (%1), playout restarted").arg(c->stallWhy));
    stallFix(c, 1);
  }
}

void CallController::stallFix(const CallP& c, int fix) {
  if (fix == 2)
    log(QStringLiteral("playout_stall"), c, {{QStringLiteral("why"), c->stallWhy}, {QStringLiteral("refresh"), true}});
  else if (fix == 3)
    log(QStringLiteral("playout_stall"), c,
        {{QStringLiteral("why"), c->stallWhy},
         {QStringLiteral("reroute"), _state && _state->speaker ? QStringLiteral("speaker") : QStringLiteral("earpiece")}});
  // The desktop's audio router has no playout to restart, refresh or reroute.
}

// ---- video ----

CallVideoProfile CallController::videoProfile() const {
  return _parts.videoProfile ? _parts.videoProfile() : CallVideoProfile{};
}

void CallController::setCamera(bool on) {
  auto c = _current;
  if (!live(c) || c->cameraBusy) return;
  const bool peerKnown = c->outgoing ? c->accepted : true;
  if (on && peerKnown && !c->peerVideo) {
    set(c, [](CallState& st) { st.videoNotice = CallVideoNotice::peerOld; });
    return;
  }
  if (!c->peer) {
    c->video = on;
    set(c, [](CallState& st) { st.videoNotice.reset(); });
    return;
  }
  c->video = on;
  auto after = whileLive(c, [this](CallP c) { syncVideo(c); });
  if (on)
    openCamera(c, after);
  else
    closeCamera(c, after);
}

void CallController::cameraBlocked() {
  auto c = _current;
  if (!live(c)) return;
  log(QStringLiteral("perm"), c,
      {{QStringLiteral("what"), QStringLiteral("camera")}, {QStringLiteral("state"), QStringLiteral("blocked")},
       {QStringLiteral("for"), QStringLiteral("call")}});
  set(c, [](CallState& st) { st.videoNotice = CallVideoNotice::cameraDenied; });
}

void CallController::openCamera(const CallP& c, std::function<void()> done) {
  auto finishStep = [done] {
    if (done) done();
  };
  if (!c->peer || c->cameraOn || c->cameraBusy || !live(c)) return finishStep();
  auto granted = whileLive(c, [this, finishStep](CallP c, bool ok) {
    if (!ok) {
      c->video = false;
      cameraBlocked();
      return finishStep();
    }
    c->cameraBusy = true;
    const CallVideoProfile profile = videoProfile();
    c->peer->setVideoStep(callVideoStep(profile, c->bitrateLadder.step()));
    std::weak_ptr<Call> wc = c;
    std::weak_ptr<int> life = _life;
    c->peer->setCamera(true, profile, [this, wc, life, finishStep](std::expected<void, CallCameraError> r) {
      auto c = wc.lock();
      if (!c || life.expired()) return;
      c->cameraBusy = false;
      if (!live(c)) return finishStep();
      if (r) {
        c->cameraOn = true;
        set(c, [](CallState& st) {
          st.localVideo = true;
          st.videoNotice.reset();
        });
      } else {
        startupLog(QStringLiteral("calls: camera (") + r.error().text() + QLatin1Char(')'));
        c->video = false;
        const auto notice =
            r.error().kind == CallCameraErrorKind::denied ? CallVideoNotice::cameraDenied : CallVideoNotice::noCamera;
        set(c, [notice](CallState& st) {
          st.localVideo = false;
          st.videoNotice = notice;
        });
      }
      finishStep();
    });
  });
  if (_parts.cameraGranted)
    _parts.cameraGranted(granted);
  else
    granted(true);
}

void CallController::closeCamera(const CallP& c, std::function<void()> done) {
  if (!c->peer || !c->cameraOn) {
    if (done) done();
    return;
  }
  c->cameraBusy = true;
  std::weak_ptr<Call> wc = c;
  std::weak_ptr<int> life = _life;
  c->peer->setCamera(false, videoProfile(), [this, wc, life, done](std::expected<void, CallCameraError> r) {
    auto c = wc.lock();
    if (!c || life.expired()) return;
    if (!r) startupLog(QStringLiteral("calls: camera close failed (") + r.error().text() + QLatin1Char(')'));
    c->cameraBusy = false;
    c->cameraOn = false;
    if (live(c)) set(c, [](CallState& st) { st.localVideo = false; });
    if (done) done();
  });
}

void CallController::syncVideo(const CallP& c) {
  if (!live(c)) return;
  if (c->accepted && c->peerDevice && c->peerVideo) {
    if (c->sentCamera == c->cameraOn) return;
    log(QStringLiteral("call_video"), c, {{QStringLiteral("cam"), c->cameraOn}, {QStringLiteral("sent"), true}});
    c->sentCamera = c->cameraOn;
    CallSignalOut out;
    out.kind = CallSignalKind::media;
    out.video = c->cameraOn;
    send(c, out, [](std::optional<CallTransportError> e) {
      if (e) startupLog(QStringLiteral("calls: media send failed (") + e->text() + QLatin1Char(')'));
    });
    return;
  }
  log(QStringLiteral("call_video"), c,
      {{QStringLiteral("cam"), c->cameraOn}, {QStringLiteral("sent"), false}, {QStringLiteral("answered"), c->accepted},
       {QStringLiteral("peer_video"), c->peerVideo}});
}

}  // namespace orlind::app::calls
