// The mesh of a group call: one peer connection per remote participant. Of two participants
// the one ordered first offers; the other waits, and prompts once with a join sent to the
// offerer alone when no offer came within 5 seconds. Offers, answers and candidates travel
// as signals to that one device. A pair failed or disconnected for 20 seconds (10 once no
// audio packet came from it for as long), or not yet connected 30 seconds after it was made,
// is dropped.

#include "calls/group/group_call_controller.h"
#include "calls/group/group_call_pair.h"

namespace orlind::app::calls {

using Kind = GroupCallSignalKind;

namespace {
// A tick still unanswered after this long no longer holds back the next one, in sample as in live.
constexpr qint64 kStuckTickMs = 5'000;
}

// Ends everything that could still call into the pair, then closes the peer. `done` runs in both
// cases, at once when there is no peer. A second close finds the lists empty and the peer gone.
void GroupCallPair::close(SimulationClock& clock, std::function<void()> done) {
  closed = true;
  if (promptTimer) clock.cancel(*promptTimer);
  promptTimer.reset();
  for (auto& cancel : subscriptions) cancel();
  subscriptions.clear();
  // The list is emptied before the callers run, so nothing they do can disturb this walk. Each
  // caller of an unfinished openPeer gets an error here instead of waiting for good.
  for (auto& w : std::exchange(waiting, {})) w(std::unexpected(QStringLiteral("pair gone")));
  auto held = std::exchange(peer, nullptr);
  if (!held) {
    if (done) done();
    return;
  }
  // The peer stays alive until its close is done.
  held->close([held, done] {
    if (done) done();
  });
}

// Compares the pair itself and not just its participant: after a drop the same participant may
// have a new pair, and late answers meant for the old one must not act on it.
bool GroupCallController::current(const PairP& pair) const {
  auto it = _pairs.find(pair->participant);
  return it != _pairs.end() && it->second == pair && _phase == Phase::active;
}

GroupCallController::PairP GroupCallController::pairOf(const GroupCallParticipant& p) const {
  auto it = _pairs.find(p);
  return it == _pairs.end() ? nullptr : it->second;
}

void GroupCallController::removePair(const GroupCallParticipant& p) {
  auto it = _pairs.find(p);
  if (it == _pairs.end()) return;
  auto pair = it->second;
  // Taken out before the close, so callbacks that the close runs find the pair no longer current.
  _pairs.erase(it);
  pair->close(*_p.clock);
}

// Makes the pair and either offers at once or starts the prompt timer. The device itself and
// participants that already have a pair are passed over, so repeated calls are harmless. A roster
// must exist once `_me` is set.
void GroupCallController::connectTo(const GroupCallParticipant& p) {
  if (!_me || p == *_me || _pairs.count(p)) return;
  auto pair = std::make_shared<GroupCallPair>();
  pair->participant = p;
  pair->madeAt = now();
  pair->offerer = _roster->offersTo(p);
  pair->policy = GroupVideoPolicy(top());
  _pairs.emplace(p, pair);
  // A fourth participant takes every pair down to the smaller top.
  const GroupVideoStep t = top();
  // The new pair is walked too, but without an attached camera applyStep returns at once.
  for (auto& [q, other] : _pairs)
    if (other->policy.setTop(t)) applyStep(other);
  if (pair->offerer) return offer(pair);
  // Held weakly, so a waiting timer does not keep a dropped pair alive.
  std::weak_ptr<GroupCallPair> weak = pair;
  QPointer<GroupCallController> self(this);
  pair->promptTimer = _p.clock->schedule(GroupCallTimings::kPromptMs, [self, weak] {
    auto pair = weak.lock();
    if (!self || !pair) return;
    pair->promptTimer.reset();
    self->prompt(pair);
  });
}

// Sends a join at most once per pair, and none after a remote description was set. With a failed
// microphone and no listen-only factory it stays quiet, since an offer could only be held;
// retryMic calls it again.
void GroupCallController::prompt(const PairP& pair) {
  const bool mute = _micFailed && !_p.listenOnlyFactory;
  if (!current(pair) || pair->remoteSet || pair->prompted || mute) return;
  pair->prompted = true;
  sendJoin(pair->participant);
}

// Gives the pair's one peer to any number of callers. The first call starts the open, those that
// come during it join `waiting`, and later ones get the peer at once. All waiting callers get the
// same result, a peer or an error text.
void GroupCallController::openPeer(const PairP& pair,
                                   std::function<void(std::expected<std::shared_ptr<CallPeer>, QString>)> done) {
  if (pair->peer) return done(pair->peer);
  pair->waiting.push_back(std::move(done));
  if (pair->opening) return;  // the open under way answers this one too
  pair->opening = true;
  // The factory gets this before it is filled, so the credentials and the peer can be under way
  // together. Failed credentials complete it with an empty list and do not fail the open.
  Later<QList<IceServer>> servers;
  if (_p.calls)
    _p.calls->turnCredentials([servers](TransportResult<QList<IceServer>> r) {
      servers.complete(r ? callIceServers(*r) : QList<IceServer>{});
    });
  else
    servers.complete({});
  // Fixed at the start and carried into the answer, because `_micFailed` may change while the peer
  // is made.
  const bool listenOnly = _micFailed && _p.listenOnlyFactory;
  auto& factory = listenOnly ? _p.listenOnlyFactory : _p.peerFactory;
  QPointer<GroupCallController> self(this);
  factory(servers, _p.relayOnly, [self, pair, listenOnly](PeerOpenResult r) {
    pair->opening = false;
    // Taken out before any caller runs, so a caller may call openPeer again without upsetting the
    // loop.
    auto waiting = std::exchange(pair->waiting, {});
    auto fail = [&](const QString& why) {
      for (auto& w : waiting) w(std::unexpected(why));
    };
    if (!r) {
      // The error is either a plain text or an object with a `text()`; both end up as a text for
      // the callers.
      return fail(std::visit(
          [](const auto& e) {
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, QString>)
              return e;
            else
              return e.text();
          },
          r.error()));
    }
    auto peer = *r;
    // The pair was dropped while its peer was made. The peer never reached the pair, so
    // GroupCallPair::close cannot close it and it has to happen here.
    if (!self || !self->current(pair)) {
      peer->close([peer] {});
      return fail(QStringLiteral("pair gone"));
    }
    pair->peer = peer;
    pair->listenOnly = listenOnly;
    if (!self->_micOn) peer->setMicEnabled(false);
    // The listeners hold the pair weakly: the pair owns the peer, so a strong hold from the peer's
    // listeners would keep both alive in a ring.
    std::weak_ptr<GroupCallPair> weak = pair;
    QPointer<GroupCallController> ctl = self;
    const int c = peer->candidates().listen([ctl, weak](const QString& candidate) {
      auto pair = weak.lock();
      if (!ctl || !pair || !ctl->current(pair)) return;
      GroupCallSignalOut s;
      s.kind = Kind::ice;
      s.candidates = {candidate};
      ctl->sendTo(pair->participant, s);
    });
    const int st = peer->states().listen([ctl, weak](const CallPeerState& state) {
      auto pair = weak.lock();
      if (ctl && pair) ctl->onPeerState(pair, state);
    });
    pair->subscriptions.push_back([peer, c] { peer->candidates().cancel(c); });
    pair->subscriptions.push_back([peer, st] { peer->states().cancel(st); });
    // Comes last, so the callers find a pair that already has its peer, its mute and its
    // listeners.
    for (auto& w : waiting) w(peer);
  });
}

