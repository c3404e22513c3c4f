/*
 * Looks after the sound of the current call: devices, routes, mute, hold and the microphone's
 * permission and health. User actions, system events and statistics come in here, act on the peer
 * and the audio router, and are then published through _c.set. Mute and hold are kept apart, and
 * the microphone is enabled only when neither applies. Answers that arrive later go through
 * whileLive or check a weak session and _c.life, so a late one cannot touch a call that is gone.
 * Callers that need running audio queue on startAudio.
 */
#include "calls/call_media.h"

#include "calls/call_notifications.h"
#include "calls/call_watchdogs.h"
#include "shell/startup_log.h"

namespace orlind::app::calls {

void CallMedia::checkAudioDevices(const CallP& c) {
  // With no way to look for devices the state stays as it was, and no notice is raised.
  if (!_c.parts.audioDevices) return;
  const CallAudioDevices found = _c.parts.audioDevices();
  if (!found.input) startupLog(QStringLiteral("calls: no microphone found; the peer will not hear this side"));
  if (!found.output) startupLog(QStringLiteral("calls: no speaker or headphones found; the peer will not be heard"));
  _c.set(c, [found](CallState& st) {
    st.noMicrophone = !found.input;
    st.noSpeaker = !found.output;
  });
}

void CallMedia::onSystemMute(bool muted) {
  auto c = _c.current;
  // A report that matches the present state ends here, so an echo of toggleMute's own muteChanged
  // is neither logged nor applied again.
  if (!_c.live(c) || !_c.state || _c.state->muted == muted) return;
  _c.log(QStringLiteral("call_user"), c,
      {{QStringLiteral("action"), muted ? QStringLiteral("mute") : QStringLiteral("unmute")},
       {QStringLiteral("from"), QStringLiteral("system")}});
  // Unmuting during a hold changes the shown state but keeps the microphone off; applyHold turns
  // it on when the hold ends.
  if (c->peer) c->peer->setMicEnabled(!muted && !c->hold.held);
  _c.set(c, [muted](CallState& st) { st.muted = muted; });
}

void CallMedia::onCellular(CellularState s) {
  auto c = _c.current;
  if (!_c.live(c) || !c->audioStarted) return;
  const auto changed = c->hold.onCellular(s);
  QVariantMap f{{QStringLiteral("state"), cellularName(s)}};
  // The cellular state is logged each time, but the hold is applied only when the tracker reports
  // a change.
  if (changed) f.insert(QStringLiteral("hold"), *changed);
  _c.log(QStringLiteral("call_hold"), c, f);
  if (changed) applyHold(c, *changed);
}

void CallMedia::toggleMute() {
  auto c = _c.current;
  if (!_c.live(c) || !_c.state) return;
  const bool muted = !_c.state->muted;
  if (c->peer) c->peer->setMicEnabled(!muted && !c->hold.held);
  _c.set(c, [muted](CallState& st) { st.muted = muted; });
  _c.parts.platform->muteChanged(muted);
}

void CallMedia::selectAudioRoute(CallAudioRoute route) {
  if (!_c.live(_c.current) || !_c.state) return;
  _c.parts.audio->select(route);
  showRoutes(_c.current);
}

// The routes on offer and the present one, as the router knows them.
void CallMedia::showRoutes(const CallP& c) {
  const auto routes = _c.parts.audio->routes();
  const auto route = _c.parts.audio->route();
  // Publishing is skipped when neither the list nor the present route differs, so repeated calls
  // are cheap.
  if (!_c.state || (_c.state->routes == routes && _c.state->audioRoute == route)) return;
  _c.set(c, [&](CallState& st) {
    st.routes = routes;
    st.audioRoute = route;
  });
}

void CallMedia::startAudio(const CallP& c, std::function<void()> done) {
  // Three cases: running audio calls done at once, starting audio queues it, and idle audio queues
  // it and starts the router. The router is thus started once however many callers ask in the
  // meantime.
  if (c->audioStarted) {
    if (done) done();
    return;
  }
  if (done) c->audioWaiters.push_back(std::move(done));
  if (c->audioStarting) return;
  c->audioStarting = true;
  std::weak_ptr<CallSession> weak = c;
  std::weak_ptr<int> life = _c.life;
  _c.parts.audio->start([this, weak, life] {
    auto c = weak.lock();
    if (!c || life.expired()) return;
    c->audioStarted = true;
    showRoutes(c);
    // The list is moved out before the waiters run, so one that calls startAudio again cannot
    // disturb the loop; with audioStarted set it is served directly.
    auto waiters = std::move(c->audioWaiters);
    c->audioWaiters.clear();
    for (auto& w : waiters) w();
  });
}

void CallMedia::applyHold(const CallP& c, bool held, bool tell) {
  // A mute made before or during the hold survives it: on release the microphone comes back only
  // if the call is not muted.
  if (c->peer) c->peer->setMicEnabled(!held && !(_c.state && _c.state->muted));
  const int pieces = _c.parts.audio->hold(held);
  _c.log(QStringLiteral("call_hold"), c, {{QStringLiteral("hold"), held}, {QStringLiteral("pcs"), pieces}});
  // Another application never takes the microphone here, so a silence notice simply goes.
  _c.set(c, [held](CallState& st) {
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
    if (_c.state && _c.state->phase == CallPhase::active) _c.watchdogs->watchPlayout(c);
  }
  if (tell) sendHold(c);
}

// The hold goes to the peer's device at once and once more 2 s later, whatever level is known.
void CallMedia::sendHold(const CallP& c) {
  // A hold that begins before the peer's device is known is not sent from here, and no repeat is
  // armed.
  if (!c->peerDevice) return;
  auto once = _c.whileLive(c, [this](CallP c) {
    // The hold is read when the signal goes out, not when the step was made. If it is released
    // within the 2 s, the repeat carries the release.
    c->sentHold = c->hold.held;
    CallSignalOut out;
    out.kind = CallSignalKind::link;
    out.level = c->sentLevel.value_or(CallLinkLevel::unknown);
    out.leg = c->sentLeg;
    out.hold = c->hold.held;
    _c.send(c, out, [](std::optional<CallTransportError> e) {
      if (e) startupLog(QStringLiteral("calls: hold send failed (") + e->text() + QLatin1Char(')'));
    });
  });
  once();
  _c.arm(c->holdTimer, CallTimings::kHoldRepeatMs, once);
}

void CallMedia::requestMic(std::function<void(MicPermission)> done) {
  // Where no permission request is provided, the microphone counts as granted and done runs before
  // this returns.
  if (!_c.parts.requestMic) return done(MicPermission::granted);
  auto once = std::make_shared<std::function<void(MicPermission)>>(std::move(done));
  _c.parts.requestMic([once](MicPermission p) {
    // The callback is emptied before it is called, so a second answer to the same request does
    // nothing.
    if (*once) std::exchange(*once, nullptr)(p);
  });
}

void CallMedia::offerMic(const CallP& c) {
  requestMic(_c.whileLive(c, [this](CallP c, MicPermission p) {
    _c.log(QStringLiteral("perm"), c,
        {{QStringLiteral("what"), QStringLiteral("microphone")}, {QStringLiteral("state"), micPermissionName(p)},
         {QStringLiteral("for"), QStringLiteral("answer/asked")}});
    // A listen-only peer has a section to put the microphone on once the offer is applied.
    if (p == MicPermission::granted && !c->remoteSet) c->micWanted = true;
    // A grant that comes before the remote description is only noted in micWanted, because there
    // is nothing to attach to yet. An answer that is neither granted nor blocked leaves the
    // notices as they are.
    if (p == MicPermission::granted && c->remoteSet) return attachMic(c);
    if (p == MicPermission::blocked) _c.set(c, [](CallState& st) { st.micBlocked = true; });
  }));
}

void CallMedia::attachMic(const CallP& c) {
  if (!c->peer || c->attachingMic) return;
  c->attachingMic = true;
  std::weak_ptr<CallSession> weak = c;
  c->peer->attachMicrophone([this, weak, life = std::weak_ptr<int>(_c.life)](bool joined) {
    auto c = weak.lock();
    if (!c || life.expired()) return;
    // Cleared before the live check and on failure too, so a failed join can be tried again.
    c->attachingMic = false;
    if (!_c.live(c)) return;
    _c.log(QStringLiteral("perm"), c,
        {{QStringLiteral("what"), QStringLiteral("microphone")},
         {QStringLiteral("state"), joined ? QStringLiteral("joined") : QStringLiteral("join_failed")},
         {QStringLiteral("for"), QStringLiteral("call_live")}});
    if (!joined) return;
    // Mute or hold may have changed while the join was running, so the present values decide here.
    c->peer->setMicEnabled(!(_c.state && _c.state->muted) && !c->hold.held);
    _c.set(c, [](CallState& st) {
      st.micMissing = false;
      st.micBlocked = false;
    });
    _c.notifications->startOngoing(c);
  });
}

void CallMedia::allowMicrophone() {
  auto c = _c.current;
  if (!_c.live(c) || !_c.state || !_c.state->micMissing) return;
  auto decided = _c.whileLive(c, [this](CallP c, MicPermission p) {
    _c.log(QStringLiteral("perm"), c,
        {{QStringLiteral("what"), QStringLiteral("microphone")}, {QStringLiteral("state"), micPermissionName(p)},
         {QStringLiteral("for"), QStringLiteral("call_banner")}});
    if (p == MicPermission::granted) return attachMic(c);
    // Reached on any answer but granted: the banner turns to blocked and the settings open where
    // the platform provides them.
    _c.set(c, [](CallState& st) { st.micBlocked = true; });
    if (_c.parts.openMicSettings) _c.parts.openMicSettings();
  });
  auto asked = [this, decided, blocked = _c.state->micBlocked](MicPermission p) {
    // A refusal known before the question was put skips the system request and goes straight to
    // the settings step. Otherwise an answer short of granted leads to requestMic, whose result
    // decides.
    if (p == MicPermission::granted || blocked) return decided(p);
    requestMic(decided);
  };
  if (_c.parts.askMic)
    _c.parts.askMic(QStringLiteral("call_banner"), asked);
  else
    asked(MicPermission::granted);
}

// A microphone that stays silent while the call is neither muted nor held is reopened once
// after 6 s; silent 6 s more, the notice shows; the first sound clears it.
void CallMedia::checkMicLevel(const CallP& c) {
  if (!c->peer || !_c.state || _c.state->micMissing) return;
  const bool quiet = _c.state->muted || c->hold.held;
  const std::optional<double> level = c->lastStats ? c->lastStats->audioLevelOut : std::nullopt;
  // The peak is gathered before the micHeard return, so it keeps rising through the whole call and
  // is there for finish to log.
  if (!quiet && level) c->micPeak = std::max(c->micPeak.value_or(0), *level);
  if (c->micHeard) return;
  if (quiet) {
    // Time spent muted or held does not count as silence; the full 6 s start again afterwards.
    c->micQuietSince = _c.now();
    c->micMax = 0;
    return;
  }
  if (!level) return;
  c->micMax = std::max(c->micMax, *level);
  // The limit is about 0.0000305: a highest level of 0.00003 is still silence, 0.00004 is sound
  // and ends the watch for this call.
  if (c->micMax > 1.0 / 32767) {
    c->micHeard = true;
    const bool shown = _c.state->micSilent;
    if (c->micReopened)
      _c.log(QStringLiteral("mic_silent"), c, {{QStringLiteral("fixed"), shown ? QStringLiteral("shown") : QStringLiteral("reopen")}});
    if (shown) _c.set(c, [](CallState& st) { st.micSilent = false; });
    return;
  }
  // Once the notice is up after a reopening, only sound is waited for.
  if (_c.state->micSilent && c->micReopened) return;
  // Without a mute or hold the wait runs from the connection: silence reopens the microphone at 6
  // s and shows the notice at 12 s, on the first check after each.
  const auto since = c->micQuietSince ? c->micQuietSince : c->connectedAt;
  if (!since || since->msecsTo(_c.now()) < CallTimings::kMicSilentMs) return;
  if (c->micReopened) {
    _c.log(QStringLiteral("mic_silent"), c, {{QStringLiteral("shown"), true}});
    _c.set(c, [](CallState& st) { st.micSilent = true; });
    return;
  }
  // Set before the reopening answers, so later checks do not start another; the new window gives
  // the reopened microphone its own 6 s.
  c->micReopened = true;
  c->micQuietSince = _c.now();
  c->micMax = 0;
  c->peer->reopenMicrophone(_c.whileLive(c, [this](CallP c, bool reopened) {
    _c.log(QStringLiteral("mic_silent"), c, {{QStringLiteral("reopen"), reopened}});
  }));
}

}  // namespace orlind::app::calls
