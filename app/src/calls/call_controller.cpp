/*
 * Runs a call from placing or ringing to its end as a chain of callbacks over one shared
 * CallContext. Signals enter at onSignal, which separates this account's other devices, new offers
 * and signals of the present call; system actions enter at onAction, and the screen calls the
 * public methods. placeCall and accept walk through microphone, audio, peer, descriptions and the
 * outgoing signal, with steps wrapped in whileLive so that a late reply for an ended call does
 * nothing. Endings are described in a CallFinish and handed to CallEnding::finish. A finished call
 * may still sit in _c.current, so code tests finished as well as null.
 */
#include "calls/call_controller.h"

#include "calls/call_connection.h"
#include "calls/call_ending.h"
#include "calls/call_media.h"
#include "calls/call_notifications.h"
#include "calls/call_rungs.h"
#include "calls/call_video_control.h"
#include "calls/call_watchdogs.h"
#include "shell/startup_log.h"
#include "l10n_catalogue.h"

namespace orlind::app::calls {

// Fills in default parts first, because the pieces built afterwards take a reference to the
// context that holds them. The sibling pointers are set only once all the pieces exist, so a
// piece's constructor must not reach for another piece through the context.
CallController::CallController(CallControllerParts parts, QObject* parent) : QObject(parent) {
  _c.parts = std::move(parts);
  if (!_c.parts.clock) _c.parts.clock = systemSimulationClock();
  if (!_c.parts.platform) _c.parts.platform = std::make_shared<NoCallPlatform>();
  if (!_c.parts.sounds) _c.parts.sounds = std::make_shared<SilentCallSounds>();
  if (!_c.parts.audio) _c.parts.audio = std::make_shared<CallAudioRouter>();
  if (!_c.parts.cellular) _c.parts.cellular = std::make_shared<CellularCalls>();
  if (!_c.parts.l10n) _c.parts.l10n = lookupL10nOrEnglish(L10nLocale::fromTag(QStringLiteral("en")));
  _c.published = [this] { emit stateChanged(); };
  _ending = std::make_unique<CallEnding>(_c);
  _media = std::make_unique<CallMedia>(_c);
  _video = std::make_unique<CallVideoControl>(_c);
  _connection = std::make_unique<CallConnection>(_c);
  _rungs = std::make_unique<CallRungs>(_c);
  _watchdogs = std::make_unique<CallWatchdogs>(_c);
  _notifications = std::make_unique<CallNotifications>(_c);
  _c.ending = _ending.get();
  _c.media = _media.get();
  _c.video = _video.get();
  _c.connection = _connection.get();
  _c.rungs = _rungs.get();
  _c.watchdogs = _watchdogs.get();
  _c.notifications = _notifications.get();
  // An output plugged in or removed during a call shows at once in the route chip and choices.
  _c.parts.audio->watch([this, life = std::weak_ptr<int>(_c.life)] {
    // The router is shared and may outlive the controller, so the life token is tested before
    // anything is read through this.
    if (life.expired() || _c.disposed || !_c.live(_c.current) || !_c.current->audioStarted) return;
    _c.media->showRoutes(_c.current);
  });
  if (_c.parts.transport) {
    _connections.push_back(connect(_c.parts.transport, &CallTransport::signalReceived, this,
                                   [this](const CallSignalIn& s) { onSignal(s); }));
    _connections.push_back(
        connect(_c.parts.transport, &CallTransport::signalError, this,
                [](const QString& e) { startupLog(QStringLiteral("call signals: ") + e); }));
  }
  _connections.push_back(
      connect(_c.parts.platform.get(), &CallPlatform::action, this, [this](CallAction a) { onAction(a); }));
  _connections.push_back(connect(_c.parts.platform.get(), &CallPlatform::systemMute, this,
                                 [this](bool m) { _c.media->onSystemMute(m); }));
  _connections.push_back(connect(_c.parts.cellular.get(), &CellularCalls::changed, this,
                                 [this](CellularState s) { _c.media->onCellular(s); }));
}

CallController::~CallController() { dispose(); }

// These forwarders test neither for a disposed controller nor for a live call, so the piece behind
// each must cope with having no present call.
void CallController::toggleMute() { _c.media->toggleMute(); }
void CallController::allowMicrophone() { _c.media->allowMicrophone(); }
void CallController::selectAudioRoute(CallAudioRoute route) { _c.media->selectAudioRoute(route); }
void CallController::setCamera(bool on) { _c.video->setCamera(on); }
void CallController::cameraBlocked() { _c.video->cameraBlocked(); }
void CallController::onNetworkChange() { _c.connection->onNetworkChange(); }

// Null between calls and until the session has a peer, so the screen must be ready for no
// renderers.
std::shared_ptr<CallVideoRenderers> CallController::videoRenderers() const {
  return _c.current && _c.current->peer ? _c.current->peer->renderers() : nullptr;
}

// Runs once: later calls, including the one from the destructor, return at the flag. Signals are
// disconnected before the call is ended, so nothing that arrives while it ends can start another
// one.
void CallController::dispose() {
  if (_c.disposed) return;
  _c.disposed = true;
  for (auto& c : _connections) disconnect(c);
  _connections.clear();
  _c.ending->stopLinger();
  if (_c.current && !_c.current->finished) {
    CallFinish o;
    o.send = CallHangupReason::normal;
    // A call counts as answered only if media had connected. One that was accepted but still
    // connecting is recorded as canceled.
    o.outcome = _c.current->connectedAt ? CallOutcome::answered : CallOutcome::canceled;
    o.linger = false;
    _c.ending->finish(_c.current, CallEndReason::hungUp, o);
  }
  _c.ending->stopTone();
}

// Returns false if a call is running here or elsewhere. True means only that the attempt has
// begun: microphone, peer and offer follow later, and their failures show up as an ended call in
// the state.
bool CallController::startCall(const QString& peerUserId, bool video) {
  if (_c.disposed || (_c.current && !_c.current->finished)) return false;
  if (_c.parts.callElsewhere && _c.parts.callElsewhere()) return false;
  auto c = std::make_shared<CallSession>(peerUserId, newCallId(_c.now()), true, _c.now());
  c->video = video;
  if (_c.parts.networkKey) {
    // The callback takes a copy of the pending result and not the call, so a slow key lookup does
    // not keep the session alive. With no lookup the result is completed at once, so nothing that
    // waits for it is left hanging.
    auto later = c->networkKeyLater;
    _c.parts.networkKey([later](QString k) { later.complete(k); });
  } else {
    c->networkKeyLater.complete(QString());
  }
  _c.current = c;
  _c.ending->stopLinger();
  CallState s;
  s.peerUserId = peerUserId;
  s.callId = c->callId;
  s.outgoing = true;
  s.phase = CallPhase::calling;
  s.video = video;
  // Publishes a fresh state and does not use set, which edits the existing one: fields left from
  // the previous call, such as its end or its card, must not carry over.
  _c.publish(s);
  _c.media->checkAudioDevices(c);
  placeCall(c);
  return true;
}

// Chains the steps of an outgoing call, each started from the callback of the one before. The ring
// timer is armed first, so the time spent on the microphone prompt, the peer and the camera counts
// against the ringing limit too.
void CallController::placeCall(const CallP& c) {
  _c.arm(c->ringTimer, CallTimings::kRingMs, _c.whileLive(c, [this](CallP c) {
        if (c->accepted) return;
        CallFinish o;
        o.send = CallHangupReason::noAnswer;
        o.outcome = CallOutcome::noAnswer;
        _c.ending->finish(c, CallEndReason::noAnswer, o);
      }));
  const PeerIdentity who = _c.identity(c->peerUserId);
  _c.parts.platform->outgoingStarted(who.title(*_c.parts.l10n));
  // Audio is started without waiting here, and again after the microphone answer, this time with
  // the rest of the chain as its continuation.
  _c.media->startAudio(c, {});
  auto afterMic = _c.whileLive(c, [this](CallP c, MicPermission p) {
    // A caller without a microphone gets no call at all, while accept carries on and opens the
    // peer in a different mode.
    if (p != MicPermission::granted) return _c.ending->finish(c, CallEndReason::micDenied, {});
    _c.media->startAudio(c, _c.whileLive(c, [this](CallP c) {
                 _c.connection->openPeer(c, false, false, _c.whileLive(c, [this](CallP c, std::shared_ptr<CallPeer> peer) {
                            if (!peer) return;
                            _c.notifications->startOngoing(c);
                            // This handler names no hangup to send: it serves the steps before the
                            // offer goes out, when the peer has not yet heard of the call.
                            auto fail = _c.whileLive(c, [this](CallP c, QString e) {
                              startupLog(QStringLiteral("calls: offer failed (") + e + QLatin1Char(')'));
                              CallFinish o;
                              o.outcome = CallOutcome::failed;
                              _c.ending->finish(c, CallEndReason::failed, o);
                            });
                            peer->offerVideo(_c.whileLive(c, [this, fail](CallP c) {
                              auto afterCamera = _c.whileLive(c, [this, fail](CallP c) {
                                c->peer->createOffer(false, _c.whileLive(c, [this, fail](CallP c, std::expected<QString, QString> r) {
                                  if (!r) return fail(r.error());
                                  const QString sdp = mungeOpus(*r);
                                  // Set before setLocal, because a WebRTC connection may begin to
                                  // deliver candidates as soon as it has its local description.
                                  c->trickle = true;
                                  c->peer->setLocal(QStringLiteral("offer"), sdp, _c.whileLive(c, [this, sdp, fail](CallP c, PeerStatus s) {
                                    if (!s) return fail(s.error());
                                    // Keeps the camera state that this offer announces. The camera
                                    // can change later, so sentCamera and out.video must be taken
                                    // at the same moment.
                                    c->sentCamera = c->cameraOn;
                                    CallSignalOut out;
                                    out.kind = CallSignalKind::offer;
                                    out.sdp = sdp;
                                    out.video = c->cameraOn;
                                    _c.send(c, out, _c.whileLive(c, [this](CallP c, std::optional<CallTransportError> e) {
                                      if (e) _c.ending->finishForError(c, *e);
                                    }));
                                  }));
                                }));
                              });
                              // Both branches lead into the same continuation, so the offer is
                              // created only after the camera step has called back.
                              if (c->video)
                                _c.video->openCamera(c, afterCamera);
                              else
                                afterCamera();
                            }));
                          }));
               }));
  });
  if (_c.parts.askMic)
    _c.parts.askMic(QStringLiteral("call"), afterMic);
  else
    afterMic(MicPermission::granted);
}

// Makes the offer the present call and rings for it. With autoAccept, used when both sides called
// each other, it goes straight to accept: no ringing signal, notice, ringtone or ring timer.
void CallController::ring(const CallSignalIn& s, bool autoAccept, bool video) {
  const bool hasVideo = sdpHasVideo(s.sdp);
  // Uses the time the offer was sent where it is valid, so that a delayed delivery does not
  // lengthen the ringing.
  auto c = std::make_shared<CallSession>(s.peerUserId, s.callId, false, s.sentAt.isValid() ? s.sentAt : _c.now());
  c->peerDevice = s.peerDevice;
  c->remoteOffer = s.sdp;
  c->peerVideo = hasVideo;
  if (_c.parts.networkKey) {
    auto later = c->networkKeyLater;
    _c.parts.networkKey([later](QString k) { later.complete(k); });
  } else {
    c->networkKeyLater.complete(QString());
  }
  _c.current = c;
  _c.ending->stopLinger();
  CallState st;
  st.peerUserId = s.peerUserId;
  st.callId = s.callId;
  st.outgoing = false;
  st.phase = CallPhase::incoming;
  // The call is shown as video only if the signal says so and its description has video. A flag of
  // true with no video in the description gives a voice call; a description with video and a flag
  // of false still sets videoAvailable.
  st.video = st.remoteVideo = s.video && hasVideo;
  st.videoAvailable = hasVideo;
  st.card = s.card;
  _c.publish(st);
  if (autoAccept) return accept(video);
  c->started = true;
  _c.log(QStringLiteral("call_ring"), c,
      {{QStringLiteral("video"), s.video && hasVideo}, {QStringLiteral("secretary"), s.card.has_value()}});
  CallSignalOut out;
  out.kind = CallSignalKind::ringing;
  _c.send(c, out, [](std::optional<CallTransportError> e) {
    if (e) startupLog(QStringLiteral("calls: ringing failed (") + e->text() + QLatin1Char(')'));
  });
  _c.notifications->showIncoming(c);
  if (_c.parts.transport) warmCallServers(*_c.parts.transport);
  _c.parts.platform->ringStarted();
  _c.parts.sounds->ringtone({});
  // Rings only for what is left of the limit. An offer that started 10 seconds ago gets kRingMs
  // minus 10000, one older than the limit gets 0, and a start in the future, from clocks that
  // differ, counts as 0 elapsed and gets the full time.
  const qint64 since = c->startedAt.msecsTo(_c.now());
  _c.arm(c->ringTimer, int(std::max<qint64>(0, CallTimings::kRingMs - std::max<qint64>(0, since))), _c.whileLive(c, [this](CallP c) {
        if (c->accepted) return;
        CallFinish o;
        o.outcome = CallOutcome::missed;
        _c.ending->finish(c, CallEndReason::missed, o);
      }));
}

// Records a call that never rang here. The reply handler captures nothing, so it may run after the
// controller has gone.
void CallController::recordMissed(const CallSignalIn& s) {
  _c.parts.platform->ringSkipped();
  if (!_c.parts.transport) return;
  _c.parts.transport->recordCall(s.callId, CallOutcome::missed, false, s.peerUserId, s.sentAt, 0, [](auto r) {
    if (!r) startupLog(QStringLiteral("calls: record failed (") + r.error().text() + QLatin1Char(')'));
  });
}

// Goes straight to the transport, because CallContext::send needs a session and a refused call has
// none.
void CallController::sendBusy(const CallSignalIn& s) {
  if (!_c.parts.transport) return;
  CallSignalOut out;
  out.kind = CallSignalKind::busy;
  _c.parts.transport->send(s.peerUserId, s.callId, out, [](TransportResult<std::monostate> r) {
    if (!r) startupLog(QStringLiteral("calls: busy reply failed (") + r.error().text() + QLatin1Char(')'));
  });
}

void CallController::onSignal(const CallSignalIn& s) {
  if (_c.disposed) return;
  // False for a finished call, so late signals that carry its id are ignored.
  const bool same = _c.current && !_c.current->finished && sameCallId(_c.current->callId, s.callId);
  // Signals of this account's own devices end here in every case. They matter only while an
  // incoming call is unanswered; once it is accepted on this device, an answer from another one
  // must not end it.
  if (s.fromOwnDevice) {
    // Another device of this account took or refused the call that rings here.
    if (!same || _c.current->outgoing || _c.current->accepted) return;
    if (s.kind == CallSignalKind::answer) {
      _c.ending->finish(_c.current, CallEndReason::answeredElsewhere, {});
    } else if (s.kind == CallSignalKind::hangup || s.kind == CallSignalKind::busy) {
      _c.ending->finish(_c.current, CallEndReason::declinedElsewhere, {});
    }
    return;
  }
  // A signal that claims to be from the call's peer must come from the peer's account.
  if (s.kind == CallSignalKind::offer) return onOffer(s);
  // The call id alone is not enough: the sender's account must match as well.
  if (same && s.peerUserId == _c.current->peerUserId) onCallSignal(_c.current, s);
}

void CallController::onCallSignal(const CallP& c, const CallSignalIn& s) {
  // For an outgoing call peerDevice is empty until the answer, so any device of the peer may
  // report ringing or busy. From then on only the device that answered is heard; an incoming call
  // is bound to the offering device from the start.
  if (c->peerDevice && *c->peerDevice != s.peerDevice) return;
  switch (s.kind) {
    case CallSignalKind::offer: return;
    case CallSignalKind::answer:
      if (c->outgoing) onAnswer(c, s);
      return;
    case CallSignalKind::ringing:
      if (!c->outgoing) return;
      // Reached for each ringing signal, and openIce is called again on the answer, so it has to
      // bear repeated calls.
      _c.connection->openIce(c);
      // Only the first ringing signal changes the phase and starts the ringback; a second device
      // of the peer does not restart the tone.
      if (_c.state && _c.state->phase == CallPhase::calling) {
        _c.set(c, [](CallState& st) { st.phase = CallPhase::ringing; });
        _c.parts.sounds->ringback({});
      }
      return;
    case CallSignalKind::ice: return _c.connection->onRemoteCandidates(c, s.candidates);
    case CallSignalKind::hangup: return onHangup(c, s);
    case CallSignalKind::busy:
      // Ignored once a device has answered, since a running call must not end because of a busy
      // reply.
      if (c->outgoing && !c->accepted) {
        CallFinish o;
        o.outcome = CallOutcome::busy;
        o.busyTone = true;
        _c.ending->finish(c, CallEndReason::busy, o);
      }
      return;
    case CallSignalKind::media: return _c.video->onPeerMedia(c, s.video);
    case CallSignalKind::link: return _c.watchdogs->onPeerLink(c, s.level, s.hold, s.leg);
  }
}

// Decides what an offer means: a restart of the present call, a call that came too late, a new
// call, a crossing call, a replacement from the same device, or a second caller. The order of the
// tests matters, as each relies on the earlier ones having returned.
void CallController::onOffer(const CallSignalIn& s, bool cellularChecked) {
  if (s.callId.isEmpty() || s.peerUserId.isEmpty()) return;
  if (_c.current && !_c.current->finished && sameCallId(_c.current->callId, s.callId)) {
    auto c = _c.current;
    // A repeated first offer carries the present call's id but no restart flag, and is dropped
    // here so that it does not ring twice.
    if (!s.restart) return;
    if (s.peerUserId != c->peerUserId || !c->peerDevice || *c->peerDevice != s.peerDevice) return;
    if (c->accepted) _c.video->onPeerMedia(c, s.video);
    // Restart offers go from caller to callee. The callee answers one that has a description; an
    // empty description sent to the caller is a request that it start the restart itself. The
    // other two combinations are ignored.
    if (!c->outgoing && !s.sdp.isEmpty()) return _c.connection->answerRestart(c, s.sdp);
    if (c->outgoing && s.sdp.isEmpty()) _c.connection->iceRestart(c, false, QStringLiteral("peer_request"));
    return;
  }
  // A restart for a call that is no longer present must not ring as a new one.
  if (s.restart) return;
  if (s.stale) return recordMissed(s);
  if (!_c.current || _c.current->finished) {
    if (_c.parts.callElsewhere && _c.parts.callElsewhere()) {
      sendBusy(s);
      return recordMissed(s);
    }
    if (cellularChecked) return ring(s);
    return ringOrBusy(s, _c.parts.cellular->state());
  }
  auto c = _c.current;
  if (c->outgoing && !c->accepted && c->peerUserId == s.peerUserId) {
    // Both sides called each other: the call whose id sorts first survives on both.
    if (compareCallIds(s.callId, c->callId) < 0) {
      // Say this side called with an id that sorts second and the peer with one that sorts first.
      // Here the own call ends and the peer's is accepted unasked; on the peer's side the same
      // comparison comes out the other way and its call stays. The video wish is read before
      // finish, while the old call is still untouched.
      const bool video = c->video || c->cameraOn;
      CallFinish o;
      o.send = CallHangupReason::normal;
      o.linger = false;
      o.systemEnd = CallEndCause::remote;
      _c.ending->finish(c, CallEndReason::hungUp, o);
      ring(s, true, video);
    } else {
      // The own call survives and the peer is expected to accept it, so its offer gets neither a
      // busy reply nor a missed record.
      _c.parts.platform->ringSkipped();
    }
    return;
  }
  // A new call from the very device in the present call means that device has left the old one.
  // The old call is ended and the offer is looked at again; this relies on finish marking the call
  // finished, or the recursion would come back here.
  if (c->peerUserId == s.peerUserId && c->peerDevice && *c->peerDevice == s.peerDevice) {
    _c.log(QStringLiteral("call_replaced"), c, {{QStringLiteral("by"), callLogId(s.callId)}});
    CallFinish o;
    o.linger = false;
    o.systemEnd = CallEndCause::remote;
    if (!c->outgoing && !c->accepted) {
      o.outcome = CallOutcome::missed;
      _c.ending->finish(c, CallEndReason::missed, o);
    } else {
      o.outcome = c->connectedAt ? CallOutcome::answered : CallOutcome::canceled;
      _c.ending->finish(c, CallEndReason::network, o);
    }
    return onOffer(s, cellularChecked);
  }
  // Somebody else is calling, or another device of the peer: the present call goes on undisturbed.
  sendBusy(s);
  recordMissed(s);
}

void CallController::ringOrBusy(const CallSignalIn& s, CellularState state) {
  if (state == CellularState::offhook) {
    // No session exists yet, so the call id is put into the fields by hand; log adds it only when
    // it is given a call.
    _c.log(QStringLiteral("call_hold"), nullptr, {{QStringLiteral("call"), callLogId(s.callId)}, {QStringLiteral("busy"), true}});
    _c.parts.platform->ringSkipped();
    sendBusy(s);
    return recordMissed(s);
  }
  ring(s);
}

// Handles both the first answer and the answer to a restart. The first one to arrive fixes the
// peer's device, so later answers from its other devices are dropped in onCallSignal.
void CallController::onAnswer(const CallP& c, const CallSignalIn& s) {
  if (!c->peer) return;
  _c.connection->openIce(c);
  if (c->accepted) {
    // An accepted call expects an answer only while a restart is open; a duplicate stops here.
    if (!c->restarting) return;
    _c.video->onPeerMedia(c, s.video);
  } else {
    c->accepted = true;
    c->peerDevice = s.peerDevice;
    _c.stop(c->ringTimer);
    _c.parts.sounds->stop();
    _c.set(c, [](CallState& st) { st.phase = CallPhase::connecting; });
    _c.connection->armConnectTimer(c);
    _c.rungs->armRung(c);
    _c.video->onPeerVideoAnswer(c, s);
  }
  // The flag is cleared before the asynchronous setRemote and its old value carried along, so a
  // second answer that arrives meanwhile is not applied twice.
  const bool wasRestart = c->restarting;
  c->restarting = false;
  c->peer->setRemote(QStringLiteral("answer"), s.sdp, _c.whileLive(c, [this, wasRestart](CallP c, PeerStatus st) {
    if (!st) {
      startupLog(QStringLiteral("calls: remote answer failed (") + st.error() + QLatin1Char(')'));
      return;
    }
    // Set before flushRemote, which may hand over the candidates that had to wait for a remote
    // description.
    c->remoteSet = true;
    if (wasRestart) _c.connection->afterRestart(c);
    _c.connection->flushRemote(c);
    // A restart that was put off while this exchange was open is started now. The flag is cleared
    // first so that it runs once.
    if (c->restartPending) {
      c->restartPending = false;
      _c.connection->iceRestart(c, true, QStringLiteral("path_") + rungWire(_c.rungs->rung(*c)));
    }
  }));
}

// Translates the peer's hangup by how far the call had come. Before acceptance an incoming call is
// missed whatever the reason; an outgoing one is told apart by reason, and a reason not named
// here, or none, counts as declined.
void CallController::onHangup(const CallP& c, const CallSignalIn& s) {
  CallFinish o;
  const auto reason = s.reason;
  if (!c->accepted) {
    if (!c->outgoing) {
      o.outcome = CallOutcome::missed;
      return _c.ending->finish(c, CallEndReason::missed, o);
    }
    o.busyTone = true;
    if (reason == CallHangupReason::noMicrophone) {
      o.outcome = CallOutcome::failed;
      return _c.ending->finish(c, CallEndReason::peerNoMic, o);
    }
    if (reason == CallHangupReason::noAnswer) {
      o.outcome = CallOutcome::noAnswer;
      return _c.ending->finish(c, CallEndReason::noAnswer, o);
    }
    o.outcome = CallOutcome::declined;
    return _c.ending->finish(c, CallEndReason::declined, o);
  }
  o.outcome = c->connectedAt ? CallOutcome::answered : CallOutcome::canceled;
  o.tone = true;
  if (reason == CallHangupReason::network) {
    // A voice message is offered only if the network failed before the two sides ever connected.
    o.offerVoice = !c->connectedAt;
    return _c.ending->finish(c, CallEndReason::network, o);
  }
  _c.ending->finish(c, CallEndReason::remoteHungUp, o);
}

void CallController::onAction(CallAction a) {
  switch (a) {
    case CallAction::answer: {
      auto c = _c.current;
      if (!_c.live(c) || c->outgoing || c->accepted) return;
      // Video is answered only if the call is shown as video and the peer's description has it;
      // otherwise the camera permission is not asked for.
      const bool wantVideo = _c.state && _c.state->video && c->peerVideo;
      if (!wantVideo || !_c.parts.cameraGranted) return accept(wantVideo);
      // A refused camera still answers the call, as voice. If the call was accepted in the app
      // while the question was open, accept returns without effect.
      _c.parts.cameraGranted(_c.whileLive(c, [this](CallP, bool granted) { accept(granted); }));
      return;
    }
    case CallAction::decline: return decline();
    case CallAction::hangUp: return hangUp();
  }
}

// Answers the present incoming call; a no-op for an outgoing, ended or already accepted one. The
// accepted flag is set before any asynchronous step, so a second tap or a system action cannot
// start the chain twice.
void CallController::accept(bool video) {
  auto c = _c.current;
  if (!_c.live(c) || c->outgoing || c->accepted) return;
  c->accepted = true;
  // Asking for video on a call whose offer has none gives a voice call.
  c->video = video && c->peerVideo;
  _c.stop(c->ringTimer);
  _c.parts.platform->answered();
  _c.parts.platform->incomingAnswered();
  _c.parts.sounds->stop();
  _c.parts.platform->cancelIncoming();
  _c.set(c, [](CallState& st) { st.phase = CallPhase::connecting; });
  _c.log(QStringLiteral("call_user"), c, {{QStringLiteral("action"), QStringLiteral("answer")}, {QStringLiteral("video"), c->video}});
  _c.media->checkAudioDevices(c);
  _c.media->startAudio(c, {});
  auto fail = _c.whileLive(c, [this](CallP c, QString e) {
    startupLog(QStringLiteral("calls: answer failed (") + e + QLatin1Char(')'));
    CallFinish o;
    // Unlike a failed offer, this failure is sent to the peer, which is still waiting for an
    // answer.
    o.send = CallHangupReason::network;
    o.outcome = CallOutcome::failed;
    _c.ending->finish(c, CallEndReason::failed, o);
  });
  auto afterMic = _c.whileLive(c, [this, fail](CallP c, MicPermission p) {
    _c.media->startAudio(c, _c.whileLive(c, [this, fail, p](CallP c) {
      // Without a granted microphone the call is still answered. The first flag is true for
      // anything but granted, the second only for blocked, so denied passes true and false.
      _c.connection->openPeer(c, p != MicPermission::granted, p == MicPermission::blocked,
               _c.whileLive(c, [this, fail, p](CallP c, std::shared_ptr<CallPeer> peer) {
                 if (!peer) return;
                 _c.notifications->startOngoing(c);
                 if (p == MicPermission::denied) _c.media->offerMic(c);
                 const QString offer = c->remoteOffer.value_or(QString());
                 // The remote offer has to be applied before an answer can be created, and before
                 // waiting candidates are flushed.
                 peer->setRemote(QStringLiteral("offer"), offer, _c.whileLive(c, [this, fail, offer](CallP c, PeerStatus st) {
                   if (!st) return fail(st.error());
                   c->remoteSet = true;
                   _c.connection->flushRemote(c);
                   // A microphone asked for before the peer was ready is attached now; exchange
                   // clears the wish so that it is attached once.
                   if (std::exchange(c->micWanted, false)) _c.media->attachMic(c);
                   c->peer->answerVideo(offer, _c.whileLive(c, [this, fail](CallP c, bool peerVideo) {
                     // Replaces the first estimate, read from the offer's text, with what the peer
                     // connection really found. The camera is opened only if video still holds.
                     c->peerVideo = peerVideo;
                     auto answer = _c.whileLive(c, [this, fail](CallP c) {
                       c->peer->createAnswer(_c.whileLive(c, [this, fail](CallP c, std::expected<QString, QString> r) {
                         if (!r) return fail(r.error());
                         const QString sdp = mungeOpus(*r);
                         // As with the offer, candidates must be allowed to flow before setLocal
                         // can produce them.
                         c->trickle = true;
                         _c.connection->openIce(c);
                         c->peer->setLocal(QStringLiteral("answer"), sdp, _c.whileLive(c, [this, fail, sdp](CallP c, PeerStatus s) {
                           if (!s) return fail(s.error());
                           c->sentCamera = c->cameraOn;
                           CallSignalOut out;
                           out.kind = CallSignalKind::answer;
                           out.sdp = sdp;
                           out.video = c->cameraOn;
                           _c.send(c, out, _c.whileLive(c, [this](CallP c, std::optional<CallTransportError> e) {
                             if (e) return _c.ending->finishForError(c, *e);
                           }));
                           // Connecting is timed from the sending of the answer, without waiting
                           // for its delivery; the caller starts the same two timers when the
                           // answer arrives.
                           _c.connection->armConnectTimer(c);
                           _c.rungs->armRung(c);
                         }));
                       }));
                     });
                     if (c->video && c->peerVideo)
                       _c.video->openCamera(c, answer);
                     else
                       answer();
                   }));
                 }));
               }));
    }));
  });
  auto logged = [this, c, afterMic](MicPermission p) {
    _c.log(QStringLiteral("perm"), c,
        {{QStringLiteral("what"), QStringLiteral("microphone")}, {QStringLiteral("state"), micPermissionName(p)},
         {QStringLiteral("for"), QStringLiteral("answer")}});
    afterMic(p);
  };
  if (_c.parts.askMic)
    _c.parts.askMic(QStringLiteral("answer"), logged);
  else
    logged(MicPermission::granted);
}

void CallController::hangUp() {
  auto c = _c.current;
  if (!_c.live(c)) return;
  // An incoming call that still rings is declined, so the caller gets that reason and not a normal
  // hangup.
  if (!c->outgoing && !c->accepted) return decline();
  _c.log(QStringLiteral("call_user"), c, {{QStringLiteral("action"), QStringLiteral("end")}});
  CallFinish o;
  o.send = CallHangupReason::normal;
  o.outcome = c->connectedAt ? CallOutcome::answered : CallOutcome::canceled;
  o.tone = c->connectedAt.has_value();
  _c.ending->finish(c, CallEndReason::hungUp, o);
}

void CallController::decline() {
  auto c = _c.current;
  if (!_c.live(c) || c->outgoing || c->accepted) return;
  _c.log(QStringLiteral("call_user"), c, {{QStringLiteral("action"), QStringLiteral("decline")}});
  CallFinish o;
  o.send = CallHangupReason::declined;
  o.outcome = CallOutcome::declined;
  _c.ending->finish(c, CallEndReason::declined, o);
}

// Clears an ended call from the screen; a running call is left alone. It publishes only if there
// was a state, so repeated calls do not notify listeners again.
void CallController::dismiss() {
  if (_c.current && !_c.current->finished) return;
  _c.ending->stopLinger();
  _c.current.reset();
  if (_c.state) _c.publish(std::nullopt);
}

std::optional<QString> CallController::sendVoiceInstead() {
  if (!_c.state || _c.state->phase != CallPhase::ended || !_c.state->offerVoice) return std::nullopt;
  // Copied before dismiss, which empties the state it is read from.
  const QString peer = _c.state->peerUserId;
  if (_c.current) _c.log(QStringLiteral("call_user"), _c.current, {{QStringLiteral("action"), QStringLiteral("voice_instead")}});
  dismiss();
  return peer;
}

// Only for a ringing call that came with a card. The minutes are held between 1 and 240: 0 becomes
// 1 and 500 becomes 240.
void CallController::callbackLater(int minutes) {
  auto c = _c.current;
  if (!_c.live(c) || c->outgoing || c->accepted || !_c.state || !_c.state->card) return;
  _c.log(QStringLiteral("call_user"), c, {{QStringLiteral("action"), QStringLiteral("callback")}});
  CallFinish o;
  o.send = CallHangupReason::callbackLater;
  o.callbackMinutes = std::clamp(minutes, 1, 240);
  o.outcome = CallOutcome::declined;
  _c.ending->finish(c, CallEndReason::callbackLater, o);
}

// Ends an outgoing call to this user if it has not connected yet; incoming calls, connected calls
// and calls to others are untouched.
void CallController::endForBrokenVerification(const QString& userId) {
  auto c = _c.current;
  if (!_c.live(c) || !c->outgoing || c->peerUserId != userId || c->connectedAt) return;
  _c.log(QStringLiteral("call_user"), c, {{QStringLiteral("action"), QStringLiteral("broken")}});
  // Stored before finish, so whatever finish sets off can already read it. It outlives the call
  // until clearBrokenRefusal.
  _c.broken = BrokenCallRefusal{c->peerUserId, c->video};
  CallFinish o;
  o.outcome = CallOutcome::canceled;
  _c.ending->finish(c, CallEndReason::failed, o);
}
}  // namespace orlind::app::calls