// Runs a chain in which each step starts from the answer of the one before: peer, video section,
// camera, offer, local description, signal. Every step checks again that the controller lives and
// the pair is current, as either may end in between. The camera comes before createOffer so that
// the offer can cover it.
void GroupCallController::offer(const PairP& pair, bool restart) {
  if (_micFailed && !_p.listenOnlyFactory) return;  // waits for the microphone
  QPointer<GroupCallController> self(this);
  auto failed = [self](const QString& e) {
    if (self) self->log(QStringLiteral("group call offer: ") + e);
  };
  openPeer(pair, [this, self, pair, restart, failed](std::expected<std::shared_ptr<CallPeer>, QString> r) {
    if (!r) return failed(r.error());
    if (!self || !current(pair)) return;
    auto peer = *r;
    peer->offerVideo([this, self, pair, peer, restart, failed] {
      if (!self || !current(pair)) return;
      attachCamera(pair, [this, self, pair, peer, restart, failed] {
        if (!self || !current(pair)) return;
        // A restart needs an earlier exchange. Asked for before any remote description was set, it
        // becomes a plain offer, and the signal's `restart` says which of the two was made.
        const bool iceRestart = restart && pair->remoteSet;
        peer->createOffer(iceRestart, [this, self, pair, peer, iceRestart, failed](std::expected<QString, QString> o) {
          if (!o) return failed(o.error());
          if (!self || !current(pair)) return;
          const QString sdp = mungeOpus(*o);
          peer->setLocal(QStringLiteral("offer"), sdp, [this, self, pair, sdp, iceRestart, failed](PeerStatus s) {
            if (!s) return failed(s.error());
            if (!self || !current(pair)) return;
            // Sent only after the local description was accepted, so the far end never answers an
            // offer this peer does not hold.
            GroupCallSignalOut out;
            out.kind = Kind::offer;
            out.sdp = sdp;
            out.restart = iceRestart;
            out.video = _cameraOn;
            sendTo(pair->participant, out);
          });
        });
      });
    });
  });
}

