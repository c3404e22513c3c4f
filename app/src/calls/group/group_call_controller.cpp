/*
 * Runs one group call at a time as a set of pairs, one for each other participant it connects to,
 * and remembers for each chat the call it has heard of. Signals are first noted for their chat;
 * then a ring may start ringing here, or a signal of the current call changes the roster and the
 * pairs. Starting and joining go through `enter`, which sets up fresh call data, to the active
 * phase and its timers. `end` tears this down, records the call and returns to idle. _generation
 * steps on entering and ending, so an answer meant for an earlier call can be told apart and
 * dropped.
 */
#include "calls/group/group_call_controller.h"

#include <QSet>

#include <algorithm>

#include "calls/group/group_call_pair.h"
#include "shell/startup_log.h"

namespace orlind::app::calls {

using Kind = GroupCallSignalKind;

GroupCallController::GroupCallController(GroupCallControllerParts parts, QObject* parent)
    : QObject(parent), _p(std::move(parts)) {
  // The clock, the media and the audio router have defaults; the transport has none and must be
  // given.
  if (!_p.clock) _p.clock = systemSimulationClock();
  if (!_p.media) _p.media = std::make_shared<NoGroupCallMedia>();
  if (!_p.audio) _p.audio = std::make_shared<CallAudioRouter>();
  _subscription = connect(_p.transport, &GroupCallTransport::signalReceived, this,
                          [this](const GroupCallSignalIn& s) { onSignal(s); });
  QPointer<GroupCallController> self(this);
  // The answer may come later, so it checks that the controller still exists and is not disposed.
  // Until _me is known onSignal drops what arrives.
  _p.transport->me([self](GroupCallParticipant me) {
    if (!self || self->_disposed) return;
    self->_me = me;
    self->_tracker.emplace(me.id());
  });
}

GroupCallController::~GroupCallController() { dispose(); }

void GroupCallController::log(const QString& text) const {
  if (_p.log)
    _p.log(text);
  else
    startupLog(text);
}

QList<GroupCallParticipant> GroupCallController::participants() const {
  return _roster ? _roster->participants() : QList<GroupCallParticipant>{};
}

QStringList GroupCallController::participantIds() const {
  QStringList out;
  for (const auto& p : participants()) out << p.id();
  return out;
}

QString GroupCallController::cameraErrorName() const {
  if (!_cameraError) return {};
  return *_cameraError == CallCameraErrorKind::denied ? QStringLiteral("denied") : QStringLiteral("unavailable");
}

// An empty result here and in the readers below means there is no pair with that participant,
// which is not the same as a pair in a bad state.
std::optional<CallPeerState> GroupCallController::pairState(const GroupCallParticipant& p) const {
  auto pair = pairOf(p);
  return pair ? std::optional<CallPeerState>(pair->state) : std::nullopt;
}

std::shared_ptr<CallVideoRenderers> GroupCallController::pairRenderers(const GroupCallParticipant& p) const {
  auto pair = pairOf(p);
  return pair && pair->peer ? pair->peer->renderers() : nullptr;
}

std::optional<RemoteVideoState> GroupCallController::remoteVideo(const GroupCallParticipant& p) const {
  auto pair = pairOf(p);
  return pair ? std::optional<RemoteVideoState>(pair->remoteVideo) : std::nullopt;
}

std::optional<QByteArray> GroupCallController::still(const GroupCallParticipant& p) const {
  auto pair = pairOf(p);
  return pair ? pair->still : std::nullopt;
}

std::optional<GroupVideoStep> GroupCallController::videoStep(const GroupCallParticipant& p) const {
  auto pair = pairOf(p);
  return pair ? std::optional<GroupVideoStep>(pair->policy.step()) : std::nullopt;
}

std::optional<int> GroupCallController::audioStep(const GroupCallParticipant& p) const {
  auto pair = pairOf(p);
  return pair ? std::optional<int>(pair->ladder.step()) : std::nullopt;
}

std::shared_ptr<CallVideoRenderers> GroupCallController::ownRenderers() const { return _p.media->renderers(); }

// ---- Timers ----

void GroupCallController::arm(Timer& slot, int ms, std::function<void()> fn) {
  // A slot holds one timer, so arming it again replaces the one still waiting.
  stop(slot);
  QPointer<GroupCallController> self(this);
  // Points at the slot itself, so the closure can empty it before running fn. That lets fn arm the
  // same slot anew; the check of `self` keeps the pointer from being used after the controller is
  // gone.
  Timer* where = &slot;
  slot = _p.clock->schedule(ms, [self, where, fn] {
    if (!self) return;
    where->reset();
    fn();
  });
}

void GroupCallController::stop(Timer& slot) {
  if (slot) _p.clock->cancel(*slot);
  slot.reset();
}

void GroupCallController::every(Timer& slot, int ms, std::function<void()> tick) {
  Timer* where = &slot;
  arm(slot, ms, [this, where, ms, tick] {
    every(*where, ms, tick);  // re-armed first, so a tick that ends the call stops it
    tick();
  });
}

void GroupCallController::startTimers() {
  // The flag ties this start to a single stop in `end` or `dispose`.
  if (!_routerStarted) {
    _routerStarted = true;
    _p.audio->start([] {});
  }
  every(_announceTimer, GroupCallTimings::kAnnounceMs, [this] {
    if (_phase == Phase::active) sendJoin();
  });
  every(_sampleTimer, GroupCallTimings::kSampleMs, [this] { sample(); });
  every(_tellTimer, GroupCallTimings::kTellMs, [this] { tellAll(); });
  every(_liveTimer, GroupCallTimings::kLiveMs, [this] { live(); });
  checkAlone();
}

void GroupCallController::stopTimers() {
  for (Timer* t : {&_ringTimer, &_aloneTimer, &_announceTimer, &_sampleTimer, &_liveTimer,
                   &_tellTimer, &_cameraNoticeTimer, &_reannounceTimer})
    stop(*t);
  // Otherwise a request held back in one call would be sent in the next.
  _reannounceDue = false;
}

void GroupCallController::checkAlone() {
  const bool alone = !_roster || _roster->others().isEmpty();
  if (_phase != Phase::active || !alone) return stop(_aloneTimer);
  // A running timer is left as it is: this is called after signals of the call, and arming anew
  // each time would keep putting off the end.
  if (_aloneTimer) return;
  arm(_aloneTimer, GroupCallTimings::kAloneMs, [this] {
    if (_phase != Phase::active || (_roster && !_roster->others().isEmpty())) return;
    // Nobody answered here for a minute: whoever the others still think is in this call,
    // this device does not offer it again.
    if (heardOfCurrent()) _heard.erase(*_chatId);
    // From now on `remember` ignores signals of this call, so it is not offered again. Done before
    // `end`, which clears both ids.
    _endedAlone.insert_or_assign(*_chatId, *_callId);
    end(_connectedAt ? CallOutcome::answered : CallOutcome::noAnswer);
  });
}

// ---- Sending ----

void GroupCallController::send(const QStringList& recipients, const GroupCallSignalOut& signal,
                               std::function<void()> answered) {
  // With no call there is nothing to send, but whoever waits on `answered` is still told.
  if (!_chatId || !_callId) {
    if (answered) answered();
    return;
  }
  QPointer<GroupCallController> self(this);
  const Kind kind = signal.kind;
  _p.transport->send(
      *_chatId, *_callId, recipients, signal,
      [self, kind, answered = std::move(answered)](TransportResult<std::monostate> r) {
        if (self && !r)
          self->log(QStringLiteral("group call signal ") + groupSignalKindName(kind) +
                    QStringLiteral(": ") + r.error().text());
        // Runs after a failed send too: it says the attempt is over, not that the signal arrived.
        if (answered) answered();
      });
}

void GroupCallController::sendTo(const GroupCallParticipant& p, GroupCallSignalOut signal) {
  signal.toDevice = p.deviceId;
  send({p.userId}, signal);
}

void GroupCallController::sendJoin(std::optional<GroupCallParticipant> to) {
  GroupCallSignalOut s;
  s.kind = Kind::join;
  s.video = _cameraOn;
  if (_roster) s.roster = _roster->announce();
  if (to)
    sendTo(*to, s);
  else
    send({}, s);
}

void GroupCallController::tellOfCall(const QStringList& userIds) {
  if (_phase != Phase::active || _disposed) return;
  // Only the user is known here, not a device, so the device goes out as 0.
  for (const QString& userId : userIds) sendJoin(GroupCallParticipant{userId, 0});
}

void GroupCallController::reannounce() {
  // The first request is sent at once and opens a window; those inside it merge into one at its
  // end. Three requests in quick succession therefore make two joins.
  if (_reannounceTimer) {
    _reannounceDue = true;
    return;
  }
  sendJoin();
  arm(_reannounceTimer, GroupCallTimings::kReannounceMs, [this] {
    // The flag is cleared before the call, and `arm` has already emptied the slot, so this
    // reannounce sends and opens a new window instead of marking itself as due.
    if (std::exchange(_reannounceDue, false) && _phase == Phase::active) reannounce();
  });
}

static_assert(GroupCallTimings::kAnswerListMs + GroupCallTimings::kReannounceMs <
                  GroupCallRoster::kFreshMs,
              "an answer, even one held back, reaches those outside before they drop this device");

void GroupCallController::answerList(const GroupCallParticipant& from, const QDateTime& t) {
  // Kept per sender. A sender not yet in the map gets an invalid time, so its first list is
  // answered.
  QDateTime& last = _listAnsweredAt[from];
  // A clock that ran back leaves no window open.
  if (last.isValid() && last <= t && last.msecsTo(t) < GroupCallTimings::kAnswerListMs) return;
  last = t;
  reannounce();
}

// ---- Intake ----

void GroupCallController::onSignal(const GroupCallSignalIn& s) {
  if (_disposed || !_me || s.from == *_me) return;
  const QDateTime t = now();
  // Noted before the phase is looked at, so calls in other chats stay known while this device is
  // busy in one.
  remember(s, t);
  // Chat and call id must both match; a late signal of an earlier call in the same chat is not
  // current.
  const bool current = _phase != Phase::idle && _chatId == s.chatId && _callId == s.callId;
  if (s.fromOwnDevice) {
    // Answered or declined on another device of this account.
    if (current && _phase == Phase::ringing && (s.kind == Kind::join || s.kind == Kind::decline)) {
      // Reset directly and not through `end`: this device records no outcome and sends nothing,
      // since another device of the account has dealt with the ring.
      stop(_ringTimer);
      _phase = Phase::idle;
      _chatId.reset();
      _callId.reset();
      _roster.reset();
      _ringer.reset();
      ++_generation;
      notify();
    }
    return;
  }
  // Only a ring can start ringing; a join heard while idle just updates what is known of the chat.
  // During a call, signals of other calls go no further than `remember`.
  if (_phase == Phase::idle) {
    if (s.kind == Kind::ring) return ring(s);
  } else if (current) {
    onCurrent(s, t);
    // onCurrent may have ended the call, and then there is no roster left to check.
    if (_phase != Phase::idle) checkAlone();
  }
  notify();
}

void GroupCallController::onCurrent(const GroupCallSignalIn& s, const QDateTime& t) {
  switch (s.kind) {
    case Kind::ring:
    case Kind::join: {
      _videoOn[s.from] = s.video;
      // The sent time, or now when that is later: a sent time ahead of now (a clock ahead,
      // or a lie) counts as now, so nobody keeps a call alive from the future.
      const QDateTime at = t;
      const auto added = _roster->join(s.from, s.roster, at);
      if (_phase != Phase::active) {
        // While it rings here nothing connects yet: the members' own lists say who is in it.
        if (s.kind == Kind::join) _roster->leaveUnnamed(s.from, s.roster, at);
        break;
      }
      // One list can bring in several members at once. Those already in the roster are not in
      // `added`, so they are not connected a second time.
      for (const auto& p : added) connectTo(p);
      // A join sent to this device alone: the sender waits for an offer that it never got.
      if (!s.note.isEmpty()) {
        auto pair = pairOf(s.from);
        // Offered again only by the pair's offering side, and only while no answer has been set; a
        // pair that has its answer is left alone.
        if (pair && pair->offerer && !pair->remoteSet) offer(pair, true);
      }
      // A list that leaves this device out makes those outside the call stop counting it:
      // this device says it is here.
      if (s.kind == Kind::join && !s.roster.contains(*_me)) answerList(s.from, t);
      break;
    }
    case Kind::leave: return onLeaveSignal(s, t);
    case Kind::decline: break;
    case Kind::offer:
      _videoOn[s.from] = s.video;
      // While it rings here an offer updates the camera flag and nothing more, since there are no
      // pairs before joining.
      if (_phase == Phase::active) onOffer(s);
      break;
    case Kind::answer: {
      _videoOn[s.from] = s.video;
      auto pair = pairOf(s.from);
      // An answer counts only on a pair where this device made the offer.
      if (pair && pair->offerer) onAnswer(pair, s.sdp);
      break;
    }
    case Kind::ice: {
      onMarkers(s.from, s.candidates);
      QStringList plain;
      for (const auto& c : s.candidates)
        if (!c.startsWith(QLatin1String("orlind-gmedia:"))) plain << c;
      // Marker texts travel among the candidates. They went to onMarkers above, and a signal made
      // of nothing else brings the pair no candidates.
      if (auto pair = pairOf(s.from); pair && !plain.isEmpty()) onCandidates(pair, plain);
      break;
    }
    case Kind::media: _videoOn[s.from] = s.video; break;
  }
}

void GroupCallController::onLeaveSignal(const GroupCallSignalIn& s, const QDateTime& t) {
  const bool owner = _p.isOwner && _p.isOwner(*_chatId, s.from.userId);
  // A leave from whoever rang here, or from the chat's owner, ends the call for this device too.
  // Checked before the roster is touched, because `end` discards it.
  if ((_ringer && s.from == *_ringer) || owner) return end(_connectedAt ? CallOutcome::answered : CallOutcome::missed);
  _roster->leave(s.from, t);
  removePair(s.from);
  if (_tracker) _tracker->remove(s.from.id());
  _muted.remove(s.from);
  // Everyone left before it was picked up, so the ringing stops as a missed call.
  if (_phase == Phase::ringing && _roster->size() == 0) end(CallOutcome::missed, false);
}

void GroupCallController::ring(const GroupCallSignalIn& s) {
  // Entered even when it will not ring, because `end` below needs the chat and call ids to record
  // the missed call.
  enter(s.chatId, s.callId, false, s.video);
  _ringer = s.from;
  _videoOn[s.from] = s.video;
  _roster->ring(s.from, s.sentAt.isValid() ? s.sentAt : now());
  const bool busy = _p.inOneToOneCall && _p.inOneToOneCall();
  // Rings only for a fresh ring, with no device of this user in the call already and no one-to-one
  // call going on.
  if (!s.stale && !_roster->hasUser(_me->userId) && !busy) {
    _phase = Phase::ringing;
    // Lets the timeout recognise its own ring if another call has taken the place of this one.
    const quint64 generation = _generation;
    arm(_ringTimer, GroupCallTimings::kRingMs, [this, generation] {
      if (_generation == generation && _phase == Phase::ringing) end(CallOutcome::missed, false);
    });
    notify();
    return;
  }
  if (_p.ringSkipped) _p.ringSkipped();
  end(CallOutcome::missed, false);
}

void GroupCallController::enter(const QString& chatId, const QByteArray& callId, bool outgoing, bool video) {
  // Needs _me, which the roster is built from, so callers make sure of it first. What belonged to
  // the previous call is cleared here, not merged.
  ++_generation;
  _chatId = chatId;
  _callId = callId;
  _outgoing = outgoing;
  _video = video;
  _startedAt = now();
  _connectedAt.reset();
  _roster.emplace(*_me);
  _videoOn.clear();
  _muted.clear();
  _listAnsweredAt.clear();
  _unanswered.clear();
}

void GroupCallController::remember(const GroupCallSignalIn& s, const QDateTime& now) {
  const QDateTime t = now;  // as for the roster of the current call
  // A call this device ended after being alone in it stays forgotten; another call in the same
  // chat has a different id and passes.
  if (const auto e = _endedAlone.find(s.chatId); e != _endedAlone.end() && e->second == s.callId)
    return;
  auto it = _heard.find(s.chatId);
  if (it == _heard.end() || it->second.callId != s.callId) {
    // One call is kept per chat, and a new id replaces the old. Only a ring or a join may do that,
    // so a straggling leave or candidate of an old call cannot push out the present one.
    if (s.kind != Kind::ring && s.kind != Kind::join) return;
    // Only the ring that made the call known names who started it; a later one proves nothing.
    std::optional<GroupCallParticipant> ringer;
    if (s.kind == Kind::ring) ringer = s.from;
    it = _heard.insert_or_assign(s.chatId, Heard{s.callId, GroupCallRoster(*_me), s.video, ringer}).first;
  }
  if (s.kind == Kind::ring || s.kind == Kind::join) {
    it->second.roster.join(s.from, s.roster, t);
    // A member's join gives everyone it has in the call now.
    if (s.kind == Kind::join) it->second.roster.leaveUnnamed(s.from, s.roster, t);
  } else if (s.kind == Kind::leave)
    it->second.roster.leave(s.from, t);
}

GroupCallController::Heard* GroupCallController::heardOfCurrent() {
  // The pointer leads into the map's entry and holds only until that entry is erased.
  if (!_chatId || !_callId) return nullptr;
  const auto it = _heard.find(*_chatId);
  return it == _heard.end() || it->second.callId != *_callId ? nullptr : &it->second;
}

std::optional<GroupCallParticipant> GroupCallController::starter() const {
  // The participant whose ring was taken here comes first; a call joined without ringing falls
  // back on what was heard of it.
  if (_ringer) return _ringer;
  if (_phase == Phase::idle || !_chatId) return std::nullopt;
  const auto it = _heard.find(*_chatId);
  if (it == _heard.end() || it->second.callId != _callId) return std::nullopt;
  return it->second.ringer;
}

std::optional<GroupCallHeard> GroupCallController::heardIn(const QString& chatId) const {
  auto it = _heard.find(chatId);
  if (it == _heard.end() || !it->second.roster.alive(now())) return std::nullopt;
  // The call this device is in, or that rings here, is not offered as one to join.
  if (_phase != Phase::idle && _chatId == chatId) return std::nullopt;
  return GroupCallHeard{chatId, it->second.callId, it->second.roster.vouched(), it->second.video};
}

// ---- Operations ----

void GroupCallController::start(const QString& chatId, const QString& notice, bool video) {
  if (_phase != Phase::idle || _disposed) return;
  _p.transport->me([this](GroupCallParticipant me) { _me = me; });
  // `start` goes on only if the identity is known by now, from this request or an earlier one.
  if (!_me) return;
  enter(chatId, newCallId(now()), true, video);
  _ringer = _me;
  _roster->joinMe(now());
  _phase = Phase::active;
  startTimers();
  notify();
  GroupCallSignalOut ringSignal;
  ringSignal.kind = Kind::ring;
  ringSignal.video = video;
  // Sent before the microphone is opened, so the others ring without waiting for it.
  send({}, ringSignal);
  QPointer<GroupCallController> self(this);
  _p.transport->announce(chatId, *_callId, notice, video, [self](TransportResult<std::monostate> r) {
    if (self && !r) self->log(QStringLiteral("group call notice: ") + r.error().text());
  });
  // Taken after `enter` has stepped it. If the call ends while the microphone is opening, the
  // numbers differ and the camera is not switched on.
  const quint64 generation = _generation;
  openMic([this, self, generation, video] {
    if (self && video && _generation == generation && _phase == Phase::active) setCamera(true);
  });
}

void GroupCallController::joinHeard(const QString& chatId, bool video) {
  if (auto h = heardIn(chatId)) join(video, h);
}

void GroupCallController::join(bool video, const std::optional<GroupCallHeard>& heard) {
  if (_disposed) return;
  if (!_me) _p.transport->me([this](GroupCallParticipant me) { _me = me; });
  if (!_me) return;
  // Two ways in: a heard call while idle, which takes over the members already known, or the call
  // that is ringing, for which `heard` is not needed. In any other phase nothing happens.
  if (heard && _phase == Phase::idle) {
    enter(heard->chatId, heard->callId, false, heard->video);
    if (auto* h = heardOfCurrent()) _roster->adopt(h->roster, now());
  } else if (_phase != Phase::ringing) {
    return;
  }
  if (_roster->full()) return;
  joinNow(video);
}

void GroupCallController::joinNow(bool video) {
  stop(_ringTimer);
  _roster->joinMe(now());
  _phase = Phase::active;
  startTimers();
  notify();
  const quint64 generation = _generation;
  QPointer<GroupCallController> self(this);
  openMic([this, self, generation, video] {
    // Opening the microphone may take a while, and by now the call may be over or replaced.
    if (!self || _generation != generation || _phase != Phase::active) return;
    if (video) setCamera(true);
    // The join and the pairs wait for the microphone's answer, so its outcome is known before the
    // others are connected.
    sendJoin();
    for (const auto& p : _roster->others()) connectTo(p);
    // A failed microphone is told right away, without waiting for the next turn of the tell timer.
    if (_micFailed) tellAll();
  });
}

void GroupCallController::leave() {
  leave({});
}

void GroupCallController::leave(std::function<void()> said) {
  if (_phase != Phase::active) {
    // Run even when there is no call to leave, so the caller's next step is not held up.
    if (said) said();
    return;
  }
  // Answered if it ever connected; canceled if this device started it and it never did; failed if
  // it was joined and never did.
  end(_connectedAt ? CallOutcome::answered
      : _outgoing  ? CallOutcome::canceled
                   : CallOutcome::failed,
      true, std::move(said));
}

void GroupCallController::decline() {
  if (_phase != Phase::ringing) return;
  GroupCallSignalOut s;
  s.kind = Kind::decline;
  // Must go out before `end`, since `send` needs the ids that `end` clears.
  send({}, s);
  end(CallOutcome::declined, false);
}

void GroupCallController::end(CallOutcome outcome, bool announceLeave, std::function<void()> said) {
  // Copied because the members are reset before the function is done; the leave below still goes
  // out under the members' own ids.
  const auto chatId = _chatId;
  const auto callId = _callId;
  const auto startedAt = _startedAt;
  if (_phase == Phase::active && announceLeave) {
    GroupCallSignalOut s;
    s.kind = Kind::leave;
    // `said` is handed to the send and left empty, so it runs once: when the leave has been
    // answered, or at the bottom if none was sent.
    send({}, s, std::exchange(said, nullptr));
  }
  ++_generation;
  if (_roster) _roster->leaveMe();
  stopTimers();
  // Moved out first, so anything that looks up a pair while these are closing finds none.
  auto pairs = std::exchange(_pairs, {});
  for (auto& [p, pair] : pairs) pair->close(*_p.clock);
  releaseMedia();
  if (_routerStarted) {
    _p.audio->stop();
    _routerStarted = false;
  }
  _micOn = true;
  _assistants.clear();
  _sampling = _living = false;
  // A clock set back during the call would give a negative length, which becomes 0. A call from
  // 10:00:00 to 10:01:30 gives 90000 ms.
  const qint64 duration = _connectedAt ? std::max<qint64>(0, _connectedAt->msecsTo(now())) : 0;
  if (chatId && callId && _p.calls) {
    QPointer<GroupCallController> self(this);
    _p.calls->recordCall(*callId, outcome, _outgoing, *chatId, startedAt.value_or(now()),
                         outcome == CallOutcome::answered ? duration : 0, [self](TransportResult<ChatMessage> r) {
                           if (self && !r) self->log(QStringLiteral("group call line: ") + r.error().text());
                         });
  }
  _phase = Phase::idle;
  _chatId.reset();
  _callId.reset();
  _ringer.reset();
  _roster.reset();
  // After the resets, so listeners already see an idle controller, and before `said`.
  notify();
  if (said) said();
}

namespace {
TileVideoState tileVideo(const std::optional<RemoteVideoState>& state) {
  // No pair is shown the same way as video that is off.
  if (!state) return TileVideoState::off;
  switch (*state) {
    case RemoteVideoState::off: return TileVideoState::off;
    case RemoteVideoState::live: return TileVideoState::live;
    case RemoteVideoState::frozen: return TileVideoState::frozen;
  }
  return TileVideoState::off;
}
}  // namespace

std::vector<MeetingTile> GroupCallController::tiles(const std::function<QString(const QString&)>& nameOf) const {
  GroupCallTileInputs in;
  if (_me) {
    in.meId = _me->id();
    in.meUserId = _me->userId;
  }
  in.active = _phase == Phase::active;
  in.hasTracker = _tracker.has_value();
  auto listen = [&](const QString& id) {
    // Without a tracker no levels are entered, and hasTracker tells the tile builder so.
    if (!_tracker) return;
    if (_tracker->isSpeaking(id)) in.speaking.insert(id);
    in.levels.insert(id, _tracker->level(id));
  };
  if (in.meId) listen(*in.meId);
  in.micOn = _micOn;
  in.micFailed = _micFailed;
  in.cameraOn = _cameraOn;
  // Held in a local, so the raw pointer put into `in` stays valid until the tiles are built.
  const auto own = ownRenderers();
  in.localRenderers = own.get();
  for (const auto& p : participants()) {
    if (_me && p == *_me) continue;
    GroupCallTileInputs::Other o;
    o.id = p.id();
    o.userId = p.userId;
    o.muted = muted(p);
    o.unanswered = _unanswered.contains(p);
    listen(o.id);
    // Without a pair `o.pair` stays empty, which keeps "not connected to yet" apart from a pair
    // that is not connected.
    if (const auto state = pairState(p)) {
      GroupCallTileInputs::Pair pair;
      pair.connected = *state == CallPeerState::connected;
      pair.remoteVideo = tileVideo(remoteVideo(p));
      pair.still = still(p);
      pair.renderers = pairRenderers(p).get();
      pair.ladderStep = audioStep(p).value_or(0);
      o.pair = pair;
    }
    in.others.push_back(std::move(o));
  }
  // Gives the tiles a steady order: by user, then by the number after the last colon of the id.
  // Compared as numbers, device 9 comes before 10; as text it would come after.
  std::sort(in.others.begin(), in.others.end(), [](const auto& a, const auto& b) {
    return a.userId != b.userId ? a.userId < b.userId : a.id.section(':', -1).toUInt() < b.id.section(':', -1).toUInt();
  });
  in.assistants = _assistants;
  return groupCallTiles(in, nameOf);
}

void GroupCallController::setAssistants(const std::vector<MeetingTile>& assistants) {
  std::vector<MeetingTile> kept;
  kept.reserve(assistants.size());
  QSet<QString> ids;
  for (const MeetingTile& t : assistants) {
    // Tiles of another kind are dropped, and of several with the same id the first is kept.
    if (t.kind != MeetingTileKind::assistant || ids.contains(t.id)) continue;
    ids.insert(t.id);
    kept.push_back(t);
  }
  _assistants = std::move(kept);
  notify();
}

void GroupCallController::dispose() {
  if (_disposed) return;
  // Set before the teardown, so a late answer from the transport already finds the controller
  // disposed.
  _disposed = true;
  disconnect(_subscription);
  if (_routerStarted) {
    _p.audio->stop();
    _routerStarted = false;
  }
  // Unlike `end`, this sends no leave, records no call and notifies nobody; it only lets go of the
  // router, the timers, the pairs and the media.
  stopTimers();
  auto pairs = std::exchange(_pairs, {});
  for (auto& [p, pair] : pairs) pair->close(*_p.clock);
  releaseMedia();
}

}  // namespace orlind::app::calls
