/*
 * Brings a call to its end in one pass through finish, whose first lines let it run once per
 * session. The pass logs, stops the timers and subscriptions, sends the hangup, records the
 * outcome, settles the sounds and the audio, tells the platform and closes the peer. The published
 * state changes last, and just for the current call: it either goes at once or stays as ended
 * until _lingerTimer fires. finishForError turns a transport error into a reason and an outcome
 * and then takes the same path.
 */
#include "calls/call_ending.h"

#include "shell/startup_log.h"

namespace orlind::app::calls {

void CallEnding::stopTone() {
  // Without a pending tone timer the audio is left alone, as it may be carrying a call.
  if (!_toneTimer) return;
  _c.stop(_toneTimer);
  _c.parts.audio->stop();
}

void CallEnding::cancelTimers(CallSession& c) {
  for (auto* t : {&c.ringTimer, &c.disconnectTimer, &c.connectTimer, &c.restartTimer, &c.qualityTimer, &c.iceTimer,
                  &c.linkTimer, &c.rungTimer, &c.playoutTimer, &c.holdTimer})
    _c.stop(*t);
}

CallEndCause CallEnding::endCause(const CallP& c, CallEndReason r) const {
  switch (r) {
    // A decline belongs to whoever was called: on an outgoing call the peer declined, on an
    // incoming one this side did.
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

void CallEnding::finish(const CallP& c, CallEndReason reason, CallFinish o) {
  if (!c || c->finished) return;
  // Set before any callback or signal below can lead back here, so a second finish returns at once
  // and the first reason stands.
  c->finished = true;
  if (c->started) {
    QVariantMap f{{QStringLiteral("reason"), endReasonName(reason)},
                  {QStringLiteral("secs"), c->connectedAt ? c->connectedAt->secsTo(_c.now()) : 0}};
    if (c->micPeak) f.insert(QStringLiteral("mic_peak"), roundHalfAway(*c->micPeak, 3));
    if (c->peerPeak) f.insert(QStringLiteral("peer_peak"), roundHalfAway(*c->peerPeak, 3));
    if (c->firstAudioMs) f.insert(QStringLiteral("first_audio_ms"), *c->firstAudioMs);
    if (c->firstSoundMs) f.insert(QStringLiteral("first_sound_ms"), *c->firstSoundMs);
    _c.log(QStringLiteral("call_end"), c, f);
  }
  cancelTimers(*c);
  for (auto& cancel : c->subscriptions) cancel();
  c->subscriptions.clear();
  if (o.send) {
    CallSignalOut out;
    out.kind = CallSignalKind::hangup;
    out.reason = o.send;
    // Minutes go out with callbackLater alone; another hangup reason carries 0 even if the caller
    // filled them in.
    out.callbackMinutes = *o.send == CallHangupReason::callbackLater ? o.callbackMinutes : 0;
    _c.send(c, out, [](std::optional<CallTransportError> e) {
      if (e) startupLog(QStringLiteral("calls: hangup failed (") + e->text() + QLatin1Char(')'));
    });
  }
  if (o.outcome) record(c, *o.outcome);
  if (o.busyTone) {
    _c.parts.sounds->busy({});
    // The audio has to outlast this call for the busy tone to be heard, so its stop is put off by
    // kToneMs. stopTone can bring it forward.
    if (c->audioStarted)
      _c.arm(_toneTimer, CallTimings::kToneMs, [this] { _c.parts.audio->stop(); });
  } else if (o.tone) {
    _c.parts.sounds->stop();
    _c.stop(_toneTimer);
    if (c->audioStarted) _c.parts.audio->stop();
    // The ended sound is left out after disposal and while the current call is live, so that an
    // older call's end does not sound into it.
    if (!_c.disposed && !_c.live(_c.current)) _c.parts.sounds->ended({});
  } else {
    _c.parts.sounds->stop();
    if (c->audioStarted) {
      _c.stop(_toneTimer);
      _c.parts.audio->stop();
    }
  }
  _c.parts.platform->cancelIncoming();
  _c.parts.platform->cancelOngoing(o.systemEnd.value_or(endCause(c, reason)));
  _c.parts.platform->setProximity(false);
  if (c->peer) {
    // The empty callback holds its own reference, which keeps the peer alive for as long as the
    // closing keeps the callback.
    auto peer = c->peer;
    peer->close([peer] {});
  }
  // A call that is no longer current has been cleaned up by now, but must not touch the state
  // shown for its successor.
  if (_c.disposed || c != _c.current || !_c.state) return;
  if (o.linger) {
    const bool voice = o.offerVoice;
    _c.set(c, [reason, voice](CallState& st) {
      st.phase = CallPhase::ended;
      st.endReason = reason;
      st.weak = false;
      st.offerVoice = voice;
    });
    std::weak_ptr<CallSession> weak = c;
    _c.arm(_lingerTimer, voice ? CallTimings::kLingerVoiceMs : CallTimings::kLingerMs, [this, weak] {
      // Another call may have become current during the wait; the comparison keeps this timer from
      // clearing that one.
      auto c = weak.lock();
      if (c && c == _c.current) {
        _c.current.reset();
        _c.publish(std::nullopt);
      }
    });
  } else {
    _c.current.reset();
    _c.publish(std::nullopt);
  }
}

void CallEnding::finishForError(const CallP& c, const CallTransportError& e) {
  if (!_c.live(c)) return;
  if (e.kind == CallTransportErrorKind::verificationBroken && c->outgoing)
    _c.broken = BrokenCallRefusal{c->peerUserId, c->video};
  const CallEndReason reason = e.kind == CallTransportErrorKind::network          ? CallEndReason::offline
                               : e.kind == CallTransportErrorKind::notImplemented ? CallEndReason::unavailable
                                                                                  : CallEndReason::failed;
  CallFinish o;
  // An incoming call that fails is recorded as missed, while an outgoing one leaves no record
  // here.
  if (!c->outgoing) o.outcome = CallOutcome::missed;
  finish(c, reason, o);
}

void CallEnding::record(const CallP& c, CallOutcome outcome) {
  // The flag is set after the transport check, so an attempt made without a transport does not use
  // up the one record.
  if (c->recorded || !_c.parts.transport) return;
  c->recorded = true;
  // Just an answered call has a length, in milliseconds: connected at 10:00:00.000 and ended at
  // 10:01:05.250 gives 65250. A clock set back in between gives 0, not a negative length.
  const qint64 duration =
      outcome == CallOutcome::answered && c->connectedAt ? std::max<qint64>(0, c->connectedAt->msecsTo(_c.now())) : 0;
  _c.parts.transport->recordCall(c->callId, outcome, c->outgoing, c->peerUserId, c->startedAt, duration, [](auto r) {
    if (!r) startupLog(QStringLiteral("calls: record failed (") + r.error().text() + QLatin1Char(')'));
  });
}

}  // namespace orlind::app::calls