// An offer is proof enough of a participant: an unknown sender joins the roster and gets a pair,
// as the side that answers. An existing pair is kept, so a repeated offer goes to the peer it
// already has.
void GroupCallController::onOffer(const GroupCallSignalIn& s) {
  if (!_roster->has(s.from)) _roster->join(s.from, {}, now());
  auto pair = pairOf(s.from);
  if (!pair) {
    pair = std::make_shared<GroupCallPair>();
    pair->participant = s.from;
    pair->madeAt = now();
    pair->offerer = false;
    pair->policy = GroupVideoPolicy(top());
    _pairs.emplace(s.from, pair);
  }
  // The offer the prompt would ask for is here.
  if (pair->promptTimer) _p.clock->cancel(*pair->promptTimer);
  pair->promptTimer.reset();
  if (_micFailed && !_p.listenOnlyFactory) {
    // Kept for retryMic, which answers it once the microphone opens. A newer offer replaces the
    // held one.
    pair->heldOffer = s;
    return;
  }
  answer(pair, s);
}

// Mirrors the offer's chain, with the remote description set first because the video section and
// the answer depend on it. Each step checks the pair again before it goes on.
void GroupCallController::answer(const PairP& pair, const GroupCallSignalIn& s) {
  QPointer<GroupCallController> self(this);
  auto failed = [self](const QString& e) {
    if (self) self->log(QStringLiteral("group call answer: ") + e);
  };
  // Copied, since the signal is passed by reference and may be gone when the peer is open.
  const QString offerSdp = s.sdp;
  openPeer(pair, [this, self, pair, offerSdp, failed](std::expected<std::shared_ptr<CallPeer>, QString> r) {
    if (!r) return failed(r.error());
    if (!self || !current(pair)) return;
    auto peer = *r;
    peer->setRemote(QStringLiteral("offer"), offerSdp, [this, self, pair, peer, offerSdp, failed](PeerStatus st) {
      if (!st) return failed(st.error());
      if (!self || !current(pair)) return;
      // From here onCandidates hands new candidates straight to the peer; those that came earlier
      // are in `pending` until the flush below.
      pair->remoteSet = true;
      peer->answerVideo(offerSdp, [this, self, pair, peer, failed](bool) {
        if (!self || !current(pair)) return;
        attachCamera(pair, [this, self, pair, peer, failed] {
          if (!self || !current(pair)) return;
          flushCandidates(pair);
          peer->createAnswer([this, self, pair, peer, failed](std::expected<QString, QString> a) {
            if (!a) return failed(a.error());
            if (!self || !current(pair)) return;
            const QString sdp = mungeOpus(*a);
            peer->setLocal(QStringLiteral("answer"), sdp, [this, self, pair, sdp, failed](PeerStatus s) {
              if (!s) return failed(s.error());
              if (!self || !current(pair)) return;
              GroupCallSignalOut out;
              out.kind = Kind::answer;
              out.sdp = sdp;
              out.video = _cameraOn;
              sendTo(pair->participant, out);
            });
          });
        });
      });
    });
  });
}

