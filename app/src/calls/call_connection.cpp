/*
 * Opens a call's peer connection, passes ICE candidates both ways and restarts ICE when the link
 * drops or the network changes. openPeer starts the audio, picks a rung of the path ladder, has
 * the peer created and subscribes to its candidates and states; onPeerState then drives the call's
 * phase and the reconnecting. Local candidates collect in pendingLocal until openIce lets them go
 * out in batches, remote ones in pendingRemote until the remote description is set. What must
 * outlast a step is kept on the session, which the rungs, watchdogs and ending code share through
 * the context.
 */
#include "calls/call_connection.h"

#include "calls/call_ending.h"
#include "calls/call_media.h"
#include "calls/call_rungs.h"
#include "calls/call_watchdogs.h"
#include "shell/startup_log.h"

namespace orlind::app::calls {

namespace {
QString errorOf(const std::variant<CallMicrophoneError, QString>& e) {
  if (auto m = std::get_if<CallMicrophoneError>(&e)) return m->cause;
  return std::get<QString>(e);
}
}  // namespace

// An offer that comes before there is a peer or before the call is accepted is kept in
// remoteOffer, a later one replacing it. Otherwise the answer is built in strict order: remote
// description, answer, gathering, send. A failure at any step is logged and ends the chain.
void CallConnection::answerRestart(const CallP& c, const QString& sdp) {
  if (!c->peer || !c->accepted) {
    c->remoteOffer = sdp;
    return;
  }
  auto fail = [](QString e) { startupLog(QStringLiteral("calls: restart answer failed (") + e + QLatin1Char(')')); };
  c->peer->setRemote(QStringLiteral("offer"), sdp, _c.whileLive(c, [this, fail](CallP c, PeerStatus st) {
    if (!st) return fail(st.error());
    c->peer->createAnswer(_c.whileLive(c, [this, fail](CallP c, std::expected<QString, QString> r) {
      if (!r) return fail(r.error());
      gather(c, QStringLiteral("answer"), mungeOpus(*r), _c.whileLive(c, [this, fail](CallP c, std::expected<QString, QString> g) {
        if (!g) return fail(g.error());
        c->restartAnsweredAt = _c.now();
        afterRestart(c);
        CallSignalOut out;
        out.kind = CallSignalKind::answer;
        out.sdp = *g;
        out.video = c->cameraOn;
        _c.send(c, out, [fail](std::optional<CallTransportError> e) {
          if (e) fail(e->text());
        });
      }));
    }));
  }));
}

void CallConnection::onRemoteCandidates(const CallP& c, const QStringList& candidates) {
  for (const QString& cand : candidates) {
    // Link entries travel in the same list as candidates; what callLinkFromWire recognises is no
    // candidate and must not reach the peer.
    if (cand.isEmpty() || callLinkFromWire(cand)) continue;
    c->pendingRemote << cand;
  }
  // A peer cannot take candidates before its remote description, so until then they stay queued.
  if (c->remoteSet) flushRemote(c);
}

void CallConnection::onNetworkChange() {
  auto c = _c.current;
  if (!_c.live(c) || !c->accepted || !c->remoteSet) return;
  // The key, the restart count and the given-up mark belong to the network just left. The restart
  // below is forced, so one made a moment ago on the old network does not hold it back.
  c->networkKey.reset();
  c->restarts = 0;
  c->stuckGaveUp = false;
  if (c->outgoing)
    iceRestart(c, true, QStringLiteral("network"));
  else
    requestRestart(c, true, QStringLiteral("network"));
}

// Gives the relay servers, or an empty list when there is no transport, the request fails or
// kTurnWaitMs passes first. The reply and the timer share `once`: whichever comes first takes the
// callback out, and the other finds it empty.
void CallConnection::iceServers(std::function<void(QList<IceServer>)> done) {
  if (!_c.parts.transport) return done({});
  auto once = std::make_shared<std::function<void(QList<IceServer>)>>(std::move(done));
  auto timer = std::make_shared<std::optional<SimulationClock::TimerId>>();
  std::weak_ptr<int> life = _c.life;
  auto clock = _c.parts.clock;
  *timer = clock->schedule(CallTimings::kTurnWaitMs, [once, timer] {
    timer->reset();
    if (!*once) return;
    startupLog(QStringLiteral("calls: TURN credentials late, going without"));
    // A moved-from std::function has no guaranteed state, so it is set to null explicitly, and
    // before the call, so that the other path's test holds even if the callback leads back here.
    auto f = std::move(*once);
    *once = nullptr;
    f({});
  });
  _c.parts.transport->turnCredentials([once, timer, clock, life](TransportResult<QList<IceServer>> r) {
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

// Finds the rung to start on for the present network: one remembered for its key wins over one
// detected from the verdict classes. No key, or nothing known about it, gives nullopt.
void CallConnection::wantedRung(const CallP& c, std::function<void(std::optional<CallRung>)> done) {
  auto decide = _c.whileLive(c, [this, done](CallP c, QString key) {
    c->networkKey = key;
    if (key.isEmpty()) return done(std::nullopt);
    std::optional<CallRung> wanted;
    if (_c.parts.pathMemory) wanted = _c.parts.pathMemory->recall(key, _c.now());
    if (!wanted && _c.parts.verdictClasses) {
      wanted = callDetectedRung(_c.parts.verdictClasses(key));
      if (wanted)
        _c.log(QStringLiteral("call_path"), c, {{QStringLiteral("rung"), rungWire(*wanted)}, {QStringLiteral("why"), QStringLiteral("detected")}});
    }
    done(wanted);
  });
  if (c->networkKey) return decide(*c->networkKey);
  auto once = std::make_shared<bool>(false);
  auto timer = std::make_shared<std::optional<SimulationClock::TimerId>>();
  // The wait for the key is bounded. On timeout decide stores an empty key on the call, so later
  // calls return at once without a rung, and a key that arrives afterwards is dropped.
  auto clock = _c.parts.clock;
  *timer = clock->schedule(CallTimings::kNetworkKeyWaitMs, [once, timer, decide]() mutable {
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

// Sets the call's place on the ladder and returns the servers of its first rung. The ladder is
// rotated so that the start rung sits at index 0, which is why rungIndex begins there. Under a
// forced relay there is no ladder and its fields are left untouched.
QList<IceServer> CallConnection::pickPath(const CallP& c, const QList<IceServer>& servers,
                                          std::optional<CallRung> wanted, bool relayTcp) {
  c->iceServersList = servers;
  if (c->forcedRelay) return callIceServers(servers, relayTcp);
  const auto built = callLadder(servers);
  const CallRung start = callStartRung(built, wanted);
  c->ladder = rotateLadder(built, start);
  c->rungIndex = 0;
  // True for any start other than the ladder's usual first rung, so a detected rung sets it as
  // well as a recalled one.
  c->remembered = start != built.first();
  c->rungStartedAt = _c.now();
  return callRungServers(servers, c->ladder.first());
}

// Runs through audio, rung, servers and factory, each step continuing in the callback of the one
// before. `done` gets null when the opening fails or the call is no longer live; a failure in a
// live call has by then been passed to finish, so the caller need not end it again.
void CallConnection::openPeer(const CallP& c, bool listenOnly, bool blocked,
                              std::function<void(std::shared_ptr<CallPeer>)> done) {
  _c.media->startAudio(c, [this, c, listenOnly, blocked, done] {
    if (!_c.live(c)) return done(nullptr);
    const bool relayTcp = _c.parts.relayTcp && _c.parts.relayTcp();
    c->forcedRelay = relayTcp || (_c.parts.relayOnly && _c.parts.relayOnly());
    auto withWanted = _c.whileLive(c, [this, listenOnly, blocked, done, relayTcp](CallP c, std::optional<CallRung> wanted) {
      Later<QList<IceServer>> servers;
      std::weak_ptr<CallSession> weak = c;
      iceServers([this, weak, servers, wanted, relayTcp](QList<IceServer> list) {
        auto c = weak.lock();
        // Completed even when the session is gone, so that nothing waiting on the servers hangs.
        servers.complete(c ? pickPath(c, list, wanted, relayTcp) : QList<IceServer>{});
      });
      auto create = _c.whileLive(c, [this, listenOnly, blocked, done, servers, wanted](CallP c) {
        // Without a forced relay, the rung really reached counts, not just the wanted one: if the
        // ladder came out on direct although a relay rung was wanted, the peer is not limited to
        // relays.
        const bool relayOnly =
            c->forcedRelay || (wanted && *wanted != CallRung::direct && _c.rungs->rung(*c) != CallRung::direct);
        auto& factory = listenOnly ? _c.parts.listenOnlyFactory : _c.parts.peerFactory;
        if (!factory) {
          CallFinish o;
          if (!c->outgoing) o.outcome = CallOutcome::failed;
          _c.ending->finish(c, CallEndReason::failed, o);
          return done(nullptr);
        }
        std::weak_ptr<CallSession> weak = c;
        std::weak_ptr<int> life = _c.life;
        factory(servers, relayOnly, [this, weak, life, listenOnly, blocked, done, relayOnly](PeerOpenResult r) {
          auto c = weak.lock();
          // The opening may finish after the call has gone; the new peer has no owner then and
          // must be closed here.
          if (life.expired() || !c) {
            if (r) (*r)->close({});
            return;
          }
          if (!r) {
            const bool mic = std::holds_alternative<CallMicrophoneError>(r.error());
            if (mic) {
              startupLog(QStringLiteral("calls: microphone (") + errorOf(r.error()) + QLatin1Char(')'));
              if (!_c.live(c)) return done(nullptr);
              // Without a microphone a caller cannot go on, but a callee can still listen, so the
              // whole opening is run once more with the listen-only factory. As listenOnly is then
              // true, a second microphone error ends the call instead of looping.
              if (c->outgoing || listenOnly) {
                _c.ending->finish(c, CallEndReason::micDenied, {});
                return done(nullptr);
              }
              return openPeer(c, true, false, done);
            }
            startupLog(QStringLiteral("calls: peer failed (") + errorOf(r.error()) + QLatin1Char(')'));
            if (_c.live(c)) {
              CallFinish o;
              if (listenOnly && !c->outgoing) o.send = CallHangupReason::noMicrophone;
              if (!c->outgoing) o.outcome = CallOutcome::failed;
              _c.ending->finish(c, CallEndReason::failed, o);
            }
            return done(nullptr);
          }
          auto peer = *r;
          if (!_c.live(c)) {
            peer->close({});
            return done(nullptr);
          }
          c->peer = peer;
          c->started = true;
          if (listenOnly) {
            _c.log(QStringLiteral("perm"), c,
                {{QStringLiteral("what"), QStringLiteral("microphone")}, {QStringLiteral("state"), QStringLiteral("listen_only")},
                 {QStringLiteral("for"), QStringLiteral("answer")}});
            _c.set(c, [blocked](CallState& st) {
              st.micMissing = true;
              st.micBlocked = blocked;
            });
          }
          QVariantMap f{{QStringLiteral("outgoing"), c->outgoing}, {QStringLiteral("video"), c->video},
                        {QStringLiteral("relay"), relayOnly}};
          if (!c->forcedRelay) {
            f.insert(QStringLiteral("rung"), rungWire(_c.rungs->rung(*c)));
            QStringList names;
            for (auto r : c->ladder) names << rungWire(r);
            f.insert(QStringLiteral("ladder"), names.join(QLatin1Char(',')));
            if (c->remembered) f.insert(QStringLiteral("remembered"), true);
          }
          _c.log(QStringLiteral("call_start"), c, f);
          const int candId = peer->candidates().listen(_c.whileLive(c, [this](CallP c, const QString& line) {
            // While gather runs, candidates are left out of the batches because the finished local
            // description carries them.
            if (!c->trickle) return;
            c->pendingLocal << line;
            scheduleIce(c);
          }));
          const int stateId = peer->states().listen(_c.whileLive(c, [this](CallP c, const CallPeerState& s) { onPeerState(c, s); }));
          // Held weakly, so the unsubscribe step kept on the session does not itself keep the peer
          // alive.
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
      // A start on another rung needs the ladder that pickPath builds once the servers are in,
      // since relayOnly reads it. Otherwise the peer is created at once and the factory gets the
      // servers as a later value, so slow credentials do not delay it.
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

// Candidates found before this stay in pendingLocal and go out with the first batch; a second call
// does nothing.
void CallConnection::openIce(const CallP& c) {
  if (c->iceOpen) return;
  c->iceOpen = true;
  scheduleIce(c);
}

void CallConnection::scheduleIce(const CallP& c) {
  // A running timer is left alone: lines that arrive meanwhile join its batch and do not push it
  // back.
  if (!c->iceOpen || c->pendingLocal.isEmpty() || c->iceTimer) return;
  _c.arm(c->iceTimer, CallTimings::kIceBatchMs, _c.whileLive(c, [this](CallP c) {
        if (c->pendingLocal.isEmpty()) return;
        CallSignalOut out;
        out.kind = CallSignalKind::ice;
        out.candidates = c->pendingLocal;
        c->pendingLocal.clear();
        _c.send(c, out, [](std::optional<CallTransportError> e) {
          if (e) startupLog(QStringLiteral("calls: ice send failed (") + e->text() + QLatin1Char(')'));
        });
      }));
}

void CallConnection::flushRemote(const CallP& c) {
  if (!c->peer) return;
  // Copied and cleared first, so a line queued while the peer takes these is neither lost nor
  // added twice. Without a peer the queue is kept for a later flush.
  const QStringList lines = c->pendingRemote;
  c->pendingRemote.clear();
  for (const QString& l : lines)
    c->peer->addCandidate(l, [](PeerStatus s) {
      if (!s) startupLog(QStringLiteral("calls: remote candidate refused (") + s.error() + QLatin1Char(')'));
    });
}

// Applies a local description and replies with the one to send, holding the candidates gathered by
// completion or by kGatherMs after it was applied, whichever is first. If the peer has no local
// description to give, the text passed in is used. The call must have a peer.
void CallConnection::gather(const CallP& c, const QString& type, const QString& sdp, PeerReply<QString> done) {
  c->trickle = false;
  auto peer = c->peer;
  auto finished = std::make_shared<bool>(false);
  auto timer = std::make_shared<std::optional<SimulationClock::TimerId>>();
  auto listenId = std::make_shared<int>(0);
  auto clock = _c.parts.clock;
  std::weak_ptr<CallSession> weak = c;
  auto complete = [finished, timer, listenId, clock, peer, weak, sdp, done]() {
    if (*finished) return;
    *finished = true;
    if (*timer) clock->cancel(**timer);
    timer->reset();
    peer->gatheringComplete().cancel(*listenId);
    // Candidates that turn up after the time limit are missing from the description, so they go
    // out in batches again.
    if (auto c = weak.lock()) c->trickle = true;
    const auto local = peer->localSdp();
    done(local && !local->isEmpty() ? *local : sdp);
  };
  *listenId = peer->gatheringComplete().listen([complete](const std::monostate&) { complete(); });
  // The listener above is in place before this, because applying the description starts the
  // gathering, which may complete before the reply; the reply then arms no timer.
  peer->setLocal(type, sdp, [finished, listenId, peer, timer, clock, complete, done](PeerStatus s) {
    if (!s) {
      *finished = true;
      peer->gatheringComplete().cancel(*listenId);
      return done(std::unexpected(s.error()));
    }
    if (*finished) return;
    *timer = clock->schedule(CallTimings::kGatherMs, [timer, complete] {
      timer->reset();
      complete();
    });
  });
}

void CallConnection::onPeerState(const CallP& c, CallPeerState s) {
  _c.log(QStringLiteral("call_state"), c, {{QStringLiteral("state"), peerStateName(s)}});
  switch (s) {
    case CallPeerState::connected: {
      // A connect or rung timer left running would end the call or move it off a path that now
      // works.
      for (auto* t : {&c->disconnectTimer, &c->connectTimer, &c->restartTimer, &c->rungTimer}) _c.stop(*t);
      c->restarting = false;
      c->restartPending = false;
      _c.rungs->rememberPath(c);
      c->lastRestartAt.reset();
      const bool first = !c->connectedAt;
      if (first) c->connectedAt = _c.now();
      const QDateTime at = *c->connectedAt;
      // Read before afterRestart restarts the bitrate ladder below. At 22000 the link counts as
      // weak, at 22001 it does not.
      const bool weak = c->bitrateLadder.bitrate() <= 22000;
      _c.set(c, [at, weak](CallState& st) {
        st.phase = CallPhase::active;
        st.connectedAt = at;
        st.weak = weak;
      });
      if (first) {
        _c.parts.sounds->stop();
        _c.parts.platform->connected();
        _c.watchdogs->armQualityTick(c);
        _c.watchdogs->watchPlayout(c);
        // A hold set before the connection could not act on it yet, so it is applied now.
        if (c->hold.held) _c.media->applyHold(c, true, false);
      } else {
        if (_c.state && c->peer) {
          c->peer->regained([] {});
          if (c->audioStarted) _c.parts.audio->regained();
        }
        if (c->peer) {
          // The microphone comes back after a reconnect only if the call is neither muted nor
          // held.
          c->peer->setMicEnabled(_c.state && !_c.state->muted && !c->hold.held);
          if (c->bitrateLadder.step() > 0) c->peer->setMaxBitrate(c->bitrateLadder.bitrate(), [] {});
        }
        afterRestart(c);
        _c.watchdogs->watchPlayout(c);
      }
      return;
    }
    case CallPeerState::disconnected:
      // Before the first connection there is nothing to reconnect. After it, a short drop is
      // waited out: connecting again within the grace time stops this timer.
      if (!c->connectedAt) return;
      _c.arm(c->disconnectTimer, CallTimings::kDisconnectGraceMs,
          _c.whileLive(c, [this](CallP c) { startReconnecting(c, QStringLiteral("disconnected")); }));
      return;
    case CallPeerState::failed:
      _c.stop(c->disconnectTimer);
      // A first connection that fails moves on to the next rung, but only after this one has had
      // its time: at 2999 ms it restarts in place, at 3000 ms it advances. The last rung and a
      // forced relay have nowhere to go, so they restart too.
      if (!c->connectedAt && !c->forcedRelay && !_c.rungs->lastRung(*c) && c->rungStartedAt &&
          c->rungStartedAt->msecsTo(_c.now()) >= 3000)
        return _c.rungs->advanceRung(c, QStringLiteral("failed"));
      return startReconnecting(c, QStringLiteral("failed"));
    default: return;
  }
}

void CallConnection::startReconnecting(const CallP& c, const QString& why) {
  if (!_c.live(c) || (_c.state && _c.state->phase == CallPhase::reconnecting)) return;
  // A call that never connected keeps its phase and only gets the restart.
  if (c->connectedAt)
    _c.set(c, [](CallState& st) {
      st.phase = CallPhase::reconnecting;
      st.weak = false;
      st.ourLevel = CallLinkLevel::unknown;
      st.pathLevel = CallLinkLevel::unknown;
    });
  // A running deadline is kept, so repeated failures cannot put off the end of the call.
  if (!c->connectTimer) armConnectTimer(c);
  if (c->connectedAt && !c->rungTimer) _c.rungs->armRung(c);
  // Only the caller makes restart offers, so the two sides' offers cannot cross.
  if (c->outgoing)
    iceRestart(c, false, why);
  else
    requestRestart(c, false, why);
}

void CallConnection::afterRestart(const CallP& c) {
  c->bitrateLadder.restart();
  // These counts were taken on the old path and would otherwise be held against the new one.
  c->poorTicks = c->queuedTicks = c->silentTicks = c->goodTicks = 0;
}

void CallConnection::armConnectTimer(const CallP& c) {
  _c.arm(c->connectTimer, c->connectedAt ? CallTimings::kReconnectMs : CallTimings::kConnectMs, _c.whileLive(c, [this](CallP c) {
        // Judged when the timer fires. A call that never connected counts as failed, forgets its
        // path and offers a voice message; one that had connected still counts as answered.
        const bool never = !c->connectedAt;
        if (never) _c.rungs->forgetPath(c);
        CallFinish o;
        o.send = CallHangupReason::network;
        o.outcome = never ? CallOutcome::failed : CallOutcome::answered;
        o.offerVoice = never;
        _c.ending->finish(c, CallEndReason::network, o);
      }));
}

// Lets a restart through unless one was let through less than kRestartDebounceMs ago. A forced one
// passes regardless but is recorded too, so it holds back unforced ones after it. Connecting
// clears the time, so a fresh drop can restart at once.
bool CallConnection::debounceRestart(const CallP& c, bool force) {
  if (!force && c->lastRestartAt && c->lastRestartAt->msecsTo(_c.now()) < CallTimings::kRestartDebounceMs) return false;
  c->lastRestartAt = _c.now();
  return true;
}

void CallConnection::iceRestart(const CallP& c, bool force, const QString& why) {
  // These guards come before the debounce, so an attempt that cannot run does not use up the time
  // slot.
  if (!_c.live(c) || !c->outgoing || !c->accepted || !c->peer) return;
  if (!debounceRestart(c, force)) return;
  _c.log(QStringLiteral("call_restart"), c, {{QStringLiteral("why"), why}});
  // Armed before the offer is made, so a failure in any later step is tried again while the call
  // is not active. The retry is unforced and arms the next one itself.
  _c.arm(c->restartTimer, CallTimings::kRestartRetryMs, _c.whileLive(c, [this](CallP c) {
        if (_c.state && _c.state->phase != CallPhase::active) iceRestart(c, false, QStringLiteral("retry"));
      }));
  c->restarting = true;
  auto fail = [](QString e) { startupLog(QStringLiteral("calls: ICE restart failed (") + e + QLatin1Char(')')); };
  c->peer->createOffer(true, _c.whileLive(c, [this, fail](CallP c, std::expected<QString, QString> r) {
    if (!r) return fail(r.error());
    gather(c, QStringLiteral("offer"), mungeOpus(*r), _c.whileLive(c, [this, fail](CallP c, std::expected<QString, QString> g) {
      if (!g) return fail(g.error());
      CallSignalOut out;
      out.kind = CallSignalKind::offer;
      out.sdp = *g;
      out.restart = true;
      out.video = c->cameraOn;
      _c.send(c, out, [fail](std::optional<CallTransportError> e) {
        if (e) fail(e->text());
      });
    }));
  }));
}

void CallConnection::requestRestart(const CallP& c, bool force, const QString& why) {
  if (!_c.live(c) || c->outgoing || !c->accepted || !c->peer) return;
  if (!debounceRestart(c, force)) return;
  _c.log(QStringLiteral("call_restart"), c, {{QStringLiteral("why"), why}});
  _c.arm(c->restartTimer, CallTimings::kRestartRetryMs, _c.whileLive(c, [this](CallP c) {
        if (_c.state && _c.state->phase != CallPhase::active) requestRestart(c, false, QStringLiteral("retry"));
      }));
  // An offer marked as a restart and carrying no description is the callee's request; the caller's
  // real offer is then handled by answerRestart.
  CallSignalOut out;
  out.kind = CallSignalKind::offer;
  out.restart = true;
  out.video = c->cameraOn;
  _c.send(c, out, [](std::optional<CallTransportError> e) {
    if (e) startupLog(QStringLiteral("calls: restart request failed (") + e->text() + QLatin1Char(')'));
  });
}

}  // namespace orlind::app::calls
