/*
 * Runs the secretary and the AI experts of the meeting this device is in. The device is either the
 * organizer, having started the secretary itself, or a participant answering another member's ask.
 * Call changes come in through onCall and messages through onIncoming; both work on the same
 * members, and notify() tells the views. Replies arrive later, so they are guarded by the _alive
 * token and, where it matters, by a check that the secretary is still the same one. When a meeting
 * ends, its organizer moves to _summarySecretary, which waits for late parts and the summary until
 * it is published or dismissed.
 */
#include "features/meetings/meeting_assistants.h"

#include "data/meetings/meeting_post.h"
#include "data/meetings/meeting_summary.h"
#include "data/meetings/secretary_session.h"
#include "data/meetings/speech_segments.h"
#include "features/meetings/assistant_call.h"
#include "l10n_catalogue.h"
#include "shell/startup_log.h"

namespace orlind::app {

namespace {

// Runs `f` only while the controller that made it is alive.
template <class F>
auto alive(const std::shared_ptr<bool>& token, F f) {
  // The callback holds the token weakly, so it does not keep it alive. Once dispose() has dropped
  // the token, a late reply does nothing, and a caller's `done` wrapped inside is not called
  // either.
  return [w = std::weak_ptr<bool>(token), f = std::move(f)](auto&&... args) mutable {
    if (w.expired()) return;
    f(std::forward<decltype(args)>(args)...);
  };
}

QString errorText(const MessagingError& e) {
  return e.message;
}

// The default result is success, so finish(done) alone reports a request that had nothing to do as
// done.
void finish(const DoneReply& done, Done r = {}) {
  if (done) done(std::move(r));
}

}  // namespace

QString refusalName(AssistantRefusal r) {
  switch (r) {
    case AssistantRefusal::notInCall:
      return QStringLiteral("notInCall");
    case AssistantRefusal::noBot:
      return QStringLiteral("noBot");
    case AssistantRefusal::tooMany:
      return QStringLiteral("tooMany");
    case AssistantRefusal::otherOrganizer:
      return QStringLiteral("otherOrganizer");
  }
  return {};
}

// The error note for a refusal; its reason is the text the views take.
static MeetingError shownRefusal(AssistantRefusal r) {
  // The two refusals with a kind of their own carry the reasons that meetingErrorOfReason turns
  // back into the same kind; the others are plain failures named by refusalName.
  switch (r) {
    case AssistantRefusal::noBot:
      return {MeetingError::Kind::noBot, QStringLiteral("no_bot")};
    case AssistantRefusal::tooMany:
      return {MeetingError::Kind::tooMany, QStringLiteral("too_many")};
    default:
      return {MeetingError::Kind::failure, refusalName(r)};
  }
}

MeetingError meetingErrorOfReason(const QString& reason) {
  if (reason == QLatin1String("too_many")) return {MeetingError::Kind::tooMany, reason};
  if (reason == QLatin1String("no_bot")) return {MeetingError::Kind::noBot, reason};
  return {MeetingError::Kind::failure, reason};
}

QString ExpertSeat::nameIn(const QString& language) const {
  // An empty name counts as none: with {"en": "Lawyer", "uk": ""}, "uk" gives "Lawyer", and with
  // no English name either the role id is shown.
  if (const QString n = names.value(language); !n.isEmpty()) return n;
  if (const QString n = names.value(QStringLiteral("en")); !n.isEmpty()) return n;
  return role;
}

MeetingAssistants::MeetingAssistants(MeetingAssistantsParts parts, QObject* parent)
    : QObject(parent), _p(std::move(parts)) {
  if (!_p.voice) _p.voice = std::make_shared<NoExpertVoice>();
  if (_p.wire) {
    _sub = connect(_p.wire, &MeetingWire::received, this,
                   [this](const ReceivedMeeting& in) { onIncoming(in); });
  }
  if (_p.call) {
    _callSub = connect(_p.call, &AssistantCall::changed, this, [this] { onCall(); });
    // A controller made while a call already runs takes that call's meeting now; it would
    // otherwise wait for the call's next change, which may never come.
    onCall();
  }
}

MeetingAssistants::~MeetingAssistants() {
  dispose();
}

void MeetingAssistants::dispose() {
  // The destructor calls this too, so a second call has to do nothing.
  if (_disposed) return;
  _disposed = true;
  disconnect(_sub);
  disconnect(_callSub);
  if (_liveTimer && _p.timers) _p.timers->cancel(*_liveTimer);
  _liveTimer.reset();
  // Nothing is sent and the meeting is not ended; own speech stops, since nobody will
  // carry it any more.
  if (_ownSpeech) _ownSpeech->close();
  _ownSpeech.reset();
  hush();
  // Last step: from here on the replies still under way find the token expired and are dropped.
  _alive.reset();
}

// ---- helpers ----

QString MeetingAssistants::lang() const {
  return _p.language ? _p.language() : QStringLiteral("en");
}

QString MeetingAssistants::nameOf(const QString& chat, const QString& user) const {
  return _p.nameOf ? _p.nameOf(chat, user) : user;
}

qint64 MeetingAssistants::now() const {
  if (_p.clock) return _p.clock();
  return QDateTime::currentMSecsSinceEpoch();
}

MeetingClock MeetingAssistants::clockFn() const {
  if (_p.clock) return _p.clock;
  return [] { return QDateTime::currentMSecsSinceEpoch(); };
}

// The secretaries' timers run on the same clock as the controller's.
MeetingTimer MeetingAssistants::meetingTimer() const {
  const std::shared_ptr<SimulationClock> timers = _p.timers;
  if (!timers) return eventLoopTimer();
  return [timers](std::chrono::milliseconds delay, std::function<void()> fn) {
    const SimulationClock::TimerId id =
        timers->schedule(static_cast<int>(delay.count()), std::move(fn));
    // The cancel function holds the clock weakly, so a handle that is kept around does not keep
    // the clock alive.
    return SpeechSubscription([w = std::weak_ptr<SimulationClock>(timers), id] {
      if (auto t = w.lock()) t->cancel(id);
    });
  };
}

QDateTime MeetingAssistants::deviceNow() const {
  return _p.timers ? _p.timers->now().toUTC() : QDateTime::currentDateTimeUtc();
}

void MeetingAssistants::log(const QString& text) const {
  if (_p.log)
    _p.log(text);
  else
    startupLog(text);
}

void MeetingAssistants::sendCounted(const QString& chat, const MeetingMessage& m, DoneReply done) {
  // Without a wire the caller gets an error through `done`, so a chain waiting on this send still
  // goes on.
  if (!_p.wire) return finish(done, std::unexpected(MessagingError::badState("no meeting wire")));
  _p.wire->send(chat, m, m.fileName(next()), std::move(done));
}

std::optional<QString> MeetingAssistants::organizerId() const {
  // The device's own secretary comes first; otherwise the organizer is the member whose ask is on
  // show.
  if (_organizer && _p.call) return _p.call->me();
  if (_pendingAsk) return _pendingAsk->organizer;
  return std::nullopt;
}

bool MeetingAssistants::canAddAssistants() const {
  if (!canStartSecretary()) return false;
  // Once the secretary runs, the bot chat found at its start decides; before that, hasBotChat()
  // does.
  return _organizer ? _botChatId.has_value() : hasBotChat();
}

bool MeetingAssistants::canStartSecretary() const {
  if (!_p.call || !_p.call->inCall()) return false;
  // Another member's ask on show blocks a second secretary. The device's own running secretary
  // does not, so this stays true while it runs.
  return !(_pendingAsk && !_organizer);
}

std::vector<ExpertSeat> MeetingAssistants::experts() const {
  return _seats;
}

// A withdrawn consent closes the source inside the secretary.
bool MeetingAssistants::hearingOwnSpeech() const {
  return _ownSpeech && !_ownSpeech->closed();
}

// ---- the plan ----

void MeetingAssistants::planFor(const QString& chatId, bool secretary, const QStringList& experts,
                                const std::optional<QDateTime>& now) {
  // A plan with no chat, or with neither secretary nor experts, clears the earlier one; experts
  // past kMaxExperts are cut off.
  if (!chatId.isEmpty() && (secretary || !experts.isEmpty())) {
    _plan =
        AssistantPlan{now.value_or(deviceNow()), chatId, secretary, experts.mid(0, kMaxExperts)};
  } else {
    _plan.reset();
  }
  notify();
  // With a meeting already running there may be no further call change to start the plan, so it is
  // tried at once.
  if (_meetingId) runPlan();
}

std::optional<AssistantPlan> MeetingAssistants::take(const QString& chatId, const QDateTime& now) {
  // A plan for another chat stays in place for its own call.
  if (!_plan || _plan->chatId != chatId) return std::nullopt;
  std::optional<AssistantPlan> plan = std::move(_plan);
  _plan.reset();
  notify();
  // The plan is already removed here, so a stale one is not tried again. One exactly kPlanValidS
  // seconds old still counts.
  if (plan->plannedAt.secsTo(now) > kPlanValidS) return std::nullopt;
  return plan;
}

void MeetingAssistants::runPlan() {
  // Until this device is in a call of the planned chat, the plan is kept and nothing is started.
  if (!_plan || !_chatId || _plan->chatId != *_chatId || !_p.call || !_p.call->inCall()) return;
  const auto plan = take(*_chatId, deviceNow());
  if (!plan) return;  // a stale plan is dropped
  runPlanStep(plan->experts, plan->secretary);
}

void MeetingAssistants::runPlanStep(QStringList experts, bool secretary) {
  // Experts are added one after another, each from the reply to the one before: for {a, b}, the
  // reply for a starts a step with {b}, and the reply for b ends the chain. The first error or
  // refusal ends it as well, and the remaining experts are not tried.
  auto onResult = alive(_alive, [this, experts, secretary](MessagingResult<Refusal> r) {
    if (!r) return log("meeting: planned assistants not started (" + errorText(r.error()) + ")");
    if (*r) {
      log("meeting: planned assistants not started (AssistantRefusal." + refusalName(**r) + ")");
      _shownError = shownRefusal(**r);
      notify();
      return;
    }
    if (experts.size() > 1) runPlanStep(experts.mid(1), secretary);
  });
  // The secretary is started directly only for a plan without experts.
  if (experts.isEmpty()) {
    if (secretary) startSecretary(onResult);
    return;
  }
  addExpert(experts.first(), {}, {}, onResult);
}

// ---- following the call ----

void MeetingAssistants::onCall() {
  if (_disposed || !_p.call) return;
  // Outside a call the meeting counts as none, even if the call object still names one.
  const std::optional<QString> current = _p.call->inCall() ? _p.call->meetingId() : std::nullopt;
  if (current != _meetingId) {
    // Going straight from one meeting to another ends the first before the second is taken, since
    // both use the same members.
    if (_meetingId) endMeeting();
    if (current) {
      _meetingId = current;
      _chatId = _p.call->chatId();
      // The ask may have arrived before this device joined the call; it was held in _asks until
      // now.
      takeAsk();
      // Whether assistants can be added follows the call.
      notify();
      runPlan();
    }
    return;
  }
  // An ask that came before its sender showed in the call is taken once they do.
  if (current && !_organizer && !_pendingAsk) takeAsk();
  if (!_organizer || !current) return;
  askNewcomers();
}

void MeetingAssistants::askNewcomers() {
  if (!_organizer || !_p.call) return;
  const QStringList people = _p.call->people();
  QStringList newcomers;
  for (const QString& u : people)
    if (!_knownPeople.contains(u)) newcomers << u;
  if (newcomers.isEmpty()) return;
  // Replaced only when somebody new is there, so a member who drops out and returns with no
  // newcomer in between is not asked again. It is set before the send, so a failed ask is logged
  // and not repeated by the next call change alone.
  _knownPeople = people;
  for (const QString& u : newcomers)
    _organizer->addPerson(u, nameOf(_chatId.value_or(QString()), u));
  _organizer->start(alive(_alive, [this](Done r) {
    if (!r) log("secretary: ask again failed (" + errorText(r.error()) + ")");
  }));
}

void MeetingAssistants::takeAsk() {
  // An ask is shown only while this device has no part in the meeting yet, neither as organizer
  // nor with another ask on show.
  if (!_meetingId || !_chatId || _organizer || _pendingAsk || !_p.call) return;
  // Any member in the call may turn the secretary on. The card names the member whose ask it
  // shows, who is the sender the wire vouched for (an ask naming anyone else was dropped on
  // arrival), and every answer and part goes to that member alone. Where the one who started
  // the call asked too, theirs comes first; otherwise the first ask held.
  const std::optional<QString> starter = _p.call->organizer();
  const std::optional<QString> me = _p.call->me();
  const QStringList people = _p.call->people();
  const HeldAsk* chosen = nullptr;
  bool chosenStarted = false;
  for (const auto& [key, held] : _asks) {
    if (key.first != *_meetingId || held.ask->chat != *_chatId) continue;
    // An ask of this same user (from another of their devices) is never shown; a member not
    // in the call (or not yet seen in it here) asks nobody.
    if (key.second == me || !people.contains(key.second)) continue;
    const bool started = key.second == starter;
    // The starter's ask beats the others, and among equals the lower order wins: an ask of the
    // starter with order 2 replaces one of another member with order 1, but not the other way
    // round.
    if (chosen &&
        (chosenStarted > started || (chosenStarted == started && chosen->order < held.order)))
      continue;
    chosen = &held;
    chosenStarted = started;
  }
  if (!chosen) return;
  _pendingAsk = chosen->ask;
  notify();
}

void MeetingAssistants::keepAsk(std::shared_ptr<const ConsentAsk> ask) {
  const std::optional<QString> meeting = _p.call ? _p.call->meetingId() : std::nullopt;
  const std::optional<QString> organizer = _p.call ? _p.call->organizer() : std::nullopt;
  // With no call running this is false for every ask, so each organizer then keeps just the newest
  // one.
  const auto ofCall = [&](const auto& key) { return meeting && key.first == *meeting; };
  // Outside the call's meeting an organizer asks for one meeting at a time: its newest ask.
  const std::pair<QString, QString> key(ask->meeting, ask->organizer);
  // Asks are keyed by meeting and organizer, so several members' asks for the call's meeting are
  // held side by side.
  std::erase_if(_asks, [&](const auto& held) {
    return held.first.second == key.second && held.first != key && !ofCall(held.first);
  });
  // A newer ask of the same member keeps the place of its first.
  if (auto [it, fresh] = _asks.try_emplace(key, HeldAsk{ask, _asksTaken + 1}); fresh)
    ++_asksTaken;
  else
    it->second.ask = std::move(ask);
  // Past the bound the oldest ask goes that cannot be the one shown: of another meeting
  // first, then of the call's by anyone but who started it.
  while (_asks.size() > kMaxAsks) {
    auto drop = _asks.end();
    // The lower rank is dropped first: 0 for other meetings, 1 for the call's own. Within a rank
    // the lowest order, the oldest, goes.
    const auto rank = [&](const auto& it) { return ofCall(it->first) ? 1 : 0; };
    for (auto it = _asks.begin(); it != _asks.end(); ++it) {
      if (ofCall(it->first) && organizer && it->first.second == *organizer) continue;
      if (drop == _asks.end() || rank(it) < rank(drop) ||
          (rank(it) == rank(drop) && it->second.order < drop->second.order))
        drop = it;
    }
    // Nothing is left that may be dropped, so the loop ends over the bound instead of erasing
    // end().
    if (drop == _asks.end()) break;
    _asks.erase(drop);
  }
}

// ---- the secretary ----

void MeetingAssistants::startSecretary(StartReply done) {
  // Holds `done` by reference, so it may only be used before this method returns; the reply to
  // start() below takes a copy.
  auto answer = [&done](Refusal r) {
    if (done) done(answered(r));
  };
  // Already running counts as success, so asking twice does not make a second secretary.
  if (_organizer) return answer(std::nullopt);
  if (!_p.call || !_p.call->inCall() || !_meetingId || !_p.call->me())
    return answer(AssistantRefusal::notInCall);
  if (_pendingAsk) return answer(AssistantRefusal::otherOrganizer);
  // The secretary runs here without a bot: each device writes down its own speech. Only the
  // summary needs the bot; without one the transcript is published alone.
  const std::optional<QString> bot = _p.botChat ? _p.botChat() : std::nullopt;

  // Kept for the whole meeting: live lines, expert commands and the incoming summary are all
  // matched against this chat.
  _botChatId = bot;
  _startedMs = now();
  const QString chat = _chatId.value_or(QString());
  const QStringList people = _p.call->people();
  OrganizerSecretary::Names names;
  for (const QString& u : people) names.emplace_back(u, nameOf(chat, u));

  MeetingWire* wire = _p.wire;
  auto send = [wire](const QString& to, const MeetingMessage& m, const QString& file, DoneReply d) {
    if (!wire) return finish(d, std::unexpected(MessagingError::badState("no meeting wire")));
    wire->send(to, m, file, std::move(d));
  };
  OrganizerSecretary::Summarise summarise;
  if (bot) {
    summarise = [wire, botChat = *bot](const MeetingTranscript& t, const QString& file,
                                       DoneReply d) {
      if (!wire) return finish(d, std::unexpected(MessagingError::badState("no meeting wire")));
      wire->send(botChat, t, file, std::move(d));
    };
  }
  auto publish = [wire](const QString& to, const QString& summary, const QString& transcript,
                        const QString& file, DoneReply d) {
    if (!wire) return finish(d, std::unexpected(MessagingError::badState("no meeting wire")));
    QPointer<MeetingWire> w(wire);
    // Without a summary only the transcript file is posted.
    if (summary.isEmpty()) return wire->postFile(to, transcript, file, d);
    wire->postText(to, summary, [w, to, transcript, file, d](Done r) {
      // The file follows only once the text has gone out, so a failed text does not leave a
      // transcript on its own. The wire may have gone in between, which is reported as an error.
      if (!r || !w)
        return finish(d, r ? Done(std::unexpected(MessagingError::badState("closed"))) : r);
      w->postFile(to, transcript, file, d);
    });
  };
  _organizer =
      std::make_shared<OrganizerSecretary>(*_meetingId, chat, *_p.call->me(), lang(), names,
                                           clockFn(), send, summarise, publish, meetingTimer());
  // Those present at the start were passed to the constructor, so askNewcomers must not take them
  // for new.
  _knownPeople = people;
  notify();

  const auto secretary = _organizer;
  secretary->start(alive(_alive, [this, secretary, done](Done r) {
    if (!r) {
      if (done) done(std::unexpected(r.error()));
      return;
    }
    // The meeting may have ended, or another begun, before the reply; own speech must then not
    // start for the old secretary. The caller still hears that the start went through.
    if (_organizer == secretary) startOwnSpeech();
    if (done) done(answered(std::nullopt));
  }));
}

void MeetingAssistants::answerConsent(bool agree, DoneReply done) {
  // With no ask on show, or one already answered, nothing is sent and the caller gets success.
  if (!_pendingAsk || _askAnswered || !_p.call || !_p.call->me()) return finish(done);
  // Set before the send, so a second tap while the answer is on its way is ignored; endMeeting
  // clears it for the next meeting.
  _askAnswered = true;
  const QString me = *_p.call->me();
  const QString myName = nameOf(_pendingAsk->chat, me);
  MeetingWire* wire = _p.wire;
  auto send = [wire](const QString& to, const MeetingMessage& m, const QString& file, DoneReply d) {
    if (!wire) return finish(d, std::unexpected(MessagingError::badState("no meeting wire")));
    wire->send(to, m, file, std::move(d));
  };
  _participant = std::make_shared<ParticipantSecretary>(*_pendingAsk, me, myName, clockFn(), send,
                                                        meetingTimer());
  // The organizer's newest ask may list this person where the one on show did not (they
  // joined the call after it).
  if (const auto newest = _asks.find({_pendingAsk->meeting, _pendingAsk->organizer});
      newest != _asks.end() && newest->second.ask != _pendingAsk)
    _participant->takeAsk(*newest->second.ask);
  notify();
  const auto secretary = _participant;
  secretary->answer(agree ? ConsentAnswer::Agree : ConsentAnswer::Decline,
                    alive(_alive, [this, secretary, agree, done](Done r) {
                      // Own speech waits until the agreement has gone out, and it does not start
                      // after a decline or for a meeting that has ended meanwhile.
                      if (r && agree && _participant == secretary) startOwnSpeech();
                      finish(done, std::move(r));
                    }));
}

// ---- own speech ----

void MeetingAssistants::startOwnSpeech() {
  // One source at a time, and only with a secretary to carry it.
  if (_ownSpeech || (!_organizer && !_participant)) return;
  // The speech is timed on its secretary's meeting clock, so that every speaker's times line
  // up at the organizer.
  std::function<qint64()> meetingMs;
  if (_organizer) {
    // Weak, because a strong pointer would let the speech source keep its own secretary alive.
    // Once that secretary is gone the time reads 0.
    meetingMs = [w = std::weak_ptr<OrganizerSecretary>(_organizer)] {
      const auto s = w.lock();
      return s ? s->meetingMs() : qint64(0);
    };
  } else {
    meetingMs = [w = std::weak_ptr<ParticipantSecretary>(_participant)] {
      const auto s = w.lock();
      return s ? s->meetingMs() : qint64(0);
    };
  }
  std::shared_ptr<SpeechSegmentSource> source =
      _p.speech ? _p.speech->start(lang(), std::move(meetingMs)) : nullptr;
  if (source) {
    // The organizer takes its own source as it is, while a participant's secretary may refuse it;
    // a refused source is not kept and goes when this block ends.
    bool taken = false;
    if (_organizer) {
      _organizer->addSpeechSource(source);
      taken = true;
    } else {
      taken = _participant->attachSource(source);
    }
    if (taken) _ownSpeech = std::move(source);
  }
  // True both when no speech source could be started and when the secretary refused it.
  _noOwnTranscript = !_ownSpeech;
  notify();
}

void MeetingAssistants::stopOwnSpeech() {
  // The member is emptied before the close, so anything that runs during it already sees no own
  // speech.
  if (auto source = std::exchange(_ownSpeech, nullptr)) source->close();
}

// ---- incoming ----

void MeetingAssistants::onIncoming(const ReceivedMeeting& in) {
  if (_disposed || !in.message) return;
  const MeetingMessage& m = *in.message;

  if (const auto* summary = m.as<MeetingSummary>()) {
    // A summary counts only from the bot chat used at the start and for the meeting that has
    // ended; receiveSummary has the last word.
    if (_summarySecretary && _botChatId && in.chat == *_botChatId &&
        _summarySecretary->receiveSummary(*summary)) {
      _summaryState = SummaryState::ready;
      notify();
    }
    return;
  }
  if (const auto* ask = m.as<ConsentAsk>()) {
    // An ask has to name its own sender and the chat it came in, so one member cannot ask in the
    // name of another.
    if (in.sender != ask->organizer || in.chat != ask->chat) return;
    keepAsk(std::static_pointer_cast<const ConsentAsk>(in.message));
    // Changes nothing when an ask is already on show; the newer one then just waits in _asks.
    takeAsk();
    // An answer given already goes out once an ask lists this person.
    if (_participant && _meetingId && ask->meeting == *_meetingId) _participant->takeAsk(*ask);
    return;
  }
  const bool targeted = m.as<ConsentReply>() || m.as<TranscriptPart>() || m.as<ExpertEvent>();
  if (!targeted) return;  // live lines, commands and transcripts are never taken here

  // The running meeting's secretary, or the ended one while it waits for late answers and
  // final parts.
  std::shared_ptr<OrganizerSecretary> target;
  // For example, a part that arrives after the call ended goes to _summarySecretary while it is
  // waiting, and is dropped once the summary is ready or sent.
  if (_meetingId && m.meeting == *_meetingId) {
    target = _organizer;
  } else if (_summarySecretary && _summarySecretary->consent().meeting() == m.meeting &&
             _summaryState == SummaryState::waiting) {
    target = _summarySecretary;
  }

  if (const auto* event = m.as<ExpertEvent>()) {
    if (target) {
      // The organizer hears the experts directly from the bot chat. Events for a meeting that has
      // ended are ignored, since its seats are already cleared.
      if (_botChatId && in.chat == *_botChatId && target == _organizer) onExpert(*event, true);
      return;
    }
    // A participant takes only what the organizer of its ask relayed for this meeting.
    if (_pendingAsk && in.sender == _pendingAsk->organizer && _meetingId &&
        m.meeting == *_meetingId && in.chat == _pendingAsk->chat)
      onExpert(*event, false);
    return;
  }
  if (!target) return;
  if (!target->receive(m, in.sender)) {
    // An answer that came before the roster showed its sender: asking the newcomers now
    // records it when the sender is in the call; a stranger's stays unheard.
    if (m.as<ConsentReply>() && target == _organizer && _organizer->holdsAnswerOf(in.sender) &&
        _p.call && _p.call->people().contains(in.sender))
      askNewcomers();
    return;
  }
  // An answer changes only the state of the consent, so the views are told and there is nothing to
  // pass on.
  if (m.as<ConsentReply>()) return notify();
  // Not null: expert events returned above and consent answers just now, so a transcript part is
  // the only targeted kind left.
  const auto* part = m.as<TranscriptPart>();
  std::vector<TranscriptLine> lines;
  for (const TranscriptSegment& s : part->segments) {
    lines.push_back(TranscriptLine{.speaker = part->speaker.user,
                                   .name = nameOf(_chatId.value_or(QString()), part->speaker.user),
                                   .startMs = s.startMs,
                                   .endMs = s.endMs,
                                   .text = s.text,
                                   .lang = s.lang,
                                   .source = SegmentSource::Device});
  }
  queueLive(std::move(lines));
}

// ---- live lines ----

void MeetingAssistants::queueLive(std::vector<TranscriptLine> lines) {
  // Live lines are there for the experts to follow, so with no seat taken nothing is queued.
  if (!_organizer || _seats.empty() || lines.empty()) return;
  for (TranscriptLine& l : lines) _liveQueue.push_back(std::move(l));
  // The first line starts the timer and later ones join its batch without restarting it, so steady
  // speech cannot put the send off. Without timers the lines wait for the next flushLive call.
  if (_liveTimer || !_p.timers) return;
  _liveTimer = _p.timers->schedule(kLiveBatchMs, alive(_alive, [this] {
                                     // The timer has just fired, so its id is dropped before
                                     // flushLive would cancel it.
                                     _liveTimer.reset();
                                     flushLive(_meetingId, _botChatId, {});
                                   }));
}

void MeetingAssistants::flushLive(const std::optional<QString>& meeting,
                                  const std::optional<QString>& botChat, DoneReply done) {
  if (_liveTimer && _p.timers) _p.timers->cancel(*_liveTimer);
  _liveTimer.reset();
  // Meeting and bot chat are parameters because endMeeting has cleared the members by the time it
  // flushes. With nothing to send, the caller simply goes on.
  if (_liveQueue.empty() || !meeting || !botChat) return finish(done);
  TranscriptLive live;
  live.meeting = *meeting;
  live.host = _p.call ? _p.call->me().value_or(QString()) : QString();
  // The queue is emptied before the send, so lines that arrive meanwhile go into the next batch;
  // those of a failed send are not sent again.
  live.lines = std::exchange(_liveQueue, {});
  sendCounted(*botChat, live, alive(_alive, [this, done](Done r) {
    if (!r) log("experts: live lines not sent (" + errorText(r.error()) + ")");
    // Reports success even after a failed send: lost live lines must not hold up the end of the
    // meeting.
    finish(done);
  }));
}

// ---- the end of a meeting ----

void MeetingAssistants::endMeeting() {
  // The members are copied here and cleared at once, so onCall can take the next meeting straight
  // away while the ending goes on with the copies. It runs as a chain of replies: the
  // participant's end, the last live lines, the End command to the experts, then the organizer's
  // transcript. A failed step does not stop the ones after it.
  const std::shared_ptr<OrganizerSecretary> organizer = _organizer;
  const std::shared_ptr<ParticipantSecretary> participant = _participant;
  const std::optional<QString> bot = _botChatId, meeting = _meetingId;
  const bool hadSeats = !_seats.empty();
  if (organizer) {
    // Replaces the card of an earlier meeting that is still on show; its late replies no longer
    // match and are ignored.
    _summarySecretary = organizer;
    _summaryState = SummaryState::waiting;
  }
  _meetingId.reset();
  _chatId.reset();
  _organizer.reset();
  _participant.reset();
  _pendingAsk.reset();
  _askAnswered = false;
  _seats.clear();
  _shownAnswer.reset();
  hush();
  _noOwnTranscript = false;
  _knownPeople.clear();
  // Closed before either secretary is told to end below.
  stopOwnSpeech();
  notify();

  auto organizerPart = alive(_alive, [this, organizer, meeting, bot, hadSeats] {
    // A plain participant has nothing to do past this point.
    if (!organizer || !meeting) return;
    // The live queue was left alone above so that its last lines still reach the experts, ahead of
    // their End.
    flushLive(
        meeting, bot, alive(_alive, [this, organizer, meeting, bot, hadSeats](Done) {
          auto transcript = alive(_alive, [this, organizer] {
            organizer->end(alive(
                _alive, [this, organizer](MessagingResult<std::optional<MeetingTranscript>> r) {
                  // A failed ending leaves the card waiting until the organizer closes it.
                  if (!r)
                    return log("secretary: transcript not sent (" + errorText(r.error()) + ")");
                  // The card was dismissed or replaced while the transcript was on its way.
                  if (_summarySecretary != organizer) return;
                  // No transcript came out of the meeting, so there is nothing to publish and the
                  // card goes.
                  if (!*r) {
                    _summaryState = SummaryState::none;
                    _summarySecretary.reset();
                    notify();
                  } else if (!organizer->summarised()) {
                    // No summary is coming: the transcript is ready to publish as it is.
                    _summaryState = SummaryState::ready;
                    notify();
                  }
                }));
          });
          // Experts are told to end only if some were seated and there is a bot to tell; otherwise
          // the transcript is next.
          if (!hadSeats || !bot) return transcript();
          ExpertCommand end;
          end.op = ExpertOp::End;
          end.meeting = *meeting;
          sendCounted(*bot, end, alive(_alive, [this, transcript](Done r) mutable {
            if (!r) log("experts: end not sent (" + errorText(r.error()) + ")");
            transcript();
          }));
        }));
  });
  if (participant) {
    // The organizer's part runs whether or not the participant's ending went through.
    participant->end(alive(_alive, [organizerPart](Done) mutable { organizerPart(); }));
  } else {
    organizerPart();
  }
}

// ---- the summary ----

void MeetingAssistants::publishSummary(std::shared_ptr<const L10n> screen, DoneReply done) {
  // Publishing needs a ready card. It may go without a summary only when none was asked for; in
  // the other cases nothing is sent and the caller gets success.
  if (!_summarySecretary || _summaryState != SummaryState::ready ||
      (!_summarySecretary->summary() && _summarySecretary->summarised()))
    return finish(done);
  // Leaving the ready state makes a second tap do nothing while this one is on its way.
  _summaryState = SummaryState::sending;
  notify();
  const auto secretary = _summarySecretary;
  // The labels follow the language of the summary itself, or this user's own when there is no
  // summary.
  const std::shared_ptr<const L10n> catalogue = meetingL10n(
      secretary->summary() ? secretary->summary()->language : lang(), std::move(screen));
  secretary->publish(
      catalogue->meetingTranscriptFile(), SummaryLabels::of(*catalogue),
      transcriptLabelsOf(*catalogue), alive(_alive, [this, secretary, done](Done r) {
        // If the card was dismissed or replaced meanwhile, the outcome is not shown, but the
        // caller still gets it.
        if (_summarySecretary == secretary) {
          if (r) {
            _summaryState = SummaryState::sent;
          } else {
            log("secretary: publish failed (" + errorText(r.error()) + ")");
            // Back to ready, so the user can try again.
            _summaryState = SummaryState::ready;
            _shownError = MeetingError{MeetingError::Kind::failure, errorText(r.error())};
          }
          notify();
        }
        finish(done, std::move(r));
      }));
}

void MeetingAssistants::dismissSummary() {
  // A publish or an ending still under way finds another secretary here and leaves the state
  // alone.
  _summarySecretary.reset();
  _summaryState = SummaryState::none;
  notify();
}

void MeetingAssistants::closeAnswer() {
  _shownAnswer.reset();
  // The voice stops together with the card that shows its text.
  hush();
  notify();
}

void MeetingAssistants::clearError() {
  _shownError.reset();
  notify();
}

// ---- screen operations ----

void MeetingAssistants::refuse(const Refusal& r) {
  // An empty refusal means that the request went through, so nothing is emitted.
  if (r) emit failed(shownRefusal(*r).reason);
}

void MeetingAssistants::startSecretary() {
  // The operations called from the screens have no reply to wait for: an error or a refusal comes
  // back as the `failed` signal, and success shows only in the changed state.
  startSecretary(alive(_alive, [this](MessagingResult<Refusal> r) {
    if (!r) return emit failed(errorText(r.error()));
    refuse(*r);
  }));
}

void MeetingAssistants::answerConsent(bool agree) {
  answerConsent(agree, alive(_alive, [this](Done r) {
                  if (!r) emit failed(errorText(r.error()));
                }));
}

void MeetingAssistants::addExpert(const QString& role, const QString& customName,
                                  const QString& customDescription) {
  addExpert(role, customName, customDescription, alive(_alive, [this](MessagingResult<Refusal> r) {
              if (!r) return emit failed(errorText(r.error()));
              refuse(*r);
            }));
}

void MeetingAssistants::giveFloor(const QString& role) {
  giveFloor(role, alive(_alive, [this](Done r) {
              if (!r) emit failed(errorText(r.error()));
            }));
}

void MeetingAssistants::dismissExpert(const QString& role) {
  dismissExpert(role, alive(_alive, [this](Done r) {
                  if (!r) emit failed(errorText(r.error()));
                }));
}

void MeetingAssistants::publishSummaryIn(const QString& language) {
  publishSummary(lookupL10nOrEnglish(L10nLocale(language)), alive(_alive, [this](Done r) {
                   if (!r) emit failed(errorText(r.error()));
                 }));
}

QString MeetingAssistants::summaryStateName() const {
  switch (_summaryState) {
    case SummaryState::none:
      return QStringLiteral("none");
    case SummaryState::waiting:
      return QStringLiteral("waiting");
    case SummaryState::ready:
      return QStringLiteral("ready");
    case SummaryState::sending:
      return QStringLiteral("sending");
    case SummaryState::sent:
      return QStringLiteral("sent");
  }
  return {};
}

QVariantList MeetingAssistants::expertRows() const {
  // Read once, so that the names in one list are all in the same language.
  const QString language = lang();
  QVariantList out;
  for (const ExpertSeat& s : _seats) {
    out << QVariantMap{{"role", s.role},   {"name", s.nameIn(language)},
                       {"emoji", s.emoji}, {"joined", s.joined},
                       {"count", s.count}, {"thinking", s.thinking}};
  }
  return out;
}

QVariantMap MeetingAssistants::answerRow() const {
  // An empty map tells the view that no answer is on show.
  if (!_shownAnswer) return {};
  QVariantList sources;
  for (const ExpertSource& s : _shownAnswer->sources)
    sources << QVariantMap{{"title", s.title}, {"url", s.url}};
  return {{"name", _shownAnswer->name},
          {"emoji", _shownAnswer->emoji},
          {"text", _shownAnswer->text},
          {"sources", sources}};
}

}  // namespace orlind::app