// An answer for a pair without a peer is dropped, as no offer can have gone out from it.
// Candidates are flushed once the peer has accepted the description, not before.
void GroupCallController::onAnswer(const PairP& pair, const QString& sdp) {
  auto peer = pair->peer;
  if (!peer) return;
  QPointer<GroupCallController> self(this);
  peer->setRemote(QStringLiteral("answer"), sdp, [this, self, pair](PeerStatus s) {
    if (!self) return;
    if (!s) return log(QStringLiteral("group call remote answer: ") + s.error());
    if (!current(pair)) return;
    pair->remoteSet = true;
    flushCandidates(pair);
  });
}

// Candidates can overtake the description they belong to, so they wait in `pending` until the
// remote one is set. When the list grows past its bound the oldest go from the front and the
// newest stay.
void GroupCallController::onCandidates(const PairP& pair, const QStringList& candidates) {
  if (!pair->remoteSet || !pair->peer) {
    pair->pending << candidates;
    // Bounded: a peer that sends candidates and never an offer cannot fill memory.
    if (pair->pending.size() > 4 * GroupCallSignalLimits::kMaxCandidates)
      pair->pending.remove(0, pair->pending.size() - 4 * GroupCallSignalLimits::kMaxCandidates);
    return;
  }
  for (const auto& c : candidates) pair->peer->addCandidate(c, [](PeerStatus) {});  // a refused one is skipped
}

void GroupCallController::flushCandidates(const PairP& pair) {
  // The list is emptied even without a peer, so nothing is added twice.
  const QStringList pending = std::exchange(pair->pending, {});
  if (!pair->peer) return;
  for (const auto& c : pending) pair->peer->addCandidate(c, [](PeerStatus) {});
}

void GroupCallController::onPeerState(const PairP& pair, CallPeerState state) {
  if (!current(pair)) return;
  pair->state = state;
  if (state == CallPeerState::connected) {
    // A connection ends the trouble; the next one is timed from its own start.
    pair->troubleSince.reset();
    _unanswered.remove(pair->participant);
    if (!_connectedAt) _connectedAt = now();
    // A device that answers on a connection is there, whoever named it.
    _roster->vouch(pair->participant, now());
    if (auto* heard = heardOfCurrent()) heard->roster.vouch(pair->participant, now());
    // Done on the first connection only; later changes go out through tellAll and setCamera. The
    // flag also tells dropTroubled that the pair has been connected once.
    if (!pair->mediaTold) {
      pair->mediaTold = true;
      tell(pair);
      GroupCallSignalOut s;
      s.kind = Kind::media;
      s.video = _cameraOn;
      sendTo(pair->participant, s);
    }
  } else if (state == CallPeerState::failed || state == CallPeerState::disconnected) {
    // The first moment is kept: disconnected at 0 seconds and failed at 8 is still timed from 0.
    // States other than connected leave it standing.
    if (!pair->troubleSince) pair->troubleSince = now();
  }
  notify();
}

