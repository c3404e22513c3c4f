/*
 * Watches a running call through two timers that renew themselves. The quality tick reads the
 * connection, steps the bitrate ladder, publishes the link levels and sends ours to the peer, then
 * reads live stats for the microphone check, the playout, the sample log and the stuck-link check.
 * The playout tick polls live stats until sound flows, a stall is settled or the watch runs out.
 * Both feed playoutRead, which judges by the difference from the reading before it. Counters and
 * time marks are kept in the session, so the order of the steps within a tick decides which values
 * the next step sees.
 */
#include "calls/call_watchdogs.h"

#include "calls/call_connection.h"
#include "calls/call_media.h"
#include "calls/call_rungs.h"
#include "calls/call_video_control.h"
#include "shell/startup_log.h"

namespace orlind::app::calls {

void CallWatchdogs::onPeerLink(const CallP& c, CallLinkLevel level, bool hold, bool leg) {
  // Handled apart from the level, because the early return below compares just level and leg and
  // would swallow a change of hold alone.
  if (_c.state && _c.state->peerHeld != hold) {
    _c.log(QStringLiteral("call_hold"), c, {{QStringLiteral("peer"), hold}});
    _c.set(c, [hold](CallState& st) { st.peerHeld = hold; });
  }
  // A report restarts the expiry. If no other follows within kPeerLevelMs the peer's level falls
  // back to unknown; an unknown level has nothing to expire.
  _c.stop(c->linkTimer);
  if (level != CallLinkLevel::unknown)
    _c.arm(c->linkTimer, CallTimings::kPeerLevelMs, _c.whileLive(c, [this](CallP c) {
          _c.set(c, [](CallState& st) { st.peerLevel = CallLinkLevel::unknown; });
        }));
  if (_c.state && _c.state->peerLevel == level && _c.state->peerLeg == leg) return;
  _c.set(c, [level, leg](CallState& st) {
    st.peerLevel = level;
    st.peerLeg = leg;
  });
}

void CallWatchdogs::checkQuality(const CallP& c) {
  if (!c->peer || !_c.live(c) || !_c.state || _c.state->phase != CallPhase::active) return;
  c->peer->quality(_c.whileLive(c, [this](CallP c, std::expected<CallQuality, QString> r) {
    if (!r) return;
    const CallQuality q = *r;
    // Taken before sample(), which moves the ladder; comparing the two tells a weaker link from a
    // better one in the log.
    const int before = c->bitrateLadder.bitrate();
    if (auto next = c->bitrateLadder.sample(q)) {
      startupLog(QStringLiteral("calls: %1 link (%2), Opus %3 kbit/s")
                     .arg(*next < before ? QStringLiteral("weaker") : QStringLiteral("better"), q.summary())
                     .arg(*next / 1000));
      c->peer->setMaxBitrate(*next, [] {});
      c->peer->setVideoStep(callVideoStep(_c.video->videoProfile(), c->bitrateLadder.step()));
    }
    const int bitrate = c->bitrateLadder.bitrate();
    // The reading is asynchronous and whileLive vouches for the call being live, not for its
    // phase, so the phase is checked again.
    if (!_c.state || _c.state->phase != CallPhase::active) return;
    const CallLinkLevel path = callLinkLevel(q, bitrate);
    // Computed before refreshLeg starts a new probe, so this round uses what earlier probes left
    // in serverLeg and legRtts.
    const auto leg = callOwnLegLevel(c->serverLeg, c->legRtts);
    refreshLeg(c);
    const CallLinkLevel our = callOurLevel(leg, path);
    // One bad figure is enough: 700 ms with no loss at 32000 bit/s is weak, and so is 22000 bit/s
    // on a quick link. Missing figures count as 0 and do not make a link weak.
    const bool weak = q.rttMs.value_or(0) > 600 || q.lossPercent.value_or(0) > 8 || bitrate <= 22000;
    _c.set(c, [=](CallState& st) {
      st.weak = weak;
      st.bitrate = bitrate;
      st.quality = q;
      st.ourLevel = our;
      st.pathLevel = path;
    });
    sendLink(c, our, leg.has_value());
    c->peer->liveStats(_c.whileLive(c, [this, q, our](CallP c, CallLiveStats stats) {
      c->lastStats = stats;
      if (stats.audioLevelIn && *stats.audioLevelIn > c->peerPeak.value_or(0)) c->peerPeak = stats.audioLevelIn;
      _c.media->checkMicLevel(c);
      // While the peer's video is on, playoutRead gets no receive rate and judges by the stats
      // alone.
      playoutRead(c, stats, _c.state && _c.state->remoteVideo ? std::nullopt : q.receiveKbps);
      logSample(c, q, our);
      checkStuck(c, q);
    }));
  }));
}

void CallWatchdogs::refreshLeg(const CallP& c) {
  // One probe at a time: legProbing stays set until `take` has run with an answer or the timeout.
  if (c->legProbing || !_c.parts.transport) return;
  c->legProbing = true;
  auto once = std::make_shared<bool>(false);
  // Shared, because `take` is built before schedule() returns the id it may have to cancel.
  auto timer = std::make_shared<std::optional<SimulationClock::TimerId>>();
  std::weak_ptr<CallSession> weak = c;
  auto clock = _c.parts.clock;
  auto take = [once, timer, clock, weak](std::optional<ServerLeg> leg) {
    // The answer and the timeout both end here; the first wins and the later one is ignored.
    if (*once) return;
    *once = true;
    if (*timer) clock->cancel(**timer);
    timer->reset();
    auto c = weak.lock();
    if (!c) return;
    // The timeout reaches this line too, so a probe that is never answered does not block the ones
    // after it.
    c->legProbing = false;
    c->serverLeg = leg;
    if (!leg) return;
    // A new generation means another connection to the server, and round trips measured on the old
    // one say nothing about it.
    if (!c->legConnection || *c->legConnection != leg->generation) {
      c->legConnection = leg->generation;
      c->legRtts.clear();
    }
    // A round trip older than 20 s is not added; one without an age counts as fresh. At most four
    // are kept, so a fifth pushes out the first.
    if (leg->rtt && leg->age.value_or(0) <= 20000) {
      c->legRtts << *leg->rtt;
      while (c->legRtts.size() > 4) c->legRtts.removeFirst();
    }
  };
  *timer = clock->schedule(CallTimings::kProbeMs, [take, timer] {
    timer->reset();
    take(std::nullopt);
  });
  std::weak_ptr<int> life = _c.life;
  _c.parts.transport->probeServer([take, life](std::optional<ServerLeg> leg) {
    if (!life.expired()) take(leg);
  });
}

void CallWatchdogs::sendLink(const CallP& c, CallLinkLevel level, bool leg) {
  c->linkTicks += 1;
  // A cap on the link signals of one call; past it the levels are still shown here but no longer
  // sent.
  if (c->linkSent >= CallTimings::kMaxLinkSignals) return;
  const bool held = c->hold.held;
  if (level == CallLinkLevel::unknown) {
    // Unknown is sent only to take back a known level: never as the first signal, and not twice in
    // a row.
    if (!c->sentLevel || *c->sentLevel == CallLinkLevel::unknown) return;
  } else if (c->sentLevel == level && c->sentLeg == leg && c->sentHold == held && c->linkTicks < 2) {
    // An unchanged level goes out on every second call: after a send linkTicks is 0, the next call
    // makes it 1 and stays quiet, the one after makes it 2 and sends. The repeats renew the expiry
    // that onPeerLink runs on the other side.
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
  _c.send(c, out, [](std::optional<CallTransportError> e) {
    if (e) startupLog(QStringLiteral("calls: link send failed (") + e->text() + QLatin1Char(')'));
  });
}

void CallWatchdogs::checkStuck(const CallP& c, const CallQuality& q) {
  // A stale reading, or one with no figures, neither adds to nor clears the poor, queued and good
  // counts. The silent count below goes on regardless.
  const bool fresh = !q.stale && (q.rttMs || q.lossPercent || q.jitterMs);
  const bool lossy = q.lossPercent.value_or(0) > 8;
  const bool silent = q.receiveKbps && *q.receiveKbps < 0.5;
  // Data still arrives, but with a round trip over 3 s. Silence is left out so that one reading
  // does not count as both.
  const bool queued = !silent && q.rttMs.value_or(0) > 3000;
  if (fresh) {
    c->poorTicks = lossy ? c->poorTicks + 1 : 0;
    c->queuedTicks = queued ? c->queuedTicks + 1 : 0;
    // Needs a known loss: a fresh reading without one sets the good count back to 0.
    c->goodTicks = (!silent && q.lossPercent && *q.lossPercent <= 8 && !queued) ? c->goodTicks + 1 : 0;
  }
  // Four good readings in a row give back the two restarts that poor and queued links may use.
  if (c->goodTicks >= 4) {
    c->restarts = 0;
    c->stuckGaveUp = false;
  }
  c->silentTicks = silent ? c->silentTicks + 1 : 0;
  QString why;
  // Silence needs two readings, the other causes four, and silence is named first when several
  // hold.
  if (c->silentTicks >= 2)
    why = QStringLiteral("silent");
  else if (c->poorTicks >= 4)
    why = QStringLiteral("poor");
  else if (c->queuedTicks >= 4)
    why = QStringLiteral("queued");
  if (why.isEmpty() || !c->accepted || !c->remoteSet) return;
  // Leaves the last attempt time to work. The counts keep running, so a link still stuck
  // afterwards is acted on at the next reading.
  if (c->lastStuckAt && c->lastStuckAt->msecsTo(_c.now()) < CallTimings::kStuckQuietMs) return;
  if (why != QLatin1String("silent")) {
    // Restarts for poor or queued links stop at two, and stuckGaveUp keeps the notice to a single
    // log line. A silent link is not held to this limit.
    if (c->restarts >= 2) {
      if (!c->stuckGaveUp) {
        c->stuckGaveUp = true;
        _c.log(QStringLiteral("call_stuck_giveup"), c,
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
  c->lastStuckAt = _c.now();
  startupLog(QStringLiteral("calls: link stuck (%1: %2), restarting ICE").arg(why, q.summary()));
  if (why == QLatin1String("silent")) {
    c->silentRestarts += 1;
    // The first silence gets a restart on the present rung. From the second on the connection
    // moves to the next rung, unless the relay is already forced or no rung is left.
    if (c->silentRestarts > 1 && !c->forcedRelay && !_c.rungs->lastRung(*c)) return _c.rungs->advanceRung(c, QStringLiteral("silent"));
  }
  if (c->outgoing)
    _c.connection->iceRestart(c, true, why);
  else
    _c.connection->requestRestart(c, true, why);
}

void CallWatchdogs::logSample(const CallP& c, const CallQuality& q, CallLinkLevel our) {
  const CallLinkLevel their = _c.state ? _c.state->peerLevel : CallLinkLevel::unknown;
  c->sampleTicks += 1;
  // Logged when either level changes, otherwise on every fifth reading: sampleTicks goes 1, 2, 3,
  // 4 in silence and writes at 5.
  if (c->sampledOur == our && c->sampledTheir == their && c->sampleTicks < 5) return;
  c->sampleTicks = 0;
  c->sampledOur = our;
  c->sampledTheir = their;
  std::optional<QVariantMap> deltas;
  // The deltas run from the last logged sample, not the last reading, so they must be taken before
  // sampleStats is replaced.
  if (c->sampleStats && c->lastStats) deltas = callPlayoutDeltas(*c->sampleStats, *c->lastStats);
  if (c->lastStats) c->sampleStats = c->lastStats;
  // A missing figure becomes an empty string, so its key stays in the line. With one place a loss
  // of 1.25 is written as 1.3.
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
  if (_c.state && our != _c.state->pathLevel) f.insert(QStringLiteral("path"), linkLevelName(_c.state->pathLevel));
  if (_c.state && _c.state->peerLeg) f.insert(QStringLiteral("their_leg"), true);
  f.insert(QStringLiteral("route"), q.route ? (q.route->relay ? QStringLiteral("relay_") : QStringLiteral("direct_")) + q.route->protocol
                                            : QString());
  if (q.stale) f.insert(QStringLiteral("stale"), true);
  if (c->micPeak) f.insert(QStringLiteral("mic_peak"), roundHalfAway(*c->micPeak, 3));
  if (c->peerPeak) f.insert(QStringLiteral("peer_peak"), roundHalfAway(*c->peerPeak, 3));
  if (c->cameraOn) f.insert(QStringLiteral("cam"), true);
  if (_c.state && _c.state->remoteVideo) f.insert(QStringLiteral("peer_cam"), true);
  if (c->lastStats && c->lastStats->framesDecoded) f.insert(QStringLiteral("frames_in"), *c->lastStats->framesDecoded);
  if (c->lastStats && c->lastStats->frameHeight) f.insert(QStringLiteral("h_in"), *c->lastStats->frameHeight);
  if (deltas) f.insert(*deltas);
  if (c->firstAudioMs) f.insert(QStringLiteral("first_audio_ms"), *c->firstAudioMs);
  if (c->firstSoundMs) f.insert(QStringLiteral("first_sound_ms"), *c->firstSoundMs);
  _c.log(QStringLiteral("call_sample"), c, f);
}

void CallWatchdogs::watchPlayout(const CallP& c) {
  // Restarts the watch's time marks even when the poll is already running; the timer itself is not
  // armed twice.
  c->watchStart = _c.now();
  c->flowSince.reset();
  if (c->playoutTimer) return;
  armPlayoutTick(c);
  pollPlayout(c);
}

// The periodic checks re-arm themselves with a fresh closure each time: a closure that held
// itself would never be freed.
void CallWatchdogs::armQualityTick(const CallP& c) {
  std::weak_ptr<CallSession> wc = c;
  _c.arm(c->qualityTimer, CallTimings::kQualityMs, [this, wc] {
    auto c = wc.lock();
    if (!c || !_c.live(c)) return;
    // Armed before the check, so a check that ends the call can stop the new timer as well.
    armQualityTick(c);
    checkQuality(c);
  });
}

void CallWatchdogs::armPlayoutTick(const CallP& c) {
  std::weak_ptr<CallSession> wc = c;
  _c.arm(c->playoutTimer, CallTimings::kPlayoutPollMs, [this, wc] {
    auto c = wc.lock();
    if (!c || !_c.live(c)) return;
    armPlayoutTick(c);
    pollPlayout(c);
  });
}

void CallWatchdogs::pollPlayout(const CallP& c) {
  // `polling` keeps a slow read from overlapping with the next tick's.
  if (!c->peer || c->polling || !_c.live(c)) return;
  c->polling = true;
  std::weak_ptr<CallSession> wc = c;
  std::weak_ptr<int> life = _c.life;
  c->peer->liveStats([this, wc, life](CallLiveStats stats) {
    auto c = wc.lock();
    if (!c || life.expired()) return;
    if (!_c.live(c)) {
      c->polling = false;
      return;
    }
    playoutRead(c, stats, std::nullopt);
    c->polling = false;
    // Read after playoutRead, which sets these marks. Polling stops after 2 s of steady flow, or
    // 10 s into the watch, but neither applies while a stall is open; a settled stall or a
    // finished call stops it at once.
    const bool stall = c->stallSince.has_value();
    if ((!stall && c->flowSince && c->flowSince->msecsTo(_c.now()) >= 2000) ||
        (!stall && c->watchStart && c->watchStart->msecsTo(_c.now()) >= 10000) || c->stallDone || c->finished)
      _c.stop(c->playoutTimer);
  });
}

void CallWatchdogs::playoutRead(const CallP& c, const CallLiveStats& stats, std::optional<double> kbpsIn) {
  // A replaced connection starts its own counters, so a reading of the old one is no base for a
  // difference. The stored pointer is compared and not followed.
  const std::optional<CallLiveStats> prev = c->playoutPeer == c->peer.get() ? c->playoutStats : std::nullopt;
  const std::optional<QDateTime> prevAt = c->playoutAt;
  c->playoutStats = stats;
  c->playoutAt = _c.now();
  c->playoutPeer = c->peer.get();
  // The first reading, or a clock that has not moved forward, gives no interval to judge.
  if (!prev || !prevAt || !(_c.now() > *prevAt)) return;
  const auto grew = [](const std::optional<qint64>& a, const std::optional<qint64>& b) { return a && b && *b > *a; };
  const bool samplesGrew = grew(prev->samplesReceived, stats.samplesReceived);
  if (c->connectedAt && samplesGrew) {
    // Received samples mark the first audio. The first sound also needs the energy to have risen,
    // so silent packets set just the former.
    if (!c->firstAudioMs) c->firstAudioMs = c->connectedAt->msecsTo(_c.now());
    if (prev->audioEnergyIn && stats.audioEnergyIn && *stats.audioEnergyIn > *prev->audioEnergyIn && !c->firstSoundMs)
      c->firstSoundMs = c->connectedAt->msecsTo(_c.now());
  }
  // Silence is expected during a restart or a hold. The reading was stored above all the same, so
  // judging resumes from a recent base.
  if (!_c.state || _c.state->phase != CallPhase::active || c->restarting || c->hold.held) return;
  const auto cause = callPlayoutStalled(*prev, stats, prevAt->msecsTo(_c.now()), kbpsIn);
  if (!cause) {
    // No cause but no new samples either is no proof of flow, so the marks stay as they are.
    if (samplesGrew) {
      c->stallSince.reset();
      // Dated from the previous reading, since the flow covers the interval that has just ended.
      if (!c->flowSince) c->flowSince = prevAt;
    }
  } else {
    c->flowSince.reset();
    if (!c->stallSince) c->stallSince = prevAt;
    c->stallWhy = *cause;
    // A stall found by the quality reading after polling has stopped starts the polling again.
    if (!c->stallDone && !c->playoutTimer) watchPlayout(c);
  }
  if (c->stallDone) return;
  // Indexed by stallFixes; 0 means no fix has been tried and is not looked up.
  static const char* const fixes[] = {"", "playout", "refresh", "reroute"};
  if (c->stallFixes > 0) {
    if (!c->stallSince) {
      // The stall counts as fixed only after half a second of flow, and the fix named is the last
      // one tried.
      if (c->flowSince && c->flowSince->msecsTo(_c.now()) >= 500) {
        c->stallDone = true;
        _c.log(QStringLiteral("playout_stall"), c,
            {{QStringLiteral("fixed"), QString::fromLatin1(fixes[c->stallFixes])},
             {QStringLiteral("ms"), c->connectedAt ? c->connectedAt->msecsTo(_c.now()) : 0}});
      }
    } else if (c->lastFixAt && c->lastFixAt->msecsTo(_c.now()) >= 1000) {
      // A fix gets at least a second before the next: 1, then 2, then 3, and if the stall outlasts
      // the third it is logged as unfixed and left.
      if (c->stallFixes < 3) {
        c->stallFixes += 1;
        c->lastFixAt = _c.now();
        stallFix(c, c->stallFixes);
      } else {
        c->stallDone = true;
        _c.log(QStringLiteral("playout_stall"), c, {{QStringLiteral("fixed"), false}, {QStringLiteral("why"), c->stallWhy}});
      }
    }
    return;
  }
  // Gaps shorter than 750 ms are let pass. With a stall open since 0 ms and readings at 500 and
  // 1000 ms, the first fix comes at 1000 ms.
  if (c->stallSince && c->stallSince->msecsTo(_c.now()) >= 750) {
    c->stallFixes = 1;
    c->lastFixAt = _c.now();
    // Time since the call connected or, if it has no such time, since the stall began.
    QVariantMap f{{QStringLiteral("why"), c->stallWhy},
                  {QStringLiteral("ms"), c->connectedAt ? c->connectedAt->msecsTo(_c.now()) : c->stallSince->msecsTo(_c.now())}};
    f.insert(callPlayoutDeltas(*prev, stats));
    _c.log(QStringLiteral("playout_stall"), c, f);
    startupLog(QStringLiteral("calls: playout stalled (%1), playout restarted").arg(c->stallWhy));
    stallFix(c, 1);
  }
}

void CallWatchdogs::stallFix(const CallP& c, int fix) {
  // Fix 1 has no branch here because playoutRead has already logged it.
  if (fix == 2)
    _c.log(QStringLiteral("playout_stall"), c, {{QStringLiteral("why"), c->stallWhy}, {QStringLiteral("refresh"), true}});
  else if (fix == 3)
    _c.log(QStringLiteral("playout_stall"), c,
        {{QStringLiteral("why"), c->stallWhy},
         {QStringLiteral("reroute"), _c.state && _c.state->speaker ? QStringLiteral("speaker") : QStringLiteral("earpiece")}});
  // The desktop's audio router has no playout to restart, refresh or reroute.
}

}  // namespace orlind::app::calls