// More than three in the roster, or traffic saving, lowers the highest step a pair may send.
// Without a roster the size does not count.
GroupVideoStep GroupCallController::top() const {
  const bool many = _roster && _roster->size() > 3;
  return many || (_p.saveTraffic && _p.saveTraffic()) ? GroupVideoStep::sd : GroupVideoStep::hd;
}

// One tick of the sending side: drops dead pairs, then asks each connected peer for its quality
// and fits bitrate and video step to the answer.
void GroupCallController::sample() {
  // A tick whose peer never answered holds the next ones back only so long.
  if (_phase != Phase::active || (_sampling && _samplingSince.msecsTo(now()) < kStuckTickMs)) return;
  // Runs before the pairs are collected, so none that was just dropped is sampled.
  dropTroubled();
  const bool save = _p.saveTraffic && _p.saveTraffic();
  const bool mobile = _p.onMobile && _p.onMobile();
  // Traffic saving wins over the mobile network. The budget is shared by the other participants:
  // with four in the roster, 2,400,000 / 3 leaves 800,000 for each pair.
  int budget = save ? 600'000 : mobile ? 1'200'000 : 2'400'000;
  if (const int n = _roster ? _roster->size() : 0; n >= 2) budget /= n - 1;
  std::vector<PairP> pairs;
  for (auto& [p, pair] : _pairs)
    if (pair->peer && pair->state == CallPeerState::connected) pairs.push_back(pair);
  if (pairs.empty()) return;
  _sampling = true;
  _samplingSince = now();
  auto left = std::make_shared<size_t>(pairs.size());
  const quint64 generation = _generation;
  QPointer<GroupCallController> self(this);
  for (auto& pair : pairs) {
    auto peer = pair->peer;
    peer->quality([this, self, pair, peer, budget, left, generation](std::expected<CallQuality, QString> q) {
      // An answer from an earlier call must not count down or end a tick of the present one.
      if (!self || _generation != generation) return;
      if (!q) {
        log(QStringLiteral("group call sample: ") + q.error());
      } else if (current(pair) && pair->peer == peer) {
        if (auto bitrate = pair->ladder.sample(*q)) peer->setMaxBitrate(*bitrate, [] {});
        // The ladder has taken this reading just above, so the policy sees its new step.
        GroupLinkSample link{q->rttMs, q->lossPercent, q->availableOutgoingBitrate, pair->ladder.step()};
        if (pair->policy.sample(link, budget)) applyStep(pair);
      }
      // A failed reading counts too, otherwise one bad peer would hold the tick open until it is
      // taken as stuck.
      if (--*left == 0) {
        _sampling = false;
        checkAlone();
        notify();
      }
    });
  }
}

// Brings the peer in line with the policy's step. The step still pauses the video without
// detaching the camera, and `sending` remembers that, so the peer is told only when it changes.
void GroupCallController::applyStep(const PairP& pair) {
  if (!pair->peer || !pair->cameraAttached) return;
  if (pair->policy.step() == GroupVideoStep::still) {
    if (pair->sending) {
      pair->sending = false;
      pair->peer->setVideoActive(false);
    }
    return;
  }
  // Set before the video is made active again, so it resumes at the new step.
  pair->peer->setVideoStep(groupCallVideoStep(pair->policy.step(), _videoProfile.height));
  if (!pair->sending) {
    pair->sending = true;
    pair->peer->setVideoActive(true);
  }
}

// One tick of the receiving side: reads every connected peer's statistics, then feeds all levels
// to the speech tracker in a single update and tells the listeners if anything came of it.
void GroupCallController::live() {
  if (_phase != Phase::active || (_living && _livingSince.msecsTo(now()) < kStuckTickMs)) return;
  // Shared by the answers of one tick; `left` counts those still to come, and the last one runs
  // `finish`.
  struct Tick {
    std::vector<std::pair<QString, double>> levels;
    std::optional<double> own;
    bool changed = false;
    size_t left = 0;
  };
  auto tick = std::make_shared<Tick>();
  std::vector<PairP> pairs, troubled;
  for (auto& [p, pair] : _pairs) {
    if (pair->peer && pair->state == CallPeerState::connected)
      pairs.push_back(pair);
    else if (pair->peer && pair->troubleSince)
      troubled.push_back(pair);
    if (pair->state != CallPeerState::connected && _tracker && _tracker->isSpeaking(p.id()))
      // Nothing comes from a pair out of connected: whoever spoke there is silent now, and
      // is not left speaking on the last level heard.
      tick->levels.emplace_back(p.id(), 0.0);
  }
  // A pair in trouble is still counted: whether its packets still trickle in tells a slow
  // far end from one that is gone.
  QPointer<GroupCallController> guard(this);
  // These answers are not part of `left`, so a peer in trouble that never answers does not hold up
  // the tick.
  for (auto& pair : troubled) {
    auto peer = pair->peer;
    peer->liveStats([this, guard, pair, peer, generation = _generation](CallLiveStats stats) {
      if (guard && _generation == generation && current(pair) && pair->peer == peer) countAudio(pair, peer, stats);
    });
  }
  if (pairs.empty() && tick->levels.empty()) return;
  _living = true;
  _livingSince = now();
  tick->left = pairs.size();
  const quint64 generation = _generation;
  QPointer<GroupCallController> self(this);
  auto finish = [this, self, tick, generation] {
    if (!self || _generation != generation) return;
    _living = false;
    // A muted or failed microphone is entered as 0 and not left out, so the own speaking ends when
    // the microphone goes off.
    if (_me && tick->own) tick->levels.emplace_back(_me->id(), _micOn && !_micFailed ? *tick->own : 0.0);
    std::vector<CallSpeechEvent> events;
    if (_tracker && !tick->levels.empty()) events = _tracker->update(tick->levels, now());
    for (const auto& e : events) emit speech(e);
    if (!tick->levels.empty() || !events.empty() || tick->changed) notify();
  };
  // Levels of 0 for pairs out of connected may be waiting even when no peer can be asked.
  if (pairs.empty()) return finish();
  for (auto& pair : pairs) {
    auto peer = pair->peer;
    peer->liveStats([this, self, pair, peer, tick, finish, generation](CallLiveStats stats) {
      if (!self || _generation != generation) return;
      if (current(pair) && pair->peer == peer) {
        const auto& p = pair->participant;
        // A muted far end, one whose statistics name no level (no sound arrived), and one
        // from which no packet arrived since the last reading (its statistics keep the last
        // level heard, as when its app was killed) are silent: left out, they would keep
        // speaking on the last level they had.
        const bool stale = countAudio(pair, peer, stats);
        const bool silent = _muted.value(p, false) || !stats.audioLevelIn || stale;
        tick->levels.emplace_back(p.id(), silent ? 0.0 : *stats.audioLevelIn);
        // The first peer that names the own level is enough for the tick.
        if (!tick->own && stats.audioLevelOut) tick->own = stats.audioLevelOut;
        const bool on = _videoOn.value(p, false);
        // The far camera was switched off after a picture was kept. Watch, picture and failure
        // count start over, so the old picture is not shown for the next opening.
        if (!on && pair->watch.hasKept()) {
          pair->watch = RemoteVideoWatch();
          pair->still.reset();
          pair->stillFailures = 0;
          tick->changed = true;
        }
        pair->watch.expected = on;
        // Statistics without a height or frame count are entered as 0.
        const auto [wanted, state] =
            pair->watch.sample(now(), stats.frameHeight.value_or(0), stats.framesDecoded.value_or(0));
        if (state != pair->remoteVideo) {
          pair->remoteVideo = state;
          tick->changed = true;
        }
        // One capture at a time per pair. Three failures in a row stop further tries, so a picture
        // that cannot be taken is not asked for on every tick.
        if (wanted && !pair->capturing && pair->stillFailures < 3) capture(pair);
      }
      if (--tick->left == 0) finish();
    });
  }
}

// Returns whether the packet count stood still since the last reading of the same peer. 500 after
// 500 is stale; 520 after 500 is not, and moves `audioHeardAt` to now. The first reading of a peer
// has nothing to be compared with and is never stale.
bool GroupCallController::countAudio(const PairP& pair, const std::shared_ptr<CallPeer>& peer,
                                     const CallLiveStats& stats) {
  // Statistics without a count say nothing either way, so the stored reading stays as it is.
  if (!stats.packetsReceived) return false;
  const bool counted = pair->audioCounted.lock() == peer;
  const bool stale = counted && *stats.packetsReceived <= pair->audioPacketsIn;
  // A far end that never sent audio (one without a microphone) is not timed by it.
  if (!stale && *stats.packetsReceived > 0) pair->audioHeardAt = now();
  // Held weakly, just to recognise the peer, so the count does not keep a closed one alive.
  pair->audioCounted = peer;
  pair->audioPacketsIn = *stats.packetsReceived;
  return stale;
}

void GroupCallController::capture(const PairP& pair) {
  auto peer = pair->peer;
  if (!peer) return;
  // Set before the request, so live does not start another one until this is answered.
  pair->capturing = true;
  QPointer<GroupCallController> self(this);
  peer->captureRemoteFrame([this, self, pair](std::optional<QByteArray> frame) {
    pair->capturing = false;
    if (!self) return;
    if (!frame || frame->isEmpty()) {
      ++pair->stillFailures;
      log(QStringLiteral("group call frame: no picture"));
      return;
    }
    // The watch is told the time of the kept picture, and one success clears the earlier failures.
    pair->still = *frame;
    pair->watch.kept(now());
    pair->stillFailures = 0;
    notify();
  });
}

// Marks pairs that have not connected in time as unanswered, then drops those in trouble for too
// long or never connected. Both use the time the pair was made, so a pair can be marked first and
// dropped later.
void GroupCallController::dropTroubled() {
  const QDateTime t = now();
  std::vector<PairP> dropped;
  const qsizetype unanswered = _unanswered.size();
  for (auto& [p, pair] : _pairs) {
    if (!pair->mediaTold && pair->madeAt.msecsTo(t) >= GroupCallTimings::kUnansweredMs)
      _unanswered.insert(p);
    // Silence alone drops nobody; it only shortens the wait of a pair already in trouble. In
    // trouble for 3 seconds with the last audio packet 10 seconds ago, a pair goes now and not at
    // 20.
    const bool silent = pair->audioHeardAt && pair->audioCounted.lock() == pair->peer &&
                        pair->audioHeardAt->msecsTo(t) >= GroupCallTimings::kSilentTroubleMs;
    const bool troubled =
        pair->troubleSince && (silent || pair->troubleSince->msecsTo(t) >= GroupCallTimings::kTroubleMs);
    const bool neverConnected = !pair->mediaTold && pair->madeAt.msecsTo(t) >= GroupCallTimings::kConnectMs;
    // Collected here and erased below, because erasing would break the walk over `_pairs`.
    if (troubled || neverConnected) dropped.push_back(pair);
  }
  if (dropped.empty()) {
    // Nobody was dropped, but a newly marked participant is still a change to show.
    if (_unanswered.size() != unanswered) notify();
    return;
  }
  auto* heard = heardOfCurrent();
  // The pair leaves the map before its close, so late callbacks no longer find it current. Roster
  // and tracker forget the participant too, or it would go on being counted and shown as speaking.
  for (auto& pair : dropped) {
    _pairs.erase(pair->participant);
    _roster->leave(pair->participant, t);
    // Nor is the call offered again for its sake once this device has left it.
    if (heard) heard->roster.leave(pair->participant, t);
    if (_tracker) _tracker->remove(pair->participant.id());
    pair->close(*_p.clock);
  }
  // Those outside the call stop counting the dropped ones once they hear who is left.
  reannounce();
  // Comes after all drops, so it judges by the pairs that are left.
  checkAlone();
  notify();
}

}  // namespace orlind::app::calls
